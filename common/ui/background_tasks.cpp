#include "ui/background_tasks.h"

#include <system_error>
#include <thread>
#include <utility>

namespace kairon::ui {

UiBackgroundTasks::UiBackgroundTasks() { hwnd_ = create_message_window(CLASS_NAME, this); }

// Completions still on their way find no window and are dropped.
UiBackgroundTasks::~UiBackgroundTasks() { destroy_detached(hwnd_); }

void UiBackgroundTasks::run(std::function<void()> work, std::function<void()> done) {
    const std::uint64_t id = next_id_++;
    const auto work_ended = std::make_shared<std::atomic<bool>>(false);
    completions_.emplace(id, Completion{std::move(done), work_ended});
    const HWND target = hwnd_;
    try {
        std::thread([work = std::move(work), target, id, work_ended]() mutable {
            try {
                if (work) work();
            } catch (...) {
                // The completion still runs: whatever waits for it must not wait for ever.
            }
            work_ended->store(true);
            ::PostMessageW(target, TASK_DONE, 0, static_cast<LPARAM>(id));
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the completion runs all the same, without the work, in a later turn of the loop.
        work_ended->store(true);
        ::PostMessageW(target, TASK_DONE, 0, static_cast<LPARAM>(id));
    }
}

void UiBackgroundTasks::complete(std::uint64_t id) {
    const auto found = completions_.find(id);
    if (found == completions_.end() || !found->second.work_ended->load()) return;
    std::function<void()> done = std::move(found->second.done);
    completions_.erase(found);
    if (done) done();
}

LRESULT UiBackgroundTasks::receive_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == TASK_DONE) {
        complete(static_cast<std::uint64_t>(lparam));
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace kairon::ui
