// Background work for the kit's programs: each task runs on a thread of its own and its
// completion is posted back to a hidden message-only window of the event loop's thread, so that
// it runs in whichever loop is turning, also in modal loops and message boxes.
#pragma once

#include <windows.h>

#include <functional>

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
    std::size_t running_count() const { return running_; }

private:
    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    HWND hwnd_ = nullptr;
    std::size_t running_ = 0;
};

}  // namespace kairon::ui
