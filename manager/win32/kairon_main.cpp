// Kairon.exe: the settings application.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kairon_app.h"
#include "kairon_screen.h"
#include "kairon_services.h"
#include "core/crypto.h"
#include "guard_manager_ports.h"
#include "core/guard_history_storage.h"
#include "os/win32/win32_guard_channel.h"
#include "os/win32/win32_https_client.h"
#include "os/win32/win32_ports.h"
#include "os/win32/system_library.h"
#include "os/win32/win32_system_actions.h"
#include "os/win32/win32_time_zone.h"
#include "os/win32/win32_util.h"
#include "ui/background_tasks.h"
#include "ui/message_loop.h"
#include "ui/theme.h"
#include "ui/ui_timers.h"
#include "ui/window.h"

namespace kairon {
namespace {

// The arguments after the program, in UTF-8.
std::vector<std::string> command_line_arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    const unique_local_memory<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!argv) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(to_utf8(argv.get()[i]));
    return arguments;
}

// The look of the native Windows theme, with the manager's fonts and inner margins.
void set_widget_look() {
    ui::Theme& theme = ui::theme();
    const ui::FontSpec font{L"Meiryo UI", 11, false};
    theme.label.font = font;
    theme.label.padding = ui::Insets::all(3);
    theme.button.font = font;
    theme.button.padding = ui::Insets::all(5);
    theme.check_box.font = font;
    theme.check_box.padding = ui::Insets::all(3);
    theme.radio_button.font = font;
    theme.radio_button.padding = ui::Insets::all(3);
    theme.entry.font = font;
    theme.tab.font = ui::FontSpec{L"Meiryo UI", 11, true};
}

LockWorkStationFunction bind_lock_work_station(Console& console) {
    const auto lock = system_function<LockWorkStationFunction>(L"user32.dll", "LockWorkStation");
    if (!lock) console.print_line("WARNING: LockWorkStation API not available.");
    return lock;
}

int run_manager() {
    // Before anything else can load a DLL by name.
    harden_dll_search();
    StdoutConsole console;
    const LockWorkStationFunction lock = bind_lock_work_station(console);

    unique_handle mutex(CreateMutexW(nullptr, TRUE, MANAGER_MUTEX_NAME));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        console.print_line("Another instance is already running. Exiting.");
        return 0;
    }

    ui::init_common_controls();
    set_widget_look();
    ui::set_return_presses_focused_button(true);

    ui::Window main_window;
    ui::WindowArgs args;
    args.title = L"Kairon（Ver " + to_wide(APP_VERSION) + L"）";
    args.client_size = {1020, 720};
    args.resizable = true;
    args.min_client_size = {960, 650};
    args.max_client_size = {1600, 1000};
    main_window.create(args);  // shown once its content is built, after the password gate
    main_window.on_destroy = [] { ui::post_quit(0); };

    ui::UiTimers timers;
    timers.on_arm_failure = [&console](const std::string& error) {
        console.print_line("Timer could not be armed: " + error + ". Waiting for it on a thread instead.");
    };
    SystemClock clock;
    ProgramEnvironment environment;
    Win32SystemActions actions(lock);
    KaironWin32Screen screen(main_window, timers);
    auto crypto = std::make_shared<SystemCrypto>();
    Win32Launcher own_launcher;
    // In protected mode the guard keeps the monitors: where the manager would start one it tells
    // the guard that it is done.
    const std::optional<std::filesystem::path> guard_program = installed_guard();
    std::shared_ptr<GuardChannel> guard = guard_program ? std::make_shared<Win32GuardChannel>(*guard_program) : nullptr;
    GuardMonitorResume guard_resume(guard);
    ProcessLauncher& launcher = guard ? static_cast<ProcessLauncher&>(guard_resume) : own_launcher;
    RegistryPasswordStore own_passwords;
    GuardPasswordStore guard_passwords(guard);
    PasswordStore& passwords = guard ? static_cast<PasswordStore&>(guard_passwords) : own_passwords;
    GuardHistoryStorage guard_history(guard_record_requests(guard));
    Win32AutostartRegistry autostart;
    Win32Keyboard keyboard;
    SystemRandom random(*crypto);
    ui::UiBackgroundTasks background;
    ui::UiTopLevelRelease releases;
    HolidayDownloadSource holiday_source = holiday_download_source(console);

    HistoryStorage& history_storage = guard ? static_cast<HistoryStorage&>(guard_history) : system_history_storage();
    // In protected mode the guard starts the monitors: no Run value of the user's.
    const KaironServices services{clock, timers, console, environment, screen, passwords, crypto, launcher,
                                  guard ? nullptr : &autostart,
                                  keyboard, random, system_file_replacement_steps(), &actions, background, releases,
                                  holiday_source.client, holiday_source.urls, SURVEY_URL, history_storage, guard,
                                  time_zone_in_force};
    KaironApp app(services, application_directory(), command_line_arguments());
    screen.attach(app);
    // The views leave the application's slots before the application goes.
    const struct Detach {
        KaironWin32Screen& screen;
        ~Detach() { screen.detach(); }
    } detach{screen};
    main_window.on_close = [&app] {
        app.on_closing();
        return false;  // the application destroys the window itself when it agrees
    };
    app.start_app_sequence();
    if (!main_window.hwnd()) return 0;
    ui::run_message_loop();
    return 0;
}

}  // namespace
}  // namespace kairon

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return kairon::run_manager(); }
