#include "ui/hwnd_object.h"

namespace kairon::ui {
namespace {
constexpr wchar_t OBJECT_PROPERTY[] = L"KaironUiObject";
}  // namespace

void attach_object(HWND hwnd, WindowObject* object) {
    if (hwnd) ::SetPropW(hwnd, OBJECT_PROPERTY, object);
}

void detach_object(HWND hwnd) {
    if (hwnd) ::RemovePropW(hwnd, OBJECT_PROPERTY);
}

WindowObject* object_of(HWND hwnd) {
    return hwnd ? static_cast<WindowObject*>(::GetPropW(hwnd, OBJECT_PROPERTY)) : nullptr;
}

}  // namespace kairon::ui
