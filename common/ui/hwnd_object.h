// The one way from a window handle back to the kit's object behind it. An object attaches
// itself to its window: at WM_NCCREATE for the kit's own window classes (the object comes with
// CreateWindowExW), right after creation for subclassed system controls; it detaches at
// WM_NCDESTROY or when it lets go of the window first.
#pragma once

#include <windows.h>

namespace kairon::ui {

class WindowObject {
public:
    virtual ~WindowObject() = default;
};

void attach_object(HWND hwnd, WindowObject* object);
void detach_object(HWND hwnd);
WindowObject* object_of(HWND hwnd);

template <class T>
T* object_from(HWND hwnd) {
    return dynamic_cast<T*>(object_of(hwnd));
}

// At WM_NCCREATE, attaches the object that CreateWindowExW was given; the object behind the
// window afterwards. The procedure of every kit class starts with it.
inline WindowObject* object_at(HWND hwnd, UINT message, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* object = static_cast<WindowObject*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        if (object) attach_object(hwnd, object);
        return object;
    }
    return object_of(hwnd);
}

}  // namespace kairon::ui
