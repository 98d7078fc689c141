// A value that widgets can be bound to, and that tells its watchers of every write, changed or
// not (a write watch that marks settings as changed needs to hear every write).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kairon {

// Ends a watch when it goes; harmless when the value is gone first.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset() {
        if (cancel_) std::exchange(cancel_, nullptr)();
    }

private:
    std::function<void()> cancel_;
};

template <class T>
class Observable {
public:
    Observable() : state_(std::make_shared<State>()) {}
    explicit Observable(T value) : state_(std::make_shared<State>()) { state_->value = std::move(value); }
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return state_->value; }

    void set(T value) {
        state_->value = std::move(value);
        // A watcher may add or end watches; call a snapshot of them.
        std::vector<std::function<void(const T&)>> watchers;
        for (auto& [id, watcher] : state_->watchers) watchers.push_back(watcher);
        for (auto& watcher : watchers) watcher(state_->value);
    }

    [[nodiscard]] Subscription watch(std::function<void(const T&)> watcher) {
        int id = state_->next_id++;
        state_->watchers.emplace(id, std::move(watcher));
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) state->watchers.erase(id);
        });
    }

private:
    struct State {
        T value{};
        std::map<int, std::function<void(const T&)>> watchers;
        int next_id = 1;
    };
    std::shared_ptr<State> state_;
};

// How a widget reads and writes the value it shows: a getter and a setter, and optionally a way
// to hear of writes made elsewhere, so that the widget follows them.
template <class T>
struct Binding {
    std::function<T()> get{};
    std::function<void(const T&)> set{};
    std::function<Subscription(std::function<void()>)> watch{};

    explicit operator bool() const { return static_cast<bool>(get); }

    static Binding to(Observable<T>& observable) {
        Observable<T>* target = &observable;
        return Binding{[target] { return target->get(); },
                       [target](const T& value) { target->set(value); },
                       [target](std::function<void()> changed) {
                           return target->watch([changed = std::move(changed)](const T&) { changed(); });
                       }};
    }
};

}  // namespace kairon
