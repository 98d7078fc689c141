// The channel to the guard from the programs' side: the pipe \\.\pipe\KaironGuard, whose server
// must be the installed KaironGuard.exe before anything is sent to it.
#pragma once

#include <filesystem>

#include "core/guard_channel.h"

namespace kairon {

class Win32GuardChannel : public GuardChannel {
public:
    // `guard`: the installed KaironGuard.exe, as HKLM names its folder.
    explicit Win32GuardChannel(std::filesystem::path guard) : guard_(std::move(guard)) {}
    Expected<std::string> request(const std::string& line, int timeout_ms) override;

private:
    std::filesystem::path guard_;
};

// HKLM's InstallDir\KaironGuard.exe in protected mode, else nothing.
std::optional<std::filesystem::path> installed_guard();

}  // namespace kairon
