/*
 * Ties a window handle to its WindowObject through a window property, passes the window's messages
 * to that object and registers window classes. The property holds a plain pointer and owns
 * nothing, so it has to be removed before the object goes away.
 */
#include "ui/hwnd_object.h"

#include <set>
#include <string>

namespace kairon::ui {
namespace {
constexpr wchar_t OBJECT_PROPERTY[] = L"KaironUiObject";
}  // namespace

LRESULT WindowObject::dispatch(WindowObject& object, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) object.window_attached(hwnd);
    if (message == WM_NCDESTROY) {
        // The property goes first, so object_of() already gives null while window_detached() runs;
        // the object is not touched after that call.
        detach_object(hwnd);
        object.window_detached(hwnd);
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return object.receive_message(hwnd, message, wparam, lparam);
}

void attach_object(HWND hwnd, WindowObject* object) {
    if (hwnd) ::SetPropW(hwnd, OBJECT_PROPERTY, object);
}

void detach_object(HWND hwnd) {
    if (hwnd) ::RemovePropW(hwnd, OBJECT_PROPERTY);
}

WindowObject* object_of(HWND hwnd) {
    return hwnd ? static_cast<WindowObject*>(::GetPropW(hwnd, OBJECT_PROPERTY)) : nullptr;
}

HINSTANCE module_instance() { return ::GetModuleHandleW(nullptr); }

void register_window_class(const wchar_t* class_name, WNDPROC procedure, UINT style) {
    static std::set<std::wstring> registered;
    // The first registration of a name wins: a later call with another procedure or style for it
    // changes nothing.
    if (!registered.insert(class_name).second) return;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = style;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = module_instance();
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = class_name;
    ::RegisterClassExW(&window_class);
}

}  // namespace kairon::ui
