// Whole-file reads and writes in binary mode, with the error's text instead of exceptions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kairon {

// What a periodic read found: no file, a file read in full, or a file that could not be used.
enum class LoadStatus { missing, loaded, failed };

struct LoadResult {
    LoadStatus status = LoadStatus::missing;
    std::string error;  // set when failed
};

struct FileBytes {
    std::optional<std::string> bytes;
    std::string error;  // set when there are no bytes
};

// True when something exists at the path (a directory included); errors count as absent.
bool path_exists(const std::filesystem::path& path);

FileBytes read_file_bytes(const std::filesystem::path& path);

// Creates the file or replaces its whole content. The error's text, or nothing on success.
std::optional<std::string> write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kairon
