#include "system_library.h"

namespace kairon {

bool harden_dll_search() {
    const bool restricted = ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
    // The current directory leaves the search of the older calls as well.
    ::SetDllDirectoryW(L"");
    return restricted;
}

HMODULE load_system_library(const wchar_t* name) {
    return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace kairon
