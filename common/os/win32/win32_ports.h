// The Windows implementations of the environment, console and clock ports.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "core/ports.h"

namespace kairon {

class Win32Environment : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override;
};

// The programs' environment, in protected mode with the data folder for all users in place of the
// user's own: the configuration folder is Kairon inside LOCALAPPDATA, and the data folder that the
// setup made is %ProgramData%\Kairon. Without protected mode it is the system's environment.
class ProgramEnvironment : public Environment {
public:
    ProgramEnvironment();
    std::optional<std::string> get(const std::string& name) const override;

private:
    Win32Environment system_;
    std::optional<std::string> data_folder_parent_;
};

// Writes to the standard output handle the program was given; a program started from
// Explorer has none, and then the lines go nowhere.
class StdoutConsole : public Console {
public:
    void print_line(std::string_view line) override;
};

class SystemClock : public Clock {
public:
    SystemClock();
    LocalDateTime now() const override;
    double unix_seconds() const override;

private:
    using FileTimeFunction = void(WINAPI*)(FILETIME*);
    FileTimeFunction system_time_ = nullptr;
};

}  // namespace kairon
