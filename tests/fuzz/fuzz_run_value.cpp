// The log-on start's Run value as the manager finds it: the normalisation of Windows paths and
// the test whether the value names this installation's monitor. The input is the value's data,
// a NUL byte, and the monitor's path; without a NUL byte the whole input is both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "autostart.h"
#include "core/text.h"

namespace {

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('\\', at), path.size());
        parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// A normalised path: backslashes only; after its drive and root no empty or "." component (but
// the "." that keeps a relative path from reading as one on a drive), and ".." only at the start
// of a path that has no root; the same again when normalised once more.
void check_normalized(std::string_view input) {
    const std::string path = kairon::normalize_windows_path(input);
    if (path.empty() || path.find('/') != std::string::npos) std::abort();
    if (kairon::normalize_windows_path(path) != path) std::abort();
    if (path == ".") return;
    std::string_view rest = path;
    const bool drive = rest.size() >= 2 && rest[1] == ':' && rest[0] != '\\';
    if (drive) rest.remove_prefix(2);
    const bool rooted = rest.starts_with('\\');
    // A relative path stays relative.
    const bool relative_input =
        !(input.size() >= 2 && input[1] == ':') && !input.starts_with('\\') && !input.starts_with('/');
    if (relative_input && (drive || rooted)) std::abort();
    if (rest.starts_with("\\\\")) rest.remove_prefix(2);
    else if (rooted) rest.remove_prefix(1);
    if (rest.empty()) return;
    bool climbing = !rooted;
    std::vector<std::string_view> parts = components(rest);
    // A relative path keeps "." before a first component that would read as a drive.
    if (!drive && !rooted && parts.size() > 1 && parts[0] == "." && parts[1].size() >= 2 && parts[1][1] == ':')
        parts.erase(parts.begin());
    for (const std::string_view part : parts) {
        if (part.empty() || part == ".") std::abort();
        if (part == ".." && !climbing) std::abort();
        climbing = climbing && part == "..";
    }
    // The drive stays where it was.
    if (input.size() >= 2 && input[1] == ':' && input[0] != '/' && input[0] != '\\' &&
        path.compare(0, 2, input.substr(0, 2)) != 0) {
        std::abort();
    }
}

std::string upper_ascii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kairon;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    const std::string_view value = input.substr(0, nul);
    const std::string_view ovix = nul == std::string_view::npos ? input : input.substr(nul + 1);

    check_normalized(value);
    check_normalized(ovix);
    if (lower_case_path(lower_case_path(value)) != lower_case_path(value)) std::abort();
    // What the manager writes names the monitor it was written for.
    if (!run_value_names(run_value_data(ovix), ovix)) std::abort();

    // The registry's texts reach the manager as UTF-8; in it, case does not matter.
    if (!is_valid_utf8(value) || !is_valid_utf8(ovix)) return 0;
    if (!is_valid_utf8(lower_case_path(value))) std::abort();
    const bool names = run_value_names(value, ovix);
    if (run_value_names(upper_ascii(value), ovix) != names || run_value_names(value, upper_ascii(ovix)) != names)
        std::abort();
    return 0;
}
