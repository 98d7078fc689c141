// KaironGuard.exe, the service of the protected mode: no window, no network. It keeps the
// restricted accounts' monitors running and records what it sees in the data folder's history.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "clock_watch.h"
#include "guard_install.h"
#include "guard_requests.h"
#include "guard_rules.h"
#include "session_countdowns.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "history_file.h"
#include "password_limits.h"
#include "paths.h"
#include "monitor_supervisor.h"
#include "protection.h"
#include "os/win32/system_library.h"
#include "os/win32/win32_ports.h"
#include "os/win32/win32_registry.h"
#include "os/win32/win32_time_zone.h"
#include "os/win32/win32_util.h"
#include "win32_guard_system.h"
#include "win32_pipe_server.h"

namespace kairon {
namespace {


// What the service control handler hands to the loop.
struct ServiceState {
    SERVICE_STATUS_HANDLE status_handle = nullptr;
    SERVICE_STATUS status{};
    unique_handle stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    unique_handle sessions_changed{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

ServiceState& service() {
    static ServiceState state;
    return state;
}

void report_status(DWORD state) {
    ServiceState& current = service();
    current.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    current.status.dwCurrentState = state;
    current.status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE : 0;
    current.status.dwWin32ExitCode = NO_ERROR;
    current.status.dwWaitHint = state == SERVICE_RUNNING ? 0 : 3000;
    ::SetServiceStatus(current.status_handle, &current.status);
}

DWORD WINAPI control_handler(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            report_status(SERVICE_STOP_PENDING);
            ::SetEvent(service().stop.get());
            return NO_ERROR;
        case SERVICE_CONTROL_SESSIONCHANGE:
            ::SetEvent(service().sessions_changed.get());
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

std::set<std::string> restricted_accounts() { return split_sids(to_utf8(guard_text(L"Accounts").value_or(L""))); }

// The folder for all users that the setup made with its access list, as the setup recorded it
// where only SYSTEM and Administrators may write.
std::filesystem::path data_folder() { return protected_data_folder().value_or(L"C:\\ProgramData\\Kairon"); }

// A service has no console: its diagnostic lines go to guard.log in the data folder, which starts
// anew as guard.1.log before it would pass GUARD_LOG_BYTES.
class GuardLog : public Console {
public:
    explicit GuardLog(const std::filesystem::path& folder) : path_(folder / L"guard.log"), older_(folder / L"guard.1.log") {}
    void print_line(std::string_view line) override {
        HistoryStorage& storage = system_history_storage();
        const Expected<FileTail> end = storage.read_tail(path_, 1);
        if (end && end->size + line.size() > GUARD_LOG_BYTES) storage.rename_replacing(path_, older_);
        storage.append(path_, std::string(line) + "\r\n");
    }

private:
    static constexpr std::uint64_t GUARD_LOG_BYTES = 256 * 1024;
    std::filesystem::path path_;
    std::filesystem::path older_;
};

class HistoryMonitorEvents : public MonitorEvents {
public:
    explicit HistoryMonitorEvents(HistoryWriter& history) : history_(history) {}
    void monitor_ended(SessionId, MonitorEnd how) override { history_.append(history::MonitorEnded{how}); }

private:
    HistoryWriter& history_;
};

// The files and the password that the managers save through the guard: the settings and the
// holiday file replaced whole in the data folder, the password in the guard's key.
class DataFolderStore : public GuardStore {
public:
    DataFolderStore(std::filesystem::path folder, HistoryWriter& history) : folder_(std::move(folder)), history_(history) {}
    ErrorText write_settings(std::string_view text) override { return replace_file_atomically(folder_ / L"Kairon.json", text); }
    ErrorText write_password_hash(const std::string& hash) override { return set_guard_text(L"PasswordHash", to_wide(hash)); }
    ErrorText clear_history() override { return history_.clear(); }
    ErrorText write_holidays(std::string_view bytes) override {
        return replace_file_atomically(folder_ / path_from_utf8(DEFAULT_CSV_PATH_FILENAME), bytes);
    }

private:
    std::filesystem::path folder_;
    HistoryWriter& history_;
};

// A request that kept the guard this long kept it from hearing its monitors.
constexpr double GUARD_SLOW_REQUEST_SECONDS = 0.5;

// The limit on guesses in guard.state, so that the guard's own restart loses nothing within a boot.
PasswordLimits read_limits(const std::filesystem::path& file, double boot) {
    const Expected<std::string> kept = read_file_bytes(file);
    return kept ? PasswordLimits::from_text(*kept, boot) : PasswordLimits{};
}

void keep_limits(const std::filesystem::path& file, const PasswordLimits& limits, double boot, Console& console) {
    if (const ErrorText error = replace_file_atomically(file, limits.to_text(boot))) {
        console.print_line("Cannot keep the guard's state: " + *error);
    }
}

// Windows started in Safe Mode (its option value exists only then).
bool in_safe_mode() {
    DWORD option = 0;
    DWORD size = sizeof option;
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Option", L"OptionValue",
                          RRF_RT_REG_DWORD, nullptr, &option, &size) == ERROR_SUCCESS;
}

// A look at the clock and the zone when one is due; what was seen is kept for the next start.
void watch_clock(ClockWatch& watch, const std::filesystem::path& file, const Clock& clock, const GuardSystem& system,
                 Console& console) {
    const double ticks = system.seconds();
    if (!watch.due(ticks)) return;
    if (!watch.look(ClockReading{clock.unix_seconds(), ticks, time_zone_in_force()})) return;
    if (const ErrorText error = replace_file_atomically(file, watch.state_text())) {
        console.print_line("Cannot keep what the guard saw of the clock: " + *error);
    }
}

// The rules' zone, looked up again when the settings' zone or the one last seen changed; one line
// when it is not the settings' own.
class RulesZone {
public:
    explicit RulesZone(const Clock& clock) : clock_(clock, TimeZone{}) {}
    const Clock& clock() const { return clock_; }
    void follow(const std::string& saved, const std::string& last_seen, Console& console) {
        if (looked_up_ && saved == saved_ && last_seen == last_seen_) return;
        looked_up_ = true;
        saved_ = saved;
        last_seen_ = last_seen;
        std::string why;
        const std::optional<TimeZone> zone = rules_zone(saved, last_seen, time_zone_in_force(), system_time_zone, why);
        const std::string name = zone ? zone->key : std::string("UTC");
        if (!why.empty()) console.print_line("The rules are read in " + name + ": " + why);
        clock_.set_zone(zone.value_or(TimeZone{"UTC", {}, {}}));
    }

private:
    ZonedClock clock_;
    bool looked_up_ = false;
    std::string saved_;
    std::string last_seen_;
};

// One request on the channel; one that kept the guard long kept it from hearing its monitors.
void serve_request(GuardPipeServer& channel, std::size_t instance, MonitorSupervisor& supervisor, const GuardSystem& system,
                   Console& console) {
    const double began = system.seconds();
    channel.serve(instance);
    if (const double took = system.seconds() - began; took > GUARD_SLOW_REQUEST_SECONDS) {
        console.print_line("A request kept the guard busy for " + std::to_string(static_cast<int>(took * 1000)) + " ms");
        supervisor.heard_no_one_until(system.seconds());
    }
}

// What the loop waits on: its stop, a change of the sessions, the channel's instances, and the
// ends of the monitors (as many as one wait can take).
struct WaitList {
    std::vector<HANDLE> handles;
    std::size_t first_monitor = 0;
    std::vector<ProcessId> monitors;
};

WaitList wait_list(const ServiceState& state, const GuardPipeServer& channel, const Win32GuardSystem& system,
                   const std::vector<ProcessId>& monitors) {
    WaitList list;
    list.handles = {state.stop.get(), state.sessions_changed.get()};
    const std::vector<HANDLE> channel_events = channel.events();
    list.handles.insert(list.handles.end(), channel_events.begin(), channel_events.end());
    list.first_monitor = list.handles.size();
    for (const ProcessId monitor : monitors) {
        const HANDLE handle = system.process_handle(monitor);
        if (!handle || list.handles.size() >= MAXIMUM_WAIT_OBJECTS) continue;
        list.handles.push_back(handle);
        list.monitors.push_back(monitor);
    }
    return list;
}

// The loop: a beat at most once a second; the end of a monitor and a request on the channel at
// once.
void run_guard() {
    const std::filesystem::path folder = data_folder();
    GuardLog console(folder);
    SystemClock clock;
    HistoryWriter history(folder, clock, console);
    const auto record = [&history](const HistoryEvent& event) { history.append(event); };
    record(history::GuardStarted{});
    if (in_safe_mode()) record(history::SafeModeStart{});
    HistoryMonitorEvents events(history);
    Win32GuardSystem system(application_directory() / L"Ovix.exe");
    MonitorSupervisor supervisor(restricted_accounts(), system, events, console);
    SystemCrypto crypto;
    const std::filesystem::path state_file = folder / L"guard.state";
    const double boot = clock.unix_seconds() - system.seconds();
    const std::filesystem::path clock_file = folder / L"guard.clock";
    const Expected<std::string> clock_seen = read_file_bytes(clock_file);
    ClockWatch clock_watch(clock_seen ? *clock_seen : std::string(), record);
    PasswordLimits limits = read_limits(state_file, boot);
    GuardRules rules(folder, system_input_files(), console);
    // The rules are read in the zone they were saved in: a change of the PC's zone moves none.
    RulesZone rules_zone(clock);
    SessionCountdowns countdowns(system, rules_zone.clock(), console, record);
    DataFolderStore store(folder, history);
    GuardRequests requests(
        supervisor, countdowns, system, console,
        GuardPasswordServices{to_utf8(guard_text(L"PasswordHash").value_or(L"")), crypto, limits,
                              [&] { keep_limits(state_file, limits, boot, console); }, record},
        store, [](const std::string& key) { return system_time_zone(key).has_value(); });
    GuardPipeServer channel([&](const GuardClient& client, std::string_view line) { return requests.answer(client, line); },
                            console);
    ServiceState& state = service();
    for (;;) {
        supervisor.tick();
        watch_clock(clock_watch, clock_file, clock, system, console);
        rules.refresh();
        rules_zone.follow(rules.time_zone(), clock_watch.zone(), console);
        countdowns.tick(supervisor.active_sessions(), rules);
        channel.expire();
        const std::vector<ProcessId> monitors = supervisor.monitors();
        system.keep_only(supervisor.held());
        const WaitList list = wait_list(state, channel, system, monitors);
        const double wait = std::min({supervisor.seconds_until_due(), channel.seconds_until_due(), countdowns.seconds_until_due(),
                                      clock_watch.seconds_until_due(system.seconds())});
        const DWORD signalled =
            ::WaitForMultipleObjects(static_cast<DWORD>(list.handles.size()), list.handles.data(), FALSE,
                                     static_cast<DWORD>(wait * 1000.0 + 0.5));
        if (signalled == WAIT_FAILED) {
            ::Sleep(1000);
            continue;
        }
        const std::size_t index = signalled - WAIT_OBJECT_0;
        if (index == 0) break;
        if (index == 1) supervisor.sessions_changed();
        if (index >= 2 && index < list.first_monitor) serve_request(channel, index - 2, supervisor, system, console);
        if (index >= list.first_monitor && index < list.handles.size()) supervisor.process_ended(list.monitors[index - list.first_monitor]);
    }
    history.append(history::GuardStopped{});
}

void WINAPI service_main(DWORD, wchar_t**) {
    ServiceState& state = service();
    state.status_handle = ::RegisterServiceCtrlHandlerExW(GUARD_SERVICE_NAME, &control_handler, nullptr);
    if (!state.status_handle) return;
    report_status(SERVICE_START_PENDING);
    report_status(SERVICE_RUNNING);
    run_guard();
    report_status(SERVICE_STOPPED);
}

int run_service() {
    harden_dll_search();
    std::vector<std::string> arguments;
    for (int i = 1; i < __argc; ++i) arguments.push_back(to_utf8(__wargv[i]));
    if (const std::optional<int> status = run_setup_request(arguments)) return *status;
    wchar_t name[] = L"KaironGuard";
    const SERVICE_TABLE_ENTRYW table[] = {{name, &service_main}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherW(table)) {
        StdoutConsole().print_line("KaironGuard.exe runs only as the Windows service KaironGuard: " +
                                   windows_error_text(::GetLastError()));
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace kairon

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return kairon::run_service(); }
