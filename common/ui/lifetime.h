// The one way to guard a callback that may arrive after the object it would touch is gone: a
// timer, the completion of background work, a reply that another object keeps. The object owns a
// Lifetime (a kit window has one that ends when its window is destroyed); each such callback is
// made through guard(), or keeps a watch() and asks it.
#pragma once

#include <memory>
#include <utility>

namespace kairon::ui {

class Lifetime {
public:
    // What a callback keeps: true while the lifetime lasts. A default one has ended.
    class Watch {
    public:
        Watch() = default;
        explicit operator bool() const { return alive_ && *alive_; }

    private:
        friend class Lifetime;
        explicit Watch(std::shared_ptr<const bool> alive) : alive_(std::move(alive)) {}
        std::shared_ptr<const bool> alive_;
    };

    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    ~Lifetime() { end(); }

    // Every guard and watch made so far ends with it.
    void end() { *alive_ = false; }
    // A new lifetime begins; what was made for the old one stays ended.
    void renew() {
        end();
        alive_ = std::make_shared<bool>(true);
    }
    bool ended() const { return !*alive_; }

    Watch watch() const { return Watch(alive_); }
    // `callback`, which does nothing once the lifetime has ended; it takes the arguments that
    // `callback` takes.
    template <class Callback>
    auto guard(Callback callback) const {
        return [alive = watch(), callback = std::move(callback)](auto&&... arguments) mutable {
            if (alive) callback(std::forward<decltype(arguments)>(arguments)...);
        };
    }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kairon::ui
