// What the manager reaches of the system: the screen, as the small interfaces that start-up and
// each of its collaborators ask of it, and the services that the program gives the application.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth_dialog.h"
#include "autostart.h"
#include "change_tracking.h"
#include "countdown.h"
#include "crypto.h"
#include "file_io.h"
#include "guard_channel.h"
#include "history_file.h"
#include "history_tab.h"
#include "holiday_download.h"
#include "holiday_tab.h"
#include "password_change.h"
#include "password_store.h"
#include "ports.h"
#include "process_launcher.h"
#include "rule_list_editor.h"
#include "system_actions.h"
#include "test_countdown.h"
#include "ui_ports.h"

namespace kairon {

// The address of the anonymous survey form that the version tab opens, set by the build
// (KAIRON_SURVEY_URL); a build without one shows the button disabled.
inline constexpr const char* SURVEY_URL = KAIRON_SURVEY_URL_TEXT;

// What start-up, save and close ask of the main window.
class MainWindowScreen {
public:
    virtual ~MainWindowScreen() = default;
    // Builds the whole content of the main window anew from the application's state, with the
    // tab of that index in front, at 1020 × 720, and shows the window.
    virtual void create_main_gui(std::size_t selected_tab_index) = 0;
    // The index of the tab in front; 0 while there are no tabs.
    virtual std::size_t selected_tab_index() const = 0;
    // Destroys the main window, which ends the event loop and the manager.
    virtual void destroy_main_window() = 0;
    // False once the main window is gone, whoever closed it (a close request may come while a
    // start-up box or the password prompt runs its own loop).
    virtual bool main_window_exists() const = 0;
    // Opens the address in the default web browser; a failure is not reported.
    virtual void open_web_address(const std::string& url) = 0;
};

// Everything the manager shows: the main window with what each collaborator asks of it.
class KaironScreen : public MessageBoxes,
                     public AuthDialogs,
                     public CountdownScreen,
                     public DownloadProgressScreen,
                     public MainWindowScreen,
                     public PasswordChangeScreen,
                     public TestCountdownScreen {};

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Whether the Control key is down at this moment; nothing when that cannot be read.
    virtual std::optional<bool> is_control_key_down() = 0;
};

class Random {
public:
    virtual ~Random() = default;
    // A number from 0 to count − 1, each equally likely.
    virtual std::size_t below(std::size_t count) = 0;
};

struct KaironServices {
    Clock& clock;
    Timers& timers;
    Console& console;
    const Environment& environment;
    KaironScreen& screen;
    PasswordStore& password_store;
    std::shared_ptr<Crypto> crypto;  // shared with background work that may outlive a dialog
    ProcessLauncher& launcher;
    AutostartRegistry* autostart;  // null on a platform without a registry
    Keyboard& keyboard;
    Random& random;
    FileReplacementSteps& file_steps;
    SystemActions* system_actions;  // null on a platform other than Windows
    BackgroundTasks& background;
    TopLevelRelease& releases;
    // The holiday download: the client and the addresses to try.
    std::shared_ptr<HttpsClient> https_client;
    std::vector<std::string> holiday_csv_urls;
    // The survey form's address; empty when there is none.
    std::string survey_url = SURVEY_URL;
    // The activity history's files.
    HistoryStorage& history_storage = system_history_storage();
    // The guard's channel in protected mode; none in the per-user installation.
    std::shared_ptr<GuardChannel> guard = nullptr;
    // The key name of the PC's time zone, which a save in protected mode names as the rules' zone.
    std::function<std::string()> time_zone_in_force = {};
};

}  // namespace kairon
