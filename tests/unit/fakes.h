// Stand-ins for the clock, the event loop's timers, the console and the screen, so that the
// application objects run their timing rules in tests without waiting.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "countdown.h"
#include "ports.h"
#include "system_actions.h"
#include "ui_ports.h"

namespace kairon::testing {

class FakeClock : public Clock {
public:
    explicit FakeClock(LocalDateTime start) : now_(start), unix_base_time_(start) {}
    LocalDateTime now() const override { return now_; }
    // Follows the wall clock, jumps included.
    double unix_seconds() const override { return unix_base_ + seconds_between(now_, unix_base_time_); }
    void set(LocalDateTime time) { now_ = time; }
    // Moves the wall clock without any timer noticing, as a clock change or a sleep would.
    void jump_seconds(double seconds) { now_ = now_.plus_seconds(seconds); }
    void set_unix_seconds(double seconds) {
        unix_base_ = seconds;
        unix_base_time_ = now_;
    }

private:
    LocalDateTime now_;
    double unix_base_ = 1'765'800'000.0;
    LocalDateTime unix_base_time_;
};

// The event loop's levels: the test's own code runs at the top, a fake message box or dialog runs
// a nested loop. What is handed over for release is freed only back at the top, as the real loop
// does.
class FakeEventLoop : public TopLevelRelease {
public:
    void release_at_top_level(std::shared_ptr<void> object) override { held_.push_back(std::move(object)); }
    // Frees what is held when no nested loop runs.
    void back_at_top() {
        while (depth_ == 0 && !held_.empty()) {
            auto releasing = std::move(held_);
            held_.clear();
        }
    }
    std::size_t held() const { return held_.size(); }

    // For the life of the object, a nested loop runs.
    class Nested {
    public:
        explicit Nested(FakeEventLoop* loop) : loop_(loop) {
            if (loop_) ++loop_->depth_;
        }
        ~Nested() {
            if (loop_) --loop_->depth_;
        }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

    private:
        FakeEventLoop* loop_;
    };

private:
    int depth_ = 0;
    std::vector<std::shared_ptr<void>> held_;
};

// Timers fire in order of their due time on a timeline of their own; advancing it also moves
// the fake wall clock, as the real event loop would see. Between two timers the loop is back at
// its top, unless the advance runs inside a nested loop.
class FakeTimers : public Timers {
public:
    explicit FakeTimers(FakeClock& clock, FakeEventLoop* loop = nullptr) : clock_(clock), loop_(loop) {}

    TimerId start_timer(int delay_ms, std::function<void()> callback) override {
        const TimerId id = ++last_id_;
        pending_.push_back({id, elapsed_ms_ + delay_ms, delay_ms, std::move(callback)});
        return id;
    }
    void cancel_timer(TimerId id) override {
        std::erase_if(pending_, [id](const Pending& timer) { return timer.id == id; });
    }

    // Runs every timer due within the next `ms` milliseconds, in order, including those that
    // the callbacks arm on the way.
    void advance(long long ms) {
        const long long target = elapsed_ms_ + ms;
        while (auto next = take_next_due(target)) {
            clock_.jump_seconds(static_cast<double>(next->due_ms - elapsed_ms_) / 1000.0);
            elapsed_ms_ = next->due_ms;
            next->callback();
            if (loop_) loop_->back_at_top();
        }
        clock_.jump_seconds(static_cast<double>(target - elapsed_ms_) / 1000.0);
        elapsed_ms_ = target;
        if (loop_) loop_->back_at_top();
    }
    // Runs the timers that are due now (delay 0), such as deferred clean-ups.
    void run_due() { advance(0); }

    bool has_pending(int delay_ms) const {
        return std::any_of(pending_.begin(), pending_.end(), [&](const Pending& t) { return t.delay_ms == delay_ms; });
    }
    std::size_t pending_count(int delay_ms) const {
        return static_cast<std::size_t>(
            std::count_if(pending_.begin(), pending_.end(), [&](const Pending& t) { return t.delay_ms == delay_ms; }));
    }
    bool is_pending(TimerId id) const {
        return std::any_of(pending_.begin(), pending_.end(), [&](const Pending& t) { return t.id == id; });
    }

private:
    struct Pending {
        TimerId id;
        long long due_ms;
        int delay_ms;
        std::function<void()> callback;
    };

    std::optional<Pending> take_next_due(long long target) {
        auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.id < b.id;
        });
        if (next == pending_.end() || next->due_ms > target) return std::nullopt;
        Pending taken = std::move(*next);
        pending_.erase(next);
        return taken;
    }

    FakeClock& clock_;
    FakeEventLoop* loop_;
    std::vector<Pending> pending_;
    long long elapsed_ms_ = 0;
    TimerId last_id_ = 0;
};

// Background work that runs only when the test says so, so that a test can look at the program
// while the work is still under way.
class FakeBackgroundTasks : public BackgroundTasks {
public:
    void run(std::function<void()> work, std::function<void()> done) override {
        queued_.push_back({std::move(work), std::move(done)});
    }
    std::size_t pending() const { return queued_.size(); }
    // Runs the oldest task's work and then its completion; false when none is queued.
    bool finish_next() {
        if (queued_.empty()) return false;
        Task task = std::move(queued_.front());
        queued_.erase(queued_.begin());
        if (task.work) task.work();
        if (task.done) task.done();
        return true;
    }
    // Finishes every task, including those that completions start on the way.
    void finish_all() {
        while (finish_next()) {
        }
    }

private:
    struct Task {
        std::function<void()> work;
        std::function<void()> done;
    };
    std::vector<Task> queued_;
};

