// The functions of comctl32.dll that the kit uses. comctl32 is no KnownDLL, so it is loaded from
// the system directory (version 6 through the programs' manifest) rather than imported.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace kairon::ui {

struct CommonControls {
    decltype(&::InitCommonControlsEx) init_common_controls_ex = nullptr;
    decltype(&::SetWindowSubclass) set_window_subclass = nullptr;
    decltype(&::RemoveWindowSubclass) remove_window_subclass = nullptr;
    decltype(&::DefSubclassProc) def_subclass_proc = nullptr;
};

// Bound once; a function that could not be bound is null.
const CommonControls& common_controls();

}  // namespace kairon::ui
