/*
 * Answers one-line requests on a named pipe with overlapped operations, so that one thread can
 * wait on all instances together. The constructor creates the instances and starts a connect on
 * each; the owner waits on events(), passes the index of a signalled one to serve, and calls
 * expire for overdue connections. serve collects the finished operation and moves the instance on:
 * connected identifies the client, take gathers the line and sends the answer, wait_for_close
 * watches for the client's end. Once a client is connected, failures and normal ends alike go
 * through drop, which puts the instance back to listening.
 */
#include "win32_pipe_server.h"

#include <sddl.h>

#include "win32_guard_system.h"

#include <utility>

namespace kairon {
namespace {

// SYSTEM and Administrators all; interactive users read and write data (FILE_GENERIC_READ and
// FILE_WRITE_DATA), without FILE_CREATE_PIPE_INSTANCE.
constexpr wchar_t PIPE_ACCESS_LIST[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12008b;;;IU)";
// Used both as the pipe's buffer sizes and as the size of one read; a longer request arrives over
// several reads, which take joins.
constexpr DWORD CHUNK_BYTES = 4096;

// Counts from the system's start, so a change of the wall clock does not move a deadline.
double now_seconds() { return static_cast<double>(::GetTickCount64()) / 1000.0; }

// Whether the client's token holds the Administrators group as an enabled one (an elevated
// administrator); a client that allows no identification is none.
bool client_is_administrator(HANDLE pipe) {
    if (!::ImpersonateNamedPipeClient(pipe)) return false;
    HANDLE token = nullptr;
    // TRUE opens the token with the guard's own rights, not the impersonated client's. The result
    // is looked at after RevertToSelf, so that no return leaves the thread acting as the client.
    const bool opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token) != FALSE;
    ::RevertToSelf();
    if (!opened) return false;
    const unique_handle owned(token);
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    return ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
           ::CheckTokenMembership(token, sid, &member) && member;
}

}  // namespace

// An instance goes listening → reading → writing → closing → listening. Its overlapped structure
// is only read back after a call that started an operation (pending): a call that fails at once
// leaves it as it was, and waiting on it then would never end.
struct GuardPipeServer::Instance {
    enum class State { listening, reading, writing, closing };
    unique_file_handle pipe;
    // Manual-reset: a wait does not clear it, so the code resets it itself before the next
    // operation.
    unique_handle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED overlapped{};
    bool pending = false;
    State state = State::listening;
    GuardClient client;
    double deadline = 0;
    std::string request;
    std::string reply;
    // The system writes here while a read is pending, so the instance must neither move nor be
    // freed until that read has ended.
    char chunk[CHUNK_BYTES] = {};
};

GuardPipeServer::GuardPipeServer(Answer answer, Console& console) : answer_(std::move(answer)), console_(console) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(PIPE_ACCESS_LIST, SDDL_REVISION_1, &descriptor, nullptr)) {
        console_.print_line("Cannot make the channel's access list: " + windows_error_text(::GetLastError()));
        return;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    for (int i = 0; i < GUARD_PIPE_INSTANCES; ++i) {
        // Held by pointer, so that the vector can grow without moving the overlapped structure and
        // buffers of an operation already started.
        auto instance = std::make_unique<Instance>();
        // Just the first instance may carry the flag: with it, creation fails when the name
        // exists, as it does for the later ones.
        const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        instance->pipe.reset(::CreateNamedPipeW(GUARD_PIPE_NAME, open_mode,
                                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                                GUARD_PIPE_INSTANCES, CHUNK_BYTES, CHUNK_BYTES, 0, &attributes));
        if (!instance->pipe || !instance->event) {
            console_.print_line("Cannot open the channel " + to_utf8(GUARD_PIPE_NAME) + ": " + windows_error_text(::GetLastError()));
            // Without the first instance the name may belong to another program, so no further one
            // is tried. A later failure merely leaves fewer instances.
            if (i == 0) break;
            continue;
        }
        instance->overlapped.hEvent = instance->event.get();
        instances_.push_back(std::move(instance));
        listen(*instances_.back());
    }
    ::LocalFree(descriptor);
}

GuardPipeServer::~GuardPipeServer() {
    for (auto& instance : instances_) cancel(*instance);
}

// Ends the pending operation and returns once the system has let go of the overlapped structure
// and buffers. CancelIo reaches just the operations begun by the calling thread, so this must run
// on the thread that started them.
void GuardPipeServer::cancel(Instance& instance) {
    if (!instance.pending) return;
    ::CancelIo(instance.pipe.get());
    DWORD ignored = 0;
    ::GetOverlappedResult(instance.pipe.get(), &instance.overlapped, &ignored, TRUE);
    instance.pending = false;
}

