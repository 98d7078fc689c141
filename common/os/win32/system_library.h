// DLL loading from the system directory only. Windows looks for a DLL that is not one of its
// KnownDLLs in the program's own folder first, where anyone who can write there could put one of
// the same name; such DLLs are therefore not imported, but loaded through these functions.
#pragma once

#include <windows.h>

namespace kairon {

// First thing in wWinMain of both programs: every later load of a DLL by name, the system's own
// loads included, searches the system directory only.
bool harden_dll_search();

// The DLL loaded from the system directory and kept for the life of the process; null when it
// cannot be loaded.
HMODULE load_system_library(const wchar_t* name);

// A function of a DLL of the system directory, or null.
template <class Function>
Function system_function(const wchar_t* library, const char* name) {
    const HMODULE module = load_system_library(library);
    if (!module) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace kairon
