// The one way from a window handle back to the kit's object behind it, and the one window
// procedure of the kit's own window classes. An object attaches itself to its window: at
// WM_NCCREATE for the kit's own classes (the object comes with CreateWindowExW), right after
// creation for subclassed system controls; it detaches at WM_NCDESTROY or when it lets go of the
// window first.
#pragma once

#include <windows.h>

namespace kairon::ui {

class WindowObject {
public:
    virtual ~WindowObject() = default;

    // What the procedure of a kit class does with each message of its object's window.
    static LRESULT dispatch(WindowObject& object, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    // Every message from WM_NCCREATE on, but WM_NCDESTROY.
    virtual LRESULT receive_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) = 0;
    // At WM_NCCREATE, before its message is received: the window is the object's from now on.
    virtual void window_attached(HWND /*hwnd*/) {}
    // At WM_NCDESTROY: no message of the window reaches the object any more.
    virtual void window_detached(HWND /*hwnd*/) {}
};

void attach_object(HWND hwnd, WindowObject* object);
void detach_object(HWND hwnd);
WindowObject* object_of(HWND hwnd);

template <class T>
T* object_from(HWND hwnd) {
    return dynamic_cast<T*>(object_of(hwnd));
}

// At WM_NCCREATE, attaches the object that CreateWindowExW was given; the object behind the
// window afterwards.
inline WindowObject* object_at(HWND hwnd, UINT message, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* object = static_cast<WindowObject*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        if (object) attach_object(hwnd, object);
        return object;
    }
    return object_of(hwnd);
}

// The procedure of every kit window class whose windows belong to objects of `Object`: the object
// given to CreateWindowExW is attached at WM_NCCREATE and receives each message until
// WM_NCDESTROY detaches it. A window without its object is handled by DefWindowProcW.
template <class Object>
LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* object = dynamic_cast<Object*>(object_at(hwnd, message, lparam));
    if (!object) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    return WindowObject::dispatch(*object, hwnd, message, wparam, lparam);
}

HINSTANCE module_instance();

// Registers a window class of the kit once, with the procedure of `Object`'s windows.
void register_window_class(const wchar_t* class_name, WNDPROC procedure, UINT style);
template <class Object>
void register_window_class(const wchar_t* class_name, UINT style = CS_HREDRAW | CS_VREDRAW) {
    register_window_class(class_name, &window_procedure<Object>, style);
}

}  // namespace kairon::ui
