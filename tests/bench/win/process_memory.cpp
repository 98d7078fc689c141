/*
 * Reads the memory and the context switches of a Windows program under Wine from Linux's /proc,
 * reached through drive Z:. Both measurements look the process up afresh by its program name, and
 * give nothing unless exactly one process with the caller's own WINEPREFIX fits. One then adds up
 * the mappings in smaps, the other the counters of the process's threads. The switches are running
 * totals and nothing is kept between calls, so a caller takes two readings and subtracts.
 */
#include "process_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace bench {
namespace {

const std::filesystem::path linux_processes = L"Z:\\proc";

// Reads to the end of the stream, since files in /proc report no useful size. A file that cannot
// be opened gives an empty string, which the callers treat as nothing found.
std::string read_process_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The NUL-separated entries of a process's cmdline or environ.
std::vector<std::string> process_entries(const std::string& content) {
    std::vector<std::string> entries;
    std::size_t begin = 0;
    while (begin < content.size()) {
        std::size_t end = content.find('\0', begin);
        if (end == std::string::npos) end = content.size();
        // Empty entries are dropped, and the last one may lack its NUL: "a", NUL, NUL, "b" gives
        // "a" and "b".
        if (end > begin) entries.push_back(content.substr(begin, end - begin));
        begin = end + 1;
    }
    return entries;
}

std::string wine_prefix_of(const std::filesystem::path& process) {
    constexpr std::string_view variable = "WINEPREFIX=";
    for (const std::string& entry : process_entries(read_process_file(process / "environ")))
        if (entry.rfind(variable, 0) == 0) return entry.substr(variable.size());
    return {};
}

// Changes ASCII letters only, so the bytes of other characters in a path stay whole whatever the
// locale.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Wine shows a Windows program's command line as the Linux process's, starting with the
// program's Windows path, quoted or not.
bool runs_program(const std::filesystem::path& process, const std::string& exe_name) {
    const std::vector<std::string> arguments = process_entries(read_process_file(process / "cmdline"));
    if (arguments.empty()) return false;
    const std::string first = lowercase(arguments.front());
    const std::string name = lowercase(exe_name);
    // The name has to stand as a whole file name: "kaironguard.exe" fits in
    // "c:\kairon\kaironguard.exe" but not in "c:\mykaironguard.exe". The search goes on after a
    // miss, because a folder earlier in the path may contain the same text.
    for (std::size_t at = first.find(name); at != std::string::npos; at = first.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        const bool starts = at == 0 || first[at - 1] == '\\' || first[at - 1] == '/' || first[at - 1] == '"';
        const bool ends = after == first.size() || first[after] == '"' || first[after] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

std::optional<ProcessMemory> memory_of(const std::filesystem::path& process) {
    std::istringstream lines(read_process_file(process / "smaps"));
    long long private_kb = 0;
    long long resident_kb = 0;
    bool read_any = false;
    for (std::string line; std::getline(lines, line);) {
        // For "Private_Dirty:    12 kB" strtoll starts after the colon, skips the spaces and stops
        // at the "k", giving 12.
        const auto kilobytes = [&line] { return std::strtoll(line.c_str() + line.find(':') + 1, nullptr, 10); };
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
            private_kb += kilobytes();
            read_any = true;
        } else if (line.rfind("Rss:", 0) == 0) {
            resident_kb += kilobytes();
        }
    }
    // Without a single private line the file was empty or could not be read, which must not pass
    // for a process that uses 0 MB.
    if (!read_any) return std::nullopt;
    return ProcessMemory{private_kb / 1024.0, resident_kb / 1024.0};
}

std::string narrow_name(const std::wstring& name) {
    std::string narrow;
    // A "?" cannot stand in a Windows file name, so a name with other characters finds no process
    // instead of a wrong one.
    for (wchar_t c : name) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

}  // namespace

std::optional<std::filesystem::path> find_wine_process(const std::wstring& exe_name);

std::optional<ProcessMemory> wine_process_memory(const std::wstring& exe_name) {
    const std::optional<std::filesystem::path> process = find_wine_process(exe_name);
    if (!process) return std::nullopt;
    return memory_of(*process);
}

std::optional<long long> wine_process_switches(const std::wstring& exe_name) {
    const std::optional<std::filesystem::path> process = find_wine_process(exe_name);
    if (!process) return std::nullopt;
    long long switches = 0;
    std::error_code error;
    // Each entry of task is one thread with its own counters, so the process's total is their sum.
    // The error code ends the walk without an exception if the process goes away meanwhile.
    for (std::filesystem::directory_iterator task(*process / "task", error), end; !error && task != end; task.increment(error)) {
        std::istringstream lines(read_process_file(task->path() / "status"));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                switches += std::strtoll(line.c_str() + line.find(':') + 1, nullptr, 10);
            }
        }
    }
    return switches;
}

std::optional<std::filesystem::path> find_wine_process(const std::wstring& exe_name) {
    const std::string own_prefix = wine_prefix_of(linux_processes / "self");
    // Without a prefix of its own the caller could not tell its Wine processes from those of
    // another.
    if (own_prefix.empty()) return std::nullopt;
    const std::string name = narrow_name(exe_name);
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(linux_processes, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::wstring pid = entry->path().filename().wstring();
        // Only the entries named by a number are processes; "self" and "meminfo", for example, are
        // passed over.
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](wchar_t c) { return std::iswdigit(c); })) continue;
        // The name is tested first, so that environ is read only for processes that run the
        // program.
        if (runs_program(entry->path(), name) && wine_prefix_of(entry->path()) == own_prefix)
            found.push_back(entry->path());
    }
    // With two matches there is no telling which one is meant, so neither is measured.
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

}  // namespace bench
