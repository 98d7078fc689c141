// The protected mode's channel to the guard service, as the programs see it: one request line,
// one reply line. Each request waits, so it runs off the event loop, except a short goodbye as a
// program ends.
#pragma once

#include <string>

#include "errors.h"

namespace kairon {

class GuardChannel {
public:
    virtual ~GuardChannel() = default;
    // The reply line without its "\n", or the error's text (no guard, a server that is not the
    // installed guard, no reply within the time).
    virtual Expected<std::string> request(const std::string& line, int timeout_ms) = 0;
};

}  // namespace kairon
