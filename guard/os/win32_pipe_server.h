// The guard's channel: the named pipe \\.\pipe\KaironGuard, served without a thread of its own.
// Each instance takes one connection at a time: one request line in, one reply line out, and once
// the client has closed its end, the next client. The guard never waits for a client: one that is
// slow to send, to take the reply or to close is dropped after GUARD_REQUEST_SECONDS. Interactive users may read and write data on it, nothing more (no new instances);
// a request must arrive within GUARD_REQUEST_SECONDS of the connection and be at most
// GUARD_REQUEST_MAX_BYTES; a session has at most GUARD_CONNECTIONS_PER_SESSION at once.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "guard_requests.h"
#include "os/win32/win32_util.h"
#include "ports.h"

namespace kairon {

inline constexpr wchar_t GUARD_PIPE_NAME[] = L"\\\\.\\pipe\\KaironGuard";
inline constexpr double GUARD_REQUEST_SECONDS = 2.0;
inline constexpr int GUARD_CONNECTIONS_PER_SESSION = 4;
inline constexpr int GUARD_PIPE_INSTANCES = 8;

class GuardPipeServer {
public:
    using Answer = std::function<std::string(const GuardClient& client, std::string_view line)>;

    // The first instance is made with FILE_FLAG_FIRST_PIPE_INSTANCE: when another program holds
    // the name already, the server does not listen (listening() is false) and says so.
    GuardPipeServer(Answer answer, Console& console);
    ~GuardPipeServer();
    GuardPipeServer(const GuardPipeServer&) = delete;
    GuardPipeServer& operator=(const GuardPipeServer&) = delete;

    bool listening() const { return !instances_.empty(); }
    // One event per instance, for the guard's wait; serve(i) when the i-th is signalled.
    std::vector<HANDLE> events() const;
    void serve(std::size_t index);
    // Drops the connections whose request is late; the time until the next one will be.
    void expire();
    double seconds_until_due() const;

private:
    struct Instance;
    void listen(Instance& instance);
    static bool began(Instance& instance, BOOL result, DWORD& error);
    static void cancel(Instance& instance);
    void wait_for_close(Instance& instance);
    void connected(Instance& instance);
    void read_more(Instance& instance);
    void take(Instance& instance, DWORD bytes);
    void drop(Instance& instance, const std::string& why);
    int connections_of(SessionId session) const;

    Answer answer_;
    Console& console_;
    std::vector<std::unique_ptr<Instance>> instances_;
};

}  // namespace kairon
