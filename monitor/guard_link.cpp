/*
 * Keeps a repeating timer that sends the guard a sign of life and passes on the countdown that
 * comes back. Each beat takes waiting history lines along, makes its request in a background task
 * and ends in beat_answered. record only fills the queue, while goodbye makes its request directly
 * and holds its caller until that returns.
 */
#include "guard_link.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace kairon {
namespace {

constexpr const char* OK_REPLY = R"({"ok":true})";

const char* goodbye_how(StopReason reason) {
    switch (reason) {
        case StopReason::unlock: return "unlock";
        case StopReason::session_end: return "session_end";
        case StopReason::close:
        case StopReason::exit: break;
    }
    return "close";
}

// The request with the history lines that wait, the oldest first, as many as one may carry.
std::string with_records(nlohmann::ordered_json request, std::vector<std::string>& records) {
    if (!records.empty()) {
        // Ten waiting lines go out as eight now and two with the next request. They leave the
        // queue before the background work starts, so that work has its own text and never touches
        // records_.
        const auto end = records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), GUARD_RECORDS_PER_BEAT));
        request["records"] = std::vector<std::string>(records.begin(), end);
        records.erase(records.begin(), end);
    }
    // Bytes that are not valid UTF-8 would make a plain dump throw; here they are replaced and the
    // rest still goes out.
    return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
    // With exceptions off, text that is not JSON gives a discarded value, which is no object and
    // so ends as a refusal.
    const nlohmann::json answer = nlohmann::json::parse(reply, nullptr, false);
    if (!answer.is_object() || answer.value("ok", false) != true) return Result::failure("the guard refused: " + std::string(reply));
    const auto countdown = answer.find("countdown");
    if (countdown == answer.end()) return std::optional<GuardShown>();
    const auto seconds = countdown->find("seconds");
    const auto action = countdown->find("action");
    // find on a value that is no object gives its end, so these tests must come before the
    // dereferences. The range keeps the conversion to int exact: 0 and 100000 pass, -1 and 100001
    // fail.
    if (!countdown->is_object() || seconds == countdown->end() || action == countdown->end() || !seconds->is_number_integer() ||
        !action->is_string() || *seconds < 0 || *seconds > 100'000) {
        return Result::failure("the guard's countdown cannot be read: " + std::string(reply));
    }
    return std::optional<GuardShown>(GuardShown{seconds->get<int>(), action->get<std::string>()});
}

GuardLink::GuardLink(std::shared_ptr<GuardChannel> channel, Timers& timers, BackgroundTasks& tasks, Console& console,
                     std::function<void(const std::optional<GuardShown>&)> on_shown)
    : channel_(std::move(channel)), timers_(timers), tasks_(tasks), console_(console), on_shown_(std::move(on_shown)) {}

// An answer may still arrive later; it holds its own share of the flag and leaves the link alone
// once this is false.
GuardLink::~GuardLink() {
    *alive_ = false;
    if (timer_ != 0) timers_.cancel_timer(timer_);
}

void GuardLink::start() { beat(); }

ErrorText GuardLink::record(std::string_view line) {
    if (records_.size() >= GUARD_RECORDS_WAITING) return std::string("too many history lines wait for the guard");
    records_.emplace_back(line);
    return std::nullopt;
}

// One request at a time: a beat that is still on its way when the next is due is not doubled.
void GuardLink::beat() {
    // Armed before the test below, so that a skipped beat does not break the chain. If a request
    // sent at 0 ms takes 1400 ms, the beats at 500 and 1000 ms only arm the next timer.
    timer_ = timers_.start_timer(GUARD_BEAT_MS, [this] {
        timer_ = 0;
        beat();
    });
    if (beating_) return;
    beating_ = true;
    run_in_background<Beat>(
        tasks_,
        [channel = channel_, request = with_records({{"type", "alive"}}, records_)] {
            const Expected<std::string> reply = channel->request(request, GUARD_BEAT_TIMEOUT_MS);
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
    // reachable_ starts empty, which differs from both values, so the first answer prints a line
    // either way. A refusal or an unreadable reply counts as out of reach too.
    if (reachable_ != reachable) {
        reachable_ = reachable;
        console_.print_line(reachable ? "The guard takes the monitor's sign of life." : "The guard cannot be reached: " + *beat.error);
    }
    if (reachable && on_shown_) on_shown_(beat.shown);
}

void GuardLink::action_taken() {
    // Does not look at beating_, so this request may be under way beside a beat.
    run_in_background<std::optional<std::string>>(
        tasks_, [channel = channel_] { return ask(*channel, R"({"type":"action_done"})", GUARD_BEAT_TIMEOUT_MS); },
        [this, alive = alive_](const std::optional<std::string>& error) {
            if (*alive && error) console_.print_line("The guard was not told of the action: " + *error);
        },
        std::optional<std::string>("the request to the guard failed"));
}

void GuardLink::goodbye(StopReason reason) {
    const std::string request = with_records({{"type", "goodbye"}, {"how", goodbye_how(reason)}}, records_);
    if (const std::optional<std::string> error = ask(*channel_, request, GUARD_GOODBYE_TIMEOUT_MS)) {
        console_.print_line("The guard was not told of the monitor's end: " + *error);
    }
}

}  // namespace kairon