// Whether the call that began an overlapped operation started it (done at once or later); false
// with the error in `error` when it failed at once.
bool GuardPipeServer::began(Instance& instance, BOOL result, DWORD& error) {
    error = result ? ERROR_SUCCESS : ::GetLastError();
    // An operation done at once is treated like one still running: its event is signalled too, and
    // serve collects the result in both cases.
    instance.pending = result || error == ERROR_IO_PENDING;
    return instance.pending;
}

// The order is that of instances_, so a handle's position is the index that serve expects. The
// handles stay owned by the instances.
std::vector<HANDLE> GuardPipeServer::events() const {
    std::vector<HANDLE> events;
    for (const auto& instance : instances_) events.push_back(instance->event.get());
    return events;
}

void GuardPipeServer::listen(Instance& instance) {
    instance.state = Instance::State::listening;
    instance.request.clear();
    instance.reply.clear();
    ::ResetEvent(instance.event.get());
    DWORD error = ERROR_SUCCESS;
    if (began(instance, ::ConnectNamedPipe(instance.pipe.get(), &instance.overlapped), error)) return;
    if (error == ERROR_PIPE_CONNECTED) {  // a client came first: served at the next turn
        ::SetEvent(instance.event.get());
        return;
    }
    console_.print_line("The channel cannot take a client: " + windows_error_text(error));
    ::DisconnectNamedPipe(instance.pipe.get());
}

void GuardPipeServer::serve(std::size_t index) {
    if (index >= instances_.size()) return;
    Instance& instance = *instances_[index];
    DWORD bytes = 0;
    // With nothing pending, the signal is the one that listen set by hand for a client already
    // there, so the connect counts as done.
    bool done = true;
    DWORD error = ERROR_SUCCESS;
    if (instance.pending) {
        if (!HasOverlappedIoCompleted(&instance.overlapped)) {
            // Signalled before its end: wait for the end's own signal (checked again after the
            // reset, so that an end in between is not missed).
            ::ResetEvent(instance.event.get());
            if (!HasOverlappedIoCompleted(&instance.overlapped)) return;
        }
        done = ::GetOverlappedResult(instance.pipe.get(), &instance.overlapped, &bytes, FALSE) != FALSE;
        error = done ? ERROR_SUCCESS : ::GetLastError();
        instance.pending = false;
    }
    ::ResetEvent(instance.event.get());
    switch (instance.state) {
        case Instance::State::listening:
            if (!done && error != ERROR_PIPE_CONNECTED) {
                ::DisconnectNamedPipe(instance.pipe.get());
                listen(instance);
                return;
            }
            connected(instance);
            return;
        case Instance::State::reading:
            // A broken pipe means that the client closed its end: an ordinary end, dropped with an
            // empty reason and so without a message.
            if (!done) return drop(instance, error == ERROR_BROKEN_PIPE ? std::string() : windows_error_text(error));
            take(instance, bytes);
            return;
        case Instance::State::writing:
            if (!done) return drop(instance, error == ERROR_BROKEN_PIPE ? std::string() : windows_error_text(error));
            wait_for_close(instance);
            return;
        case Instance::State::closing:
            // The client closes its end once it has the reply; a disconnection before that would
            // throw away what it has not read yet.
            if (done && bytes > 0) return drop(instance, "more than one request on a connection");
            // This is the normal end: the pending read fails once the client has closed its end.
            drop(instance, std::string());
            return;
    }
}

// Starts a read that should bring no data: its failure is how the guard learns that the client has
// closed. The client may have closed already, in which case the read fails at once and the
// instance is dropped here.
void GuardPipeServer::wait_for_close(Instance& instance) {
    instance.state = Instance::State::closing;
    instance.deadline = now_seconds() + GUARD_REQUEST_SECONDS;
    DWORD error = ERROR_SUCCESS;
    if (!began(instance, ::ReadFile(instance.pipe.get(), instance.chunk, CHUNK_BYTES, nullptr, &instance.overlapped), error)) {
        drop(instance, error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? std::string() : windows_error_text(error));
    }
}

