// The history's files on POSIX systems (the native tests and benchmarks). Every open is
// non-blocking, so that a pipe at the path is refused instead of waited on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/history_file.h"
#include "core/paths.h"
#include "os/posix/posix_descriptor.h"

namespace kairon {
namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, int error_number) {
    return std::string(what) + " '" + path_to_utf8(path) + "': " + std::generic_category().message(error_number);
}

std::string not_regular(std::string_view what, const std::filesystem::path& path) {
    return std::string(what) + " '" + path_to_utf8(path) + "': not a regular file";
}

// A failed fstat counts as not regular, so the callers refuse the file.
bool is_regular(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// One write of all the bytes; a short count is a failure, not a reason to write the rest later.
ErrorText write_once(int fd, std::string_view bytes, const std::filesystem::path& path) {
    if (bytes.empty()) return std::nullopt;
    ssize_t written;
    // EINTR is reported only when nothing was written, so repeating the call cannot write bytes
    // twice.
    do {
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return failure("Cannot write", path, errno);
    // A short count sets no errno, so ENOSPC is reported in its place. The bytes that were written
    // stay in the file.
    if (static_cast<std::size_t>(written) != bytes.size()) return failure("Cannot write", path, ENOSPC);
    return std::nullopt;
}

// Callers must look at `error`, not at the descriptor: for something other than a regular file the
// descriptor returned is open all the same. O_APPEND puts each write at the current end, even when
// another process has lengthened the file meanwhile.
FileDescriptor open_for_appending(const std::filesystem::path& path, ErrorText& error) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
    if (file.get() < 0) {
        error = failure("Cannot open for appending", path, errno);
    } else if (!is_regular(file.get())) {
        error = not_regular("Cannot append to", path);
    }
    return file;
}

// Keeps no descriptor between calls; each operation goes by the path again, so after a rename the
// next one meets whatever file then has the name.
class PosixHistoryStorage : public HistoryStorage {
public:
    Expected<FileTail> read_tail(const std::filesystem::path& path, std::size_t max_bytes) override {
        FileTail tail;
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (file.get() < 0) {
            // A missing file is no failure: the tail comes back as it was created, with `exists`
            // not set here.
            if (errno == ENOENT) return tail;
            return Expected<FileTail>::failure(failure("Cannot read", path, errno));
        }
        struct stat status {};
        if (::fstat(file.get(), &status) != 0) return Expected<FileTail>::failure(failure("Cannot read", path, errno));
        if (!S_ISREG(status.st_mode)) return Expected<FileTail>::failure(not_regular("Cannot read", path));
        tail.exists = true;
        tail.size = static_cast<std::uint64_t>(status.st_size);
        // Only the bytes from this offset to the size just measured are read; anything appended
        // meanwhile is left out.
        const std::uint64_t from = tail_read_offset(tail.size, max_bytes);
        tail.bytes.resize(static_cast<std::size_t>(tail.size - from));
        std::size_t filled = 0;
        while (filled < tail.bytes.size()) {
            // pread takes its own offset, so no seek is needed. With size 100 and `from` 60, a
            // first read of 25 bytes is followed by one at 85 for the other 15.
            const ssize_t count = ::pread(file.get(), tail.bytes.data() + filled, tail.bytes.size() - filled,
                                          static_cast<off_t>(from + filled));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return Expected<FileTail>::failure(failure("Cannot read", path, errno));
            if (count == 0) break;  // the file shrank meanwhile
            filled += static_cast<std::size_t>(count);
        }
        // Takes the count really read, which is below the buffer's size when the file shrank.
        end_tail_read(tail, filled, max_bytes);
        return tail;
    }

    ErrorText append(const std::filesystem::path& path, std::string_view bytes) override {
        ErrorText error;
        const FileDescriptor file = open_for_appending(path, error);
        // The error is tested first, so nothing is written to a file that was refused.
        return error ? error : write_once(file.get(), bytes, path);
    }

    ErrorText check_append(const std::filesystem::path& path) override {
        ErrorText error;
        // Opens the file just as append does but writes nothing; the descriptor returned is closed
        // at once. A missing file is created by this check.
        open_for_appending(path, error);
        return error;
    }

    ErrorText rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // An existing `to` is replaced in one step. The message names only `from`.
        if (::rename(from.c_str(), to.c_str()) != 0) return failure("Cannot rename", from, errno);
        return std::nullopt;
    }

    ErrorText write_in_place(const std::filesystem::path& path, std::string_view bytes) override {
        // There is no O_TRUNC: the old content is still there if the open file turns out not to be
        // regular or the write fails at its start.
        const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
        if (file.get() < 0) return failure("Cannot open for writing", path, errno);
        if (!is_regular(file.get())) return not_regular("Cannot write", path);
        if (ErrorText error = write_once(file.get(), bytes, path)) return error;
        // Cuts what is left of a longer old content: 60 new bytes over 100 old ones leave 40 to
        // remove. With empty `bytes` nothing is written and this call alone empties the file.
        if (::ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0) return failure("Cannot write", path, errno);
        return std::nullopt;
    }
};

}  // namespace

HistoryStorage& system_history_storage() {
    // One object without state serves all callers, made on first use.
    static PosixHistoryStorage storage;
    return storage;
}

}  // namespace kairon
