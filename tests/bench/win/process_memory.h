// The memory that a program holds for itself under Wine, where each Windows program is a Linux
// process whose /proc entry any program of the session can read through drive Z:.
#pragma once

#include <optional>
#include <string>

namespace bench {

struct ProcessMemory {
    double private_mb = 0;   // Private_Clean and Private_Dirty of its smaps, summed
    double resident_mb = 0;  // Rss
};

// The memory of the process of this Wine session (the Wine prefix of the calling program) that
// runs the program file `exe_name`; nothing when there is none, or more than one.
std::optional<ProcessMemory> wine_process_memory(const std::wstring& exe_name);

// How often the threads of that process have been put to sleep and woken so far (their voluntary
// and involuntary context switches, summed): the difference over a time is the process's wakes.
std::optional<long long> wine_process_switches(const std::wstring& exe_name);

}  // namespace bench
