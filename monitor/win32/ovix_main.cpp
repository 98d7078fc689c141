// Ovix.exe: one hidden instance per PC, started at log-on.
#include <windows.h>

#include <filesystem>

#include "os/win32/system_library.h"
#include "core/crypto.h"
#include "core/guard_auth.h"
#include "os/win32/win32_guard_channel.h"
#include "os/win32/win32_time_zone.h"
#include "os/win32/win32_history_storage.h"
#include "os/win32/win32_https_client.h"
#include "os/win32/win32_password_store.h"
#include "os/win32/win32_ports.h"
#include "os/win32/win32_process.h"
#include "os/win32/win32_registry.h"
#include "os/win32/win32_system_actions.h"
#include "os/win32/win32_util.h"
#include "ovix_app.h"
#include "ovix_holiday_refresh.h"
#include "ovix_screen.h"
#include "ui/background_tasks.h"
#include "ui/message_loop.h"
#include "ui/theme.h"
#include "ui/ui_timers.h"
#include "ui/window.h"
#include "views/download_progress_view.h"

namespace kairon {
namespace {

// What the monitor binds from Windows before any window exists; all or nothing.
struct Bindings {
    LockWorkStationFunction lock_work_station = nullptr;
    decltype(&::CreateMutexW) create_mutex = nullptr;
    decltype(&::GetLastError) get_last_error = nullptr;
    decltype(&::ReleaseMutex) release_mutex = nullptr;

    bool complete() const { return lock_work_station && create_mutex && get_last_error && release_mutex; }
};

// Bound at the first call, once DLL loading is hardened.
const Bindings& bindings() {
    static const Bindings bound = [] {
        Bindings functions;
        functions.lock_work_station = system_function<LockWorkStationFunction>(L"user32.dll", "LockWorkStation");
        functions.create_mutex = system_function<decltype(&::CreateMutexW)>(L"kernel32.dll", "CreateMutexW");
        functions.get_last_error = system_function<decltype(&::GetLastError)>(L"kernel32.dll", "GetLastError");
        functions.release_mutex = system_function<decltype(&::ReleaseMutex)>(L"kernel32.dll", "ReleaseMutex");
        return functions.complete() ? functions : Bindings{};
    }();
    return bound;
}

void release_mutex(HANDLE mutex) noexcept { bindings().release_mutex(mutex); }

// The single-instance mutex as the monitor holds it, given back through the bound ReleaseMutex.
using unique_mutex_ownership = unique_any<HANDLE, &release_mutex>;

void set_widget_look() {
    ui::Theme& theme = ui::theme();
    theme.label.font = ui::FontSpec{L"Meiryo UI", 11, false};
    theme.label.padding = ui::Insets::all(3);
    theme.button.font = ui::FontSpec{L"Meiryo UI", 11, false};
    theme.button.padding = ui::Insets::all(5);
    theme.entry.font = ui::FontSpec{L"Meiryo UI", 11, false};
}

int run_monitor() {
    // Before anything else can load a DLL by name.
    harden_dll_search();
    if (!bindings().complete()) return 1;

    // In protected mode the guard keeps one monitor in each restricted session and ends any
    // other; the machine-wide mutex would keep a second session's monitor from running.
    const unique_handle mutex(protected_mode_installed() ? nullptr
                                                         : bindings().create_mutex(nullptr, TRUE, MUTEX_NAME));
    const bool another_runs = mutex && bindings().get_last_error() == ERROR_ALREADY_EXISTS_CODE;
    // Given back as the monitor ends, before the handle is closed; at once by a second start.
    const unique_mutex_ownership ownership(mutex.get());
    // Another monitor runs; leave it undisturbed.
    if (another_runs) return 0;

    set_widget_look();

    ui::Window main_window;
    ui::WindowArgs args;
    args.title = to_wide(APP_NAME);
    args.client_size = {1, 1};
    main_window.create(args);  // never shown: it only owns the monitor's message boxes
    main_window.on_destroy = [] { ui::post_quit(0); };

    StdoutConsole console;
    ui::UiTimers timers;
    timers.on_arm_failure = [&console](const std::string& error) {
        console.print_line("Timer could not be armed: " + error + ". Waiting for it on a thread instead.");
    };
    ui::UiTopLevelRelease releases;
    SystemClock clock;
    ProgramEnvironment environment;
    Win32SystemActions actions(bindings().lock_work_station);
    OvixWin32Screen screen(main_window, timers);
    ui::UiBackgroundTasks tasks;
    RegistryPasswordStore passwords;
    Win32Launcher launcher;
    Win32SystemTimes system_times;
    // In protected mode the guard hears from its monitor over its channel.
    // There its history lines go to the guard, the history's only writer, with its signs of life.
    const std::optional<std::filesystem::path> guard_program = installed_guard();
    const std::shared_ptr<GuardChannel> guard = guard_program ? std::make_shared<Win32GuardChannel>(*guard_program) : nullptr;
    OvixApp app(OvixServices{clock, timers, releases, console, environment, &actions, screen, tasks, passwords,
                             std::make_shared<SystemCrypto>(), launcher, system_input_files(), system_history_storage(),
                             system_times, guard},
                application_directory());
    // A close request ends the monitor as before, and so does the setup program's own message; the
    // history tells the two apart, and an end of the Windows session from both.
    main_window.on_close = [&app] {
        app.ending(StopReason::close);
        return true;
    };
    const UINT end_for_update = ::RegisterWindowMessageW(END_FOR_UPDATE_MESSAGE);
    main_window.on_message = [&](UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_ENDSESSION) {
            // The process may be ended as soon as this returns.
            if (wparam) app.ending(StopReason::session_end);
            return 0;
        }
        if (end_for_update != 0 && message == end_for_update) {
            app.ending(StopReason::exit);
            main_window.close();
            return 0;
        }
        return std::nullopt;
    };

    // The holiday refresh: its prompt comes 300 ms after the start, its transfer runs on a thread
    // of its own and the rest on this loop.
    ui::UiBackgroundTasks holiday_transfers;
    DownloadProgressViews progress_views([&](const DialogOwner*) { return main_window.hwnd(); });
    HolidayDownloadSource holiday_source = holiday_download_source(console);
    OvixAppHolidayHost holiday_host(app);
    // In protected mode "today" is that of the zone the parent saved the settings in, and the
    // downloaded file goes to the guard, which writes the data folder's.
    NamedZoneClock holiday_clock(clock, [&app] { return app.guarded() ? app.settings().time_zone : std::string(); },
                                 system_time_zone);
    HolidayUpdateServices holiday_update{timers, holiday_transfers, progress_views, holiday_source.client, holiday_source.urls};
    if (guard) {
        holiday_update.writer = [guard](const std::filesystem::path&, const std::string& text) {
            return save_holidays_through_guard(*guard, text);
        };
    }
    HolidayRefresh holiday_refresh(holiday_host, MONITOR_HOLIDAY_REFRESH, holiday_clock, screen, std::move(holiday_update));
    holiday_refresh.schedule_prompt(MONITOR_HOLIDAY_PROMPT_DELAY_MS);
    return ui::run_message_loop();
}

}  // namespace
}  // namespace kairon

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return kairon::run_monitor(); }
