/*
 * Converts between UTF-8 text and filesystem paths, and locates the per-user configuration folder.
 * config_directory only computes the folder; get_config_path builds on it and also creates it.
 */
#include "paths.h"

#include <optional>
#include <system_error>

#include "text.h"

namespace kairon {

std::filesystem::path path_from_utf8(std::string_view text) {
    // On Windows the conversion to UTF-16 throws on ill-formed input.
    const std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lenient(text);
    // The char8_t string makes the path constructor take the bytes as UTF-8 instead of the
    // platform's narrow encoding.
    return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::exception&) {
        // Only a Windows name with an unpaired surrogate gets here; it has no UTF-8 form.
        return {};
    }
}

std::filesystem::path config_directory(const Environment& environment, const std::filesystem::path& app_base_path) {
    std::optional<std::string> base = environment.get("LOCALAPPDATA");
    if (!base || base->empty()) base = environment.get("APPDATA");
    // Reached when both variables are unset or empty; app_base_path is already a path and needs no
    // conversion.
    if (!base || base->empty()) return app_base_path / "Kairon";
    return path_from_utf8(*base) / "Kairon";
}

std::filesystem::path get_config_path(const Environment& environment, const std::filesystem::path& app_base_path,
                                      std::string_view file_name) {
    const std::filesystem::path directory = config_directory(environment, app_base_path);
    // Passing an error code keeps a failed creation from throwing, so the path is returned either
    // way.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    // `file_name` should be relative: an absolute one would replace the directory when joined.
    return directory / path_from_utf8(file_name);
}

}  // namespace kairon
