/*
 * Reads and writes whole files as byte strings and reports failures as texts that name the path
 * and, where known, the system's reason. replace_file_atomically writes a new file beside the
 * target and then moves it over, through steps the caller supplies. SystemInputFiles puts the free
 * functions behind the InputFiles interface.
 */
#include "file_io.h"

#include <atomic>
#include <cerrno>
#include <random>
#include <fstream>
#include <system_error>

#include "paths.h"

namespace kairon {
namespace {

// The streams report no reason of their own; the C library underneath leaves it in errno.
std::string failure_text(std::string_view what, const std::filesystem::path& path, int error_number) {
    std::string text(what);
    text += " '";
    text += path_to_utf8(path);
    text += "'";
    // Zero means that no reason is known; the text then ends after the path.
    if (error_number != 0) {
        text += ": ";
        text += std::generic_category().message(error_number);
    }
    return text;
}

}  // namespace

std::string not_a_regular_file_text(const std::filesystem::path& path) {
    return "Cannot read '" + path_to_utf8(path) + "': not a regular file";
}

std::string file_too_large_text(const std::filesystem::path& path, std::size_t max_bytes) {
    return "Cannot read '" + path_to_utf8(path) + "': larger than " + std::to_string(max_bytes) + " bytes";
}

bool path_exists(const std::filesystem::path& path) {
    if (path.empty()) return false;
    std::error_code error;
    // The overload with an error code does not throw; a path whose status cannot be read counts as
    // absent.
    return std::filesystem::exists(path, error);
}

Expected<std::string> read_file_bytes(const std::filesystem::path& path) {
    using Result = Expected<std::string>;
    std::error_code status_error;
    // Some systems open a directory as a stream and fail only at the read, so it is refused first.
    // If this test itself fails, the open below reports the trouble.
    if (std::filesystem::is_directory(path, status_error)) return Result::failure(failure_text("Cannot read", path, EISDIR));
    // Cleared so that a value left by an earlier call is not reported as the reason.
    errno = 0;
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return Result::failure(failure_text("Cannot open", path, errno));
    errno = 0;
    // istream::read, unlike a streambuf iterator, turns a failing read into badbit.
    std::string bytes;
    char chunk[65536];
    // The last, short chunk makes read() fail but still delivers bytes: 70000 bytes arrive as
    // 65536 and then 4464. An empty file skips the loop and gives an empty string.
    while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(stream.gcount()));
        if (!stream) break;
    }
    if (stream.bad()) return Result::failure(failure_text("Cannot read", path, errno));
    return bytes;
}

ErrorText write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
    errno = 0;
    // Opening already discards the old content, so a later failure leaves the file incomplete.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream) return failure_text("Cannot open for writing", path, errno);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes go out here, so that a write error shows before the close, which is checked
    // on its own.
    stream.flush();
    if (!stream) return failure_text("Cannot write", path, errno);
    stream.close();
    if (stream.fail()) return failure_text("Cannot write", path, errno);
    return std::nullopt;
}

ErrorText replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                  FileReplacementSteps& steps) {
    // A name of its own beside the target, so that the final move stays within one folder
    // (and one volume); a name left over by an earlier crash is not reused.
    static std::atomic<unsigned> sequence{0};
    std::random_device random;
    ErrorText error = "no free name for a temporary file beside '" + path_to_utf8(target) + "'";
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::filesystem::path temporary = target;
        // Appended to the file name itself, as in "a.json.new-4711-0". The counter separates calls
        // within this process, the random part those of different processes.
        temporary += ".new-" + std::to_string(random() % 1000000u) + "-" + std::to_string(sequence++);
        // Only a taken name leads to another attempt; a failed write or move ends the call.
        if (path_exists(temporary)) continue;
        error = steps.write_new_file(temporary, bytes);
        if (error) {
            // A failed write may leave a partial file behind; the target has not been touched yet.
            steps.remove(temporary);
            return error;
        }
        error = steps.move_over(temporary, target);
        // After a successful move the temporary name is gone, so only a failed one needs clearing
        // up.
        if (error) steps.remove(temporary);
        return error;
    }
    return error;
}

namespace {

class SystemInputFiles : public InputFiles {
public:
    bool exists(const std::filesystem::path& path) override { return path_exists(path); }
    std::optional<FileStamp> stamp(const std::filesystem::path& path) override { return regular_file_stamp(path); }
    Expected<FileContent> read(const std::filesystem::path& path, std::size_t max_bytes) override {
        return read_regular_file(path, max_bytes);
    }
    bool may_block(const std::filesystem::path& path) override { return path_may_block(path); }
};

}  // namespace

InputFiles& system_input_files() {
    // Created at the first call and shared by all callers; it holds no state of its own.
    static SystemInputFiles files;
    return files;
}

}  // namespace kairon
