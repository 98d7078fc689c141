// The manager's observable UTF-8 texts as the wide texts that the kit's entries show.
#pragma once

#include <string>

#include "core/observable.h"
#include "os/win32/win32_util.h"

namespace kairon {

inline Binding<std::wstring> wide_binding(Observable<std::string>& value) {
    Observable<std::string>* target = &value;
    return Binding<std::wstring>{[target] { return to_wide(target->get()); },
                                 [target](const std::wstring& text) { target->set(to_utf8(text)); },
                                 [target](std::function<void()> changed) {
                                     return target->watch([changed = std::move(changed)](const std::string&) { changed(); });
                                 }};
}

}  // namespace kairon
