/*
 * Looks up the comctl32 functions by name on first use and hands out the same table from then on.
 */
#include "ui/common_controls.h"

#include "os/win32/system_library.h"

namespace kairon::ui {

const CommonControls& common_controls() {
    // The initialiser of a local static runs once even when threads race to the first call, so
    // callers see the table only when it is filled.
    static const CommonControls bound = [] {
        const wchar_t* dll = L"comctl32.dll";
        CommonControls functions;
        functions.init_common_controls_ex =
            system_function<decltype(&::InitCommonControlsEx)>(dll, "InitCommonControlsEx");
        functions.set_window_subclass = system_function<decltype(&::SetWindowSubclass)>(dll, "SetWindowSubclass");
        functions.remove_window_subclass =
            system_function<decltype(&::RemoveWindowSubclass)>(dll, "RemoveWindowSubclass");
        functions.def_subclass_proc = system_function<decltype(&::DefSubclassProc)>(dll, "DefSubclassProc");
        return functions;
    }();
    return bound;
}

}  // namespace kairon::ui
