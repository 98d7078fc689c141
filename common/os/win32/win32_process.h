// Starting other programs by their full path, never through the executable search.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/process_launcher.h"

namespace kairon {

// Starts `program` with `args` (in UTF-8) detached from this console and in a new process
// group, and does not wait. The error text, or nothing on success.
ErrorText start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& args);

// Both programs' starts of the other program, as above.
class Win32Launcher : public ProcessLauncher {
public:
    ErrorText start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) override {
        return start_detached_process(program, arguments);
    }
};

// Runs `program` with `args` without a window and waits for it to end. Nothing when it ended
// with status 0; otherwise the system's text for a failed start, or a text naming the command
// and its exit status.
ErrorText run_process_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace kairon
