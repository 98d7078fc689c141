#include "ui/background_tasks.h"

#include <memory>
#include <thread>
#include <utility>

#include "ui/control.h"

namespace kairon::ui {
namespace {

constexpr wchar_t TASKS_CLASS[] = L"KaironUiBackgroundTasks";
constexpr UINT TASK_DONE = WM_APP + 0x4B;

struct Task {
    std::function<void()> work;
    std::function<void()> done;
};

}  // namespace

UiBackgroundTasks::UiBackgroundTasks() {
    register_window_class(TASKS_CLASS, &UiBackgroundTasks::window_procedure, 0);
    hwnd_ = ::CreateWindowExW(0, TASKS_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module_instance(),
                              static_cast<WindowObject*>(this));
}

UiBackgroundTasks::~UiBackgroundTasks() {
    if (hwnd_) {
        // Completions still on their way find no window and are dropped with their tasks.
        detach_object(hwnd_);
        ::DestroyWindow(hwnd_);
    }
}

void UiBackgroundTasks::run(std::function<void()> work, std::function<void()> done) {
    auto task = std::make_unique<Task>(Task{std::move(work), std::move(done)});
    const HWND target = hwnd_;
    ++running_;
    std::thread([task = std::move(task), target]() mutable {
        try {
            if (task->work) task->work();
        } catch (...) {
            // The completion still runs: whatever waits for it must not wait for ever.
        }
        Task* posted = task.release();
        if (!::PostMessageW(target, TASK_DONE, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
    }).detach();
}

LRESULT CALLBACK UiBackgroundTasks::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* tasks = dynamic_cast<UiBackgroundTasks*>(object_at(hwnd, message, lparam));
    if (message == TASK_DONE) {
        std::unique_ptr<Task> task(reinterpret_cast<Task*>(lparam));
        if (!tasks) return 0;
        --tasks->running_;
        if (task->done) task->done();
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace kairon::ui
