#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "errors.h"

namespace kairon {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts the program detached, in a process group of its own, without waiting for it.
    // The error's own text, or nothing on success.
    virtual ErrorText start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) = 0;
};

}  // namespace kairon
