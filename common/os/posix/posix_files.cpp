// Files on POSIX systems (the native tests): bounded reads of regular files, and replacing a file
// in one step, by a new file written and fsync'ed, then renamed over the old one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/file_io.h"
#include "os/posix/posix_descriptor.h"

namespace kairon {
namespace {

std::string error_text(int error_number) { return std::generic_category().message(error_number); }

std::string read_failure(const std::filesystem::path& path, int error_number) {
    return "Cannot read '" + path.string() + "': " + error_text(error_number);
}

// Device and inode tell a replaced file from the old one even when size and time agree. The time
// is in nanoseconds: 2 s and 5 ns give 2000000005.
FileStamp stamp_of(const struct stat& status) {
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.last_write = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    stamp.volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.file_id = static_cast<std::uint64_t>(status.st_ino);
    return stamp;
}

class PosixFileReplacementSteps : public FileReplacementSteps {
public:
    ErrorText write_new_file(const std::filesystem::path& temporary, std::string_view bytes) override {
        // O_EXCL makes the call fail when the name already exists, even as a symbolic link, so no
        // other file is overwritten.
        const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0) return error_text(errno);
        ErrorText error;
        // write may take fewer bytes than offered; those taken are cut from the front and the loop
        // offers the rest.
        while (!bytes.empty() && !error) {
            const ssize_t written = ::write(file, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            // A count of zero sets no errno, so EIO is reported, which also ends the loop.
            if (written <= 0) error = error_text(written < 0 ? errno : EIO);
            else bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        // The bytes must reach the disk before move_over gives them the final name; otherwise a
        // crash could leave that name on an incomplete file.
        if (!error && ::fsync(file) != 0) error = error_text(errno);
        // Closes after a failure too, but keeps the first error. close itself can report a write
        // error that came late.
        if (::close(file) != 0 && !error) error = error_text(errno);
        return error;
    }

    ErrorText move_over(const std::filesystem::path& temporary, const std::filesystem::path& target) override {
        // rename swaps the name in one step, so readers find either the old file or the new one.
        // Both paths must be on the same file system.
        if (::rename(temporary.c_str(), target.c_str()) != 0) return error_text(errno);
        return std::nullopt;
    }

    void remove(const std::filesystem::path& temporary) override { ::unlink(temporary.c_str()); }
};

}  // namespace

Expected<FileContent> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    using Result = Expected<FileContent>;
    // Without O_NONBLOCK the open of a pipe would wait for a writer.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return Result::failure(read_failure(path, errno));
    struct stat status {};
    // Asks the open descriptor, not the path, so the checks apply to the very file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0) return Result::failure(read_failure(path, errno));
    if (!S_ISREG(status.st_mode)) return Result::failure(not_a_regular_file_text(path));
    if (static_cast<std::uint64_t>(status.st_size) > max_bytes) return Result::failure(file_too_large_text(path, max_bytes));

    FileContent content;
    content.stamp = stamp_of(status);
    // One byte more than allowed tells a file that grew since it was measured.
    content.bytes.resize(max_bytes < static_cast<std::size_t>(status.st_size) + 1 ? max_bytes + 1
                                                                                  : static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // With max_bytes 10 and a measured size of 4 the buffer starts at 5. If the file has grown
        // to fill it, it is enlarged to 11, and 11 bytes read prove the file too large.
        if (filled == content.bytes.size()) {
            if (filled > max_bytes) return Result::failure(file_too_large_text(path, max_bytes));
            content.bytes.resize(std::min(max_bytes + 1, filled * 2 + 4096));
        }
        const ssize_t count = ::read(file.get(), content.bytes.data() + filled, content.bytes.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return Result::failure(read_failure(path, errno));
        // The end is where read returns nothing, not where the measured size says, so a file that
        // shrank or grew within the limit is still read to its end.
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    content.bytes.resize(filled);
    return content;
}

// Opens nothing, so a pipe at the path cannot block it. Missing, unreadable and non-regular files
// all give the same empty result.
std::optional<FileStamp> regular_file_stamp(const std::filesystem::path& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return stamp_of(status);
}

FileReplacementSteps& system_file_replacement_steps() {
    // The steps hold no state, so one object serves all callers. It is made on first use.
    static PosixFileReplacementSteps steps;
    return steps;
}

// Paths of the native builds are never on a device that may hang.
bool path_may_block(const std::filesystem::path&) { return false; }

}  // namespace kairon
