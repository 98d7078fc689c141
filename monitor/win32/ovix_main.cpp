// Ovix.exe: one hidden instance per PC, started at log-on.
#include <windows.h>

#include <filesystem>

#include "os/win32/system_library.h"
#include "os/win32/win32_crypto.h"
#include "os/win32/win32_history_storage.h"
#include "os/win32/win32_https_client.h"
#include "os/win32/win32_password_store.h"
#include "os/win32/win32_ports.h"
#include "os/win32/win32_process.h"
#include "os/win32/win32_system_actions.h"
#include "os/win32/win32_util.h"
#include "ovix_app.h"
#include "ovix_holiday_refresh.h"
#include "ovix_screen.h"
#include "session_end_watch.h"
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
    HANDLE(WINAPI* create_mutex)(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) = nullptr;
    DWORD(WINAPI* get_last_error)() = nullptr;
    BOOL(WINAPI* release_mutex)(HANDLE) = nullptr;

    bool bind() {
        const HMODULE user32 = load_system_library(L"user32.dll");
        const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
        if (!user32 || !kernel32) return false;
        lock_work_station = reinterpret_cast<LockWorkStationFunction>(
            reinterpret_cast<void*>(GetProcAddress(user32, "LockWorkStation")));
        create_mutex = reinterpret_cast<decltype(create_mutex)>(
            reinterpret_cast<void*>(GetProcAddress(kernel32, "CreateMutexW")));
        get_last_error = reinterpret_cast<decltype(get_last_error)>(
            reinterpret_cast<void*>(GetProcAddress(kernel32, "GetLastError")));
        release_mutex = reinterpret_cast<decltype(release_mutex)>(
            reinterpret_cast<void*>(GetProcAddress(kernel32, "ReleaseMutex")));
        return lock_work_station && create_mutex && get_last_error && release_mutex;
    }
};

class RegistryPasswordStore : public PasswordStore {
public:
    std::string load_password_hash() override { return _load_password_hash_from_registry(); }
    ErrorText save_password_hash(const std::string& hash_value) override {
        return write_password_hash_to_registry(hash_value);
    }
};

class Win32Launcher : public ProcessLauncher {
public:
    std::optional<std::string> start_detached(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments) override {
        return start_detached_process(program, arguments);
    }
};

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
    Bindings bindings;
    if (!bindings.bind()) return 1;

    unique_handle mutex(bindings.create_mutex(nullptr, TRUE, MUTEX_NAME));
    if (mutex && bindings.get_last_error() == ERROR_ALREADY_EXISTS_CODE) {
        // Another monitor runs; leave it undisturbed.
        bindings.release_mutex(mutex.get());
        return 0;
    }

    ui::init_common_controls();
    set_widget_look();

    ui::Window main_window;
    ui::WindowArgs args;
    args.title = to_wide(APP_NAME);
    args.client_size = {1, 1};
    main_window.create(args);  // never shown: it only owns the monitor's message boxes
    main_window.add_destroy_callback([&] {
        if (mutex) bindings.release_mutex(mutex.get());
        ui::post_quit(0);
    });

    StdoutConsole console;
    ui::UiTimers timers;
    timers.on_arm_failure = [&console](const std::string& error) {
        console.print_line("Timer could not be armed: " + error + ". Waiting for it on a thread instead.");
    };
    ui::UiTopLevelRelease releases;
    SystemClock clock;
    Win32Environment environment;
    Win32SystemActions actions(bindings.lock_work_station);
    OvixWin32Screen screen(main_window, timers);
    ui::UiBackgroundTasks tasks;
    RegistryPasswordStore passwords;
    Win32Launcher launcher;
    TickCountUptime uptime;
    OvixApp app(OvixServices{clock, timers, releases, console, environment, &actions, screen, tasks, passwords,
                             std::make_shared<BcryptCrypto>(), launcher, system_input_files(), system_history_storage(),
                             uptime},
                application_directory());
    // A close request ends the monitor as before; the history says so.
    main_window.on_close = [&app] {
        app.history().record_stop(StopReason::exit);
        return true;
    };
    const SessionEndWatch session_end(main_window.hwnd(), [&app] { app.history().record_stop(StopReason::exit); });

    // The holiday refresh: its prompt comes 300 ms after the start, its transfer runs on a thread
    // of its own and the rest on this loop.
    ui::UiBackgroundTasks holiday_transfers;
    DownloadProgressViews progress_views([&](const Window*) { return main_window.hwnd(); });
    HolidayDownloadSource holiday_source = holiday_download_source(console);
    OvixAppHolidayHost holiday_host(app);
    HolidayRefresh holiday_refresh(holiday_host, MONITOR_HOLIDAY_REFRESH, clock, screen,
                                   HolidayUpdateServices{timers, holiday_transfers, progress_views,
                                                         holiday_source.client, holiday_source.urls});
    holiday_refresh.schedule_prompt(MONITOR_HOLIDAY_PROMPT_DELAY_MS);
    return ui::run_message_loop();
}

}  // namespace
}  // namespace kairon

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return kairon::run_monitor(); }
