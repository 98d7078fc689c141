// The monitor's start at log-on: the per-user Run value that names Ovix.exe, and how the
// manager tells whether the value it finds names this installation's monitor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kairon {

inline constexpr const char* RUN_REGISTRY_PATH = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The path as Windows reads it lexically: "/" becomes "\", repeated separators collapse (a
// leading "\\" of a network path stays), "." components go and ".." removes the component
// before it, never the drive or the root. A relative path stays relative.
std::string normalize_windows_path(std::string_view path);

// Letters in lower case, for comparing paths the way the file system does: ASCII, Latin-1,
// Greek and Cyrillic letters; every other character stays as it is.
std::string lower_case_path(std::string_view text);

// The data the manager writes: the normalised path in one pair of double quotes.
std::string run_value_data(std::string_view ovix_path);

// Whether a Run value of type REG_SZ names the monitor at `ovix_path`: quotes at either end
// removed, normalised and compared without regard to case. Arguments after the path, or
// another copy, do not match.
bool run_value_names(std::string_view data, std::string_view ovix_path);

// The registry behind the Run value.
struct RunValue {
    bool is_string = false;  // REG_SZ
    std::string data;
};

struct RegistryError {
    bool access_denied = false;
    std::string text;
};

class AutostartRegistry {
public:
    virtual ~AutostartRegistry() = default;
    // The value with its type, or nothing when the key or value is missing or cannot be read.
    virtual std::optional<RunValue> read_run_value() = 0;
    // Sets the value as REG_SZ in the existing Run key; nothing on success.
    virtual std::optional<RegistryError> set_run_value(const std::string& data) = 0;
    // Deletes the value; a value that does not exist is no error.
    virtual std::optional<RegistryError> delete_run_value() = 0;
};

}  // namespace kairon
