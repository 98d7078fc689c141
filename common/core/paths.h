// Where the system keeps its files: the per-user configuration directory and the names in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ports.h"

namespace kairon {

inline constexpr std::string_view CONFIG_FILE = "Kairon.json";
inline constexpr std::string_view DEFAULT_CSV_PATH_FILENAME = "syukujitsu.csv";
inline constexpr std::string_view UNLOCK_AUTH_FILE = "ovix_unlock_auth.json";

// Paths are carried in UTF-8 everywhere else; these two are the only crossings, so that a
// Japanese user name survives on Windows, where a narrow path would use the ANSI code page.
// Ill-formed UTF-8 is dropped rather than thrown on.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The folder Kairon inside LOCALAPPDATA, else inside APPDATA (a variable that is set but empty
// counts as not set), else inside the application directory. Creates nothing.
std::filesystem::path config_directory(const Environment& environment, const std::filesystem::path& app_base_path);

// The file in the configuration directory. Creates the directory with its parents on every
// call; a failure to create it is left for the read or write of the file to report.
std::filesystem::path get_config_path(const Environment& environment, const std::filesystem::path& app_base_path,
                                      std::string_view file_name);

}  // namespace kairon
