// One of the monitor's two input files, read at every check unless it is still the version read
// last. A file that may block (on a network share that has gone away, say) is read off the event
// loop: the checks go on with the last reading until the new one is in, so no read can hold up
// the enforcement.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "file_io.h"
#include "ports.h"

namespace kairon {

// What one read of the file found.
struct InputRead {
    LoadStatus status = LoadStatus::missing;
    std::string error;  // failed
    std::string bytes;  // loaded
    std::optional<FileStamp> stamp;
};

// Missing when nothing is at the path; failed with the error's text when it cannot be read.
InputRead read_input(InputFiles& files, const std::filesystem::path& path, std::size_t max_bytes);

class InputFile {
public:
    // `use` turns a new reading into the program's state and says how it went.
    using Use = std::function<LoadResult(const InputRead&)>;

    InputFile(InputFiles& files, BackgroundTasks& tasks, std::size_t max_bytes, Use use);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads the file at `path` unless it is the version read last; the result in effect
    // afterwards. For a file that may block, starts a read in the background instead (unless one
    // is under way) and gives the last result.
    const LoadResult& refresh(const std::filesystem::path& path);
    bool reading_in_background() const { return reading_; }

private:
    void read_in_background(const std::filesystem::path& path);
    void take(const std::filesystem::path& path, const InputRead& read);

    InputFiles& files_;
    BackgroundTasks& tasks_;
    std::size_t max_bytes_;
    Use use_;
    std::filesystem::path last_path_;
    LoadResult last_;
    bool reading_ = false;
    // A read in the background may end after the monitor has.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kairon
