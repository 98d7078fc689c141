// The Windows side of the manager's ports: the Run value, the keyboard, the random source,
// the password store and process starts (common/os/win32).
#pragma once

#include <windows.h>

#include "kairon_app.h"
#include "os/win32/win32_password_store.h"
#include "os/win32/win32_process.h"

namespace kairon {

class Win32AutostartRegistry : public AutostartRegistry {
public:
    std::optional<RunValue> read_run_value() override;
    std::optional<RegistryError> set_run_value(const std::string& data) override;
    std::optional<RegistryError> delete_run_value() override;
};

class Win32Keyboard : public Keyboard {
public:
    std::optional<bool> is_control_key_down() override;
};

class SystemRandom : public Random {
public:
    explicit SystemRandom(Crypto& crypto) : crypto_(crypto) {}
    std::size_t below(std::size_t count) override;

private:
    Crypto& crypto_;
};

}  // namespace kairon
