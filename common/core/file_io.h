// Whole-file reads and writes in binary mode, with the error's text instead of exceptions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "errors.h"

namespace kairon {

// Which version of a file was read: a file rewritten in place gets another size or write time,
// one replaced by another file gets another identity.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t last_write = 0;  // in the file system's own units
    std::uint64_t volume = 0;
    std::uint64_t file_id = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// What a periodic read found: no file, a file read in full, or a file that could not be used.
enum class LoadStatus { missing, loaded, failed };

struct LoadResult {
    LoadStatus status = LoadStatus::missing;
    std::string error;  // set when failed
    // The version of the file that was read, when a regular file was read (also when its content
    // could not be used): a later read of the same version would find the same.
    std::optional<FileStamp> stamp;
};

// True when something exists at the path (a directory included); errors count as absent.
bool path_exists(const std::filesystem::path& path);

Expected<std::string> read_file_bytes(const std::filesystem::path& path);

struct FileContent {
    std::string bytes;
    FileStamp stamp;  // of the version that was read
};

// Reads a regular file of at most `max_bytes` whole. A directory, a pipe or a device is refused
// before anything is read from it, and so is a larger file, each with a clear text; nothing here
// waits for a writer or reads without end. Defined by the operating-system layer.
Expected<FileContent> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// The stamp of the regular file at the path now; nothing when none is there or it cannot be
// asked. Defined by the operating-system layer.
std::optional<FileStamp> regular_file_stamp(const std::filesystem::path& path);

// The monitor's way to its input files, so that a read that may hang can be told apart and run
// off the event loop. The system's is stateless and may be used from any thread.
class InputFiles {
public:
    virtual ~InputFiles() = default;
    virtual bool exists(const std::filesystem::path& path) = 0;
    virtual std::optional<FileStamp> stamp(const std::filesystem::path& path) = 0;
    virtual Expected<FileContent> read(const std::filesystem::path& path, std::size_t max_bytes) = 0;
    // True for a path that is not on a local fixed drive (a network share, a removable or optical
    // drive): any access to it may block for as long as the system waits for the device.
    virtual bool may_block(const std::filesystem::path& path) = 0;
};

// The operating system's: the functions above, and path_may_block.
InputFiles& system_input_files();
// InputFiles::may_block of the operating system (defined by the OS layer).
bool path_may_block(const std::filesystem::path& path);

// The failure texts of read_regular_file, shared by the operating-system layers.
std::string not_a_regular_file_text(const std::filesystem::path& path);
std::string file_too_large_text(const std::filesystem::path& path, std::size_t max_bytes);

// Creates the file or replaces its whole content in place.
ErrorText write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// The steps by which a file is replaced in one piece. The operating-system layer provides the
// real ones; tests put in steps that fail on purpose.
class FileReplacementSteps {
public:
    virtual ~FileReplacementSteps() = default;
    // Creates `temporary`, which must not exist yet, writes the bytes and flushes them to disk.
    virtual ErrorText write_new_file(const std::filesystem::path& temporary, std::string_view bytes) = 0;
    // Puts `temporary` in the place of `target` in a single step, replacing any file there.
    virtual ErrorText move_over(const std::filesystem::path& temporary, const std::filesystem::path& target) = 0;
    virtual void remove(const std::filesystem::path& temporary) = 0;
};

// The operating system's steps (defined by the OS layer).
FileReplacementSteps& system_file_replacement_steps();

// Writes the bytes to a new file beside `target`, flushes it, then moves it over `target`. A
// crash, a full disk or any failure leaves either the old file whole or the new one whole,
// never a cut-off file; a temporary file left by a failure is removed.
ErrorText replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                  FileReplacementSteps& steps = system_file_replacement_steps());

}  // namespace kairon
