#include "guard_link.h"

#include <utility>

#include <nlohmann/json.hpp>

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

Expected<std::optional<GuardShown>> read_alive_reply(std::string_view reply) {
    using Result = Expected<std::optional<GuardShown>>;
    const nlohmann::json answer = nlohmann::json::parse(reply, nullptr, false);
    if (!answer.is_object() || answer.value("ok", false) != true) return Result::failure("the guard refused: " + std::string(reply));
    const auto countdown = answer.find("countdown");
    if (countdown == answer.end()) return std::optional<GuardShown>();
    const auto seconds = countdown->find("seconds");
    const auto action = countdown->find("action");
    if (!countdown->is_object() || seconds == countdown->end() || action == countdown->end() || !seconds->is_number_integer() ||
        !action->is_string() || *seconds < 0 || *seconds > 100'000) {
        return Result::failure("the guard's countdown cannot be read: " + std::string(reply));
    }
    return std::optional<GuardShown>(GuardShown{seconds->get<int>(), action->get<std::string>()});
}

GuardLink::GuardLink(std::shared_ptr<GuardChannel> channel, Timers& timers, BackgroundTasks& tasks, Console& console,
                     std::function<void(const std::optional<GuardShown>&)> on_shown)
    : channel_(std::move(channel)), timers_(timers), tasks_(tasks), console_(console), on_shown_(std::move(on_shown)) {}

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
    run_in_background<Beat>(
        tasks_,
        [channel = channel_] {
            const Expected<std::string> reply = channel->request(ALIVE_REQUEST, GUARD_BEAT_TIMEOUT_MS);
            if (!reply) return Beat{reply.error(), std::nullopt};
            const Expected<std::optional<GuardShown>> shown = read_alive_reply(*reply);
            if (!shown) return Beat{shown.error(), std::nullopt};
            return Beat{std::nullopt, *shown};
        },
        [this, alive = alive_](const Beat& beat) {
            if (*alive) beat_answered(beat);
        },
        Beat{std::string("the request to the guard failed"), std::nullopt});
}

// Said once when the guard stops answering, and once when it answers again. Without an answer
// what is shown stays as it is: the guard acts at its deadline all the same.
void GuardLink::beat_answered(const Beat& beat) {
    beating_ = false;
    const bool reachable = !beat.error;
    if (reachable_ != reachable) {
        reachable_ = reachable;
        console_.print_line(reachable ? "The guard takes the monitor's sign of life." : "The guard cannot be reached: " + *beat.error);
    }
    if (reachable && on_shown_) on_shown_(beat.shown);
}

void GuardLink::action_taken() {
    run_in_background<std::optional<std::string>>(
        tasks_, [channel = channel_] { return ask(*channel, R"({"type":"action_done"})", GUARD_BEAT_TIMEOUT_MS); },
        [this, alive = alive_](const std::optional<std::string>& error) {
            if (*alive && error) console_.print_line("The guard was not told of the action: " + *error);
        },
        std::optional<std::string>("the request to the guard failed"));
}

void GuardLink::goodbye(StopReason reason) {
    if (const std::optional<std::string> error = ask(*channel_, goodbye_request(reason), GUARD_GOODBYE_TIMEOUT_MS)) {
        console_.print_line("The guard was not told of the monitor's end: " + *error);
    }
}

}  // namespace kairon
