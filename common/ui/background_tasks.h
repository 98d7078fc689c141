// Background work for the kit's programs: each task runs on a thread of its own and its
// completion is posted back to a hidden message-only window of the event loop's thread, so that
// it runs in whichever loop is turning, also in modal loops and message boxes.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/ports.h"
#include "ui/hwnd_object.h"

namespace kairon::ui {

class UiBackgroundTasks final : public kairon::BackgroundTasks, public WindowObject {
public:
    UiBackgroundTasks();
    ~UiBackgroundTasks() override;
    UiBackgroundTasks(const UiBackgroundTasks&) = delete;
    UiBackgroundTasks& operator=(const UiBackgroundTasks&) = delete;

    void run(std::function<void()> work, std::function<void()> done) override;
    // Tasks started whose completion has not run yet.
    std::size_t running_count() const { return completions_.size(); }

private:
    LRESULT receive_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;
    void window_detached(HWND) override { hwnd_ = nullptr; }
    void complete(std::uint64_t id);

    struct Completion {
        std::function<void()> done;
        // Set by the task's thread once its work has ended, before it posts the id back.
        std::shared_ptr<std::atomic<bool>> work_ended;
    };

    static constexpr wchar_t CLASS_NAME[] = L"KaironUiBackgroundTasks";
    static constexpr UINT TASK_DONE = WM_APP + 0x4B;

    HWND hwnd_ = nullptr;
    std::uint64_t next_id_ = 1;
    // The completions of the tasks under way, by the id that their thread posts back. Any program
    // can post a message to the window: an id that is not here, or whose work has not ended, is
    // ignored.
    std::map<std::uint64_t, Completion> completions_;
};

}  // namespace kairon::ui
