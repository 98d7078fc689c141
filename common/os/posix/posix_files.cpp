// Replacing a file in one step on POSIX systems (the native tests): a new file written and
// fsync'ed, then renamed over the old one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/file_io.h"

namespace kairon {
namespace {

std::string error_text(int error_number) { return std::generic_category().message(error_number); }

class PosixFileReplacementSteps : public FileReplacementSteps {
public:
    ErrorText write_new_file(const std::filesystem::path& temporary, std::string_view bytes) override {
        const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0) return error_text(errno);
        ErrorText error;
        while (!bytes.empty() && !error) {
            const ssize_t written = ::write(file, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) error = error_text(written < 0 ? errno : EIO);
            else bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        if (!error && ::fsync(file) != 0) error = error_text(errno);
        if (::close(file) != 0 && !error) error = error_text(errno);
        return error;
    }

    ErrorText move_over(const std::filesystem::path& temporary, const std::filesystem::path& target) override {
        if (::rename(temporary.c_str(), target.c_str()) != 0) return error_text(errno);
        return std::nullopt;
    }

    void remove(const std::filesystem::path& temporary) override { ::unlink(temporary.c_str()); }
};

}  // namespace

FileReplacementSteps& system_file_replacement_steps() {
    static PosixFileReplacementSteps steps;
    return steps;
}

}  // namespace kairon