// The client as the system knows it: nothing it says about itself counts.
void GuardPipeServer::connected(Instance& instance) {
    ULONG session = 0, process = 0;
    if (!::GetNamedPipeClientSessionId(instance.pipe.get(), &session) ||
        !::GetNamedPipeClientProcessId(instance.pipe.get(), &process)) {
        return drop(instance, "the client's session or process is unknown");
    }
    // Windows can reuse a process id after its process has ended, so the start time goes with it
    // to tell the two apart.
    instance.client = GuardClient{session, process, client_is_administrator(instance.pipe.get()), process_start_time(process)};
    // This instance is still in the listening state and is not counted itself: with four others
    // open for the session, 4 >= 4 refuses the fifth.
    if (connections_of(session) >= GUARD_CONNECTIONS_PER_SESSION) {
        return drop(instance, "too many connections from session " + std::to_string(session));
    }
    instance.state = Instance::State::reading;
    instance.deadline = now_seconds() + GUARD_REQUEST_SECONDS;
    read_more(instance);
}

// Leaves the deadline as connected set it, so a client that sends its request in small pieces
// gains no time by it.
void GuardPipeServer::read_more(Instance& instance) {
    ::ResetEvent(instance.event.get());
    DWORD error = ERROR_SUCCESS;
    if (began(instance, ::ReadFile(instance.pipe.get(), instance.chunk, CHUNK_BYTES, nullptr, &instance.overlapped), error)) return;
    drop(instance, error == ERROR_BROKEN_PIPE ? std::string() : windows_error_text(error));
}

// Adds what was read to the request and, once a newline is there, answers it. Without one it reads
// on, unless the request has grown too large or the read brought nothing. For "abc\r\n" the
// newline is at 4, and the line handed on is "abc".
void GuardPipeServer::take(Instance& instance, DWORD bytes) {
    instance.request.append(instance.chunk, bytes);
    const std::size_t end = instance.request.find('\n');
    if (end == std::string::npos) {
        if (instance.request.size() > GUARD_REQUEST_MAX_BYTES) return drop(instance, "request too large");
        if (bytes == 0) return drop(instance, "no request");
        return read_more(instance);
    }
    std::string_view line(instance.request.data(), end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The reply is kept in the instance because the system reads from it until the write has
    // ended. The answer is made on this same thread, so the other instances wait meanwhile.
    instance.reply = answer_(instance.client, line) + "\n";
    instance.state = Instance::State::writing;
    // Set after the answer is made, so the guard's own work does not use up the client's time.
    // Reading, writing and closing have 2 seconds apiece, about 6 in all besides the answer.
    instance.deadline = now_seconds() + GUARD_REQUEST_SECONDS;
    ::ResetEvent(instance.event.get());
    DWORD error = ERROR_SUCCESS;
    if (!began(instance, ::WriteFile(instance.pipe.get(), instance.reply.data(), static_cast<DWORD>(instance.reply.size()), nullptr,
                                     &instance.overlapped),
               error)) {
        drop(instance, error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? std::string() : windows_error_text(error));
    }
}

// Ends a connection and makes the instance ready for the next client; an empty `why` marks an
// ordinary end and prints nothing.
void GuardPipeServer::drop(Instance& instance, const std::string& why) {
    if (!why.empty()) {
        console_.print_line("Dropped a client of the channel (process " + std::to_string(instance.client.process) +
                            ", session " + std::to_string(instance.client.session) + "): " + why);
    }
    // Must come before listen, which clears the request and reply and reuses the overlapped
    // structure: a write still pending would be reading from the reply.
    cancel(instance);
    ::DisconnectNamedPipe(instance.pipe.get());
    instance.client = GuardClient{};
    listen(instance);
}

int GuardPipeServer::connections_of(SessionId session) const {
    int count = 0;
    for (const auto& instance : instances_) {
        // The state decides, since a listening instance has no client to count.
        if (instance->state != Instance::State::listening && instance->client.session == session) ++count;
    }
    return count;
}

void GuardPipeServer::expire() {
    const double now = now_seconds();
    const std::string seconds = std::to_string(static_cast<int>(GUARD_REQUEST_SECONDS)) + " seconds";
    for (auto& instance : instances_) {
        // Listening instances have no time limit, and their deadline is left over from an earlier
        // connection.
        if (instance->state == Instance::State::listening || now <= instance->deadline) continue;
        drop(*instance, instance->state == Instance::State::reading ? "no request within " + seconds
                                                                    : "the reply was not taken and the connection closed within " + seconds);
    }
}

// The longest time the guard may wait before calling expire, at most one second even with no
// client. A deadline 0.4 seconds away gives 0.4, one already past gives 0.
double GuardPipeServer::seconds_until_due() const {
    double wait = 1.0;
    const double now = now_seconds();
    for (const auto& instance : instances_) {
        if (instance->state != Instance::State::listening) wait = std::min(wait, std::max(0.0, instance->deadline - now));
    }
    return wait;
}

}  // namespace kairon
