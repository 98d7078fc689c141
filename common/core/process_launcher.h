#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kairon {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts the program detached, in a process group of its own, without waiting for it.
    // The error's own text, or nothing on success.
    virtual std::optional<std::string> start_detached(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments) = 0;
};

}  // namespace kairon
