#include "guard_link.h"

#include <utility>

namespace kairon {
namespace {

constexpr const char* ALIVE_REQUEST = R"({"type":"alive"})";
constexpr const char* OK_REPLY = R"({"ok":true})";

std::string goodbye_request(StopReason reason) {
    switch (reason) {
        case StopReason::unlock: return R"({"type":"goodbye","how":"unlock"})";
        case StopReason::session_end: return R"({"type":"goodbye","how":"session_end"})";
        case StopReason::close:
        case StopReason::exit: break;
    }
    return R"({"type":"goodbye","how":"close"})";
}

// Nothing when the guard took the request, else why not.
std::optional<std::string> ask(GuardChannel& channel, const std::string& request, int timeout_ms) {
    const Expected<std::string> reply = channel.request(request, timeout_ms);
    if (!reply) return reply.error();
    if (*reply != OK_REPLY) return "the guard refused: " + *reply;
    return std::nullopt;
}

}  // namespace

GuardLink::GuardLink(std::shared_ptr<GuardChannel> channel, Timers& timers, BackgroundTasks& tasks, Console& console)
    : channel_(std::move(channel)), timers_(timers), tasks_(tasks), console_(console) {}

GuardLink::~GuardLink() {
    *alive_ = false;
    if (timer_ != 0) timers_.cancel_timer(timer_);
}

void GuardLink::start() { beat(); }

// One request at a time: a beat that is still on its way when the next is due is not doubled.
void GuardLink::beat() {
    timer_ = timers_.start_timer(GUARD_BEAT_MS, [this] {
        timer_ = 0;
        beat();
    });
    if (beating_) return;
    beating_ = true;
    run_in_background<std::optional<std::string>>(
        tasks_, [channel = channel_] { return ask(*channel, ALIVE_REQUEST, GUARD_BEAT_TIMEOUT_MS); },
        [this, alive = alive_](const std::optional<std::string>& error) {
            if (*alive) beat_answered(error);
        },
        std::optional<std::string>("the request to the guard failed"));
}

// Said once when the guard stops answering, and once when it answers again.
void GuardLink::beat_answered(const std::optional<std::string>& error) {
    beating_ = false;
    const bool reachable = !error;
    if (reachable_ == reachable) return;
    reachable_ = reachable;
    console_.print_line(reachable ? "The guard takes the monitor's sign of life." : "The guard cannot be reached: " + *error);
}

void GuardLink::goodbye(StopReason reason) {
    if (const std::optional<std::string> error = ask(*channel_, goodbye_request(reason), GUARD_GOODBYE_TIMEOUT_MS)) {
        console_.print_line("The guard was not told of the monitor's end: " + *error);
    }
}

}  // namespace kairon