class FakeConsole : public Console {
public:
    void print_line(std::string_view line) override { lines.emplace_back(line); }
    std::size_t count(const std::string& line) const {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    std::size_t count_starting_with(const std::string& prefix) const {
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    std::vector<std::string> lines;
};

class FakeEnvironment : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    }
    std::map<std::string, std::string> variables;
};

class FakeSystemActions : public SystemActions {
public:
    bool can_lock() const override { return lock_bound; }
    void lock_workstation() override {
        ++locks;
        if (during_call) during_call();
    }
    ErrorText sleep() override {
        ++sleeps;
        if (during_call) during_call();
        return sleep_error;
    }
    ErrorText shutdown() override {
        ++shutdowns;
        if (during_call) during_call();
        return shutdown_error;
    }
    // Runs inside each action, as the time a sleep takes until the PC wakes.
    std::function<void()> during_call;
    bool lock_bound = true;
    int locks = 0;
    int sleeps = 0;
    int shutdowns = 0;
    ErrorText sleep_error;
    ErrorText shutdown_error;
};

struct ShownCountdownWindow;

// Like the real window, it owns the handlers of its buttons, and its own code runs on after a
// handler has returned: a window freed while one of its handlers runs is a use after free.
class FakeCountdownWindow : public CountdownWindow {
public:
    FakeCountdownWindow(std::shared_ptr<ShownCountdownWindow> record, CountdownButtons buttons)
        : record_(std::move(record)), buttons_(std::move(buttons)) {}
    ~FakeCountdownWindow() override;
    void set_digits(const std::string& digits) override;
    void raise() override;
    void make_topmost() override;
    void close() override;

    void press_extend(int minutes) {
        ++clicks_;
        if (buttons_.extend) buttons_.extend(minutes);
        --clicks_;
    }
    void press_unlock() {
        ++clicks_;
        if (buttons_.unlock) buttons_.unlock();
        --clicks_;
    }
    void press_stop() {
        ++clicks_;
        if (buttons_.stop) buttons_.stop();
        --clicks_;
    }

private:
    std::shared_ptr<ShownCountdownWindow> record_;
    CountdownButtons buttons_;
    int clicks_ = 0;
};

// What a countdown window showed during its life, kept after it closes.
struct ShownCountdownWindow {
    CountdownWindowContent content;
    std::vector<std::string> digits;  // every text the digits were set to after opening
    bool topmost = false;
    bool open = true;
    int raises = 0;
    FakeCountdownWindow* window = nullptr;  // null once the object has been freed

    // A click on a button of the window while it is on screen.
    void press_extend(int minutes) {
        if (open && window) window->press_extend(minutes);
    }
    void press_unlock() {
        if (open && window) window->press_unlock();
    }
    void press_stop() {
        if (open && window) window->press_stop();
    }
};

inline FakeCountdownWindow::~FakeCountdownWindow() { record_->window = nullptr; }
inline void FakeCountdownWindow::set_digits(const std::string& digits) { record_->digits.push_back(digits); }
inline void FakeCountdownWindow::raise() { ++record_->raises; }
inline void FakeCountdownWindow::make_topmost() { record_->topmost = true; }
inline void FakeCountdownWindow::close() { record_->open = false; }

struct ShownMessage {
    const DialogOwner* owner;
    MessageKind kind;
    std::string title;
    std::string text;
};

class FakeScreen {
public:
    std::unique_ptr<CountdownWindow> open(const CountdownWindowContent& content, const CountdownButtons& buttons) {
        auto record = std::make_shared<ShownCountdownWindow>();
        record->content = content;
        auto window = std::make_unique<FakeCountdownWindow>(record, buttons);
        record->window = window.get();
        countdowns.push_back(record);
        return window;
    }
    MessageResult message(const DialogOwner* owner, MessageKind kind, const std::string& title, const std::string& text) {
        messages.push_back({owner, kind, title, text});
        // A message box runs a nested event loop: let the test act while it is open.
        FakeEventLoop::Nested nested(loop);
        if (while_message_open) while_message_open(messages.back());
        return next_answer;
    }
    // Whether `window` is a countdown window that is still open.
    bool is_open(const DialogOwner* window) const {
        return std::any_of(countdowns.begin(), countdowns.end(),
                           [&](const auto& c) { return c->open && c->window == window; });
    }
    std::size_t open_countdowns() const {
        return static_cast<std::size_t>(
            std::count_if(countdowns.begin(), countdowns.end(), [](const auto& c) { return c->open; }));
    }
    // The last message of that title, if any.
    const ShownMessage* last(const std::string& title) const {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            if (it->title == title) return &*it;
        }
        return nullptr;
    }

    std::vector<std::shared_ptr<ShownCountdownWindow>> countdowns;
    std::vector<ShownMessage> messages;
    std::function<void(const ShownMessage&)> while_message_open;
    MessageResult next_answer = MessageResult::ok;
    FakeEventLoop* loop = nullptr;
};

}  // namespace kairon::testing
