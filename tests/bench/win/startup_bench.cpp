// How long the manager takes, under Wine on this machine, with 100 rules in its settings file: from
// its start to its main window shown and idle, one save with its rebuild, the rules tab's first
// showing, and selecting, adding, deleting and moving a rule; each beside the start of a bare
// Win32 program that shows one window, measured in the same run. Then the history tab's first
// showing with 10,000 events in the history; how long the monitor takes from its start to the
// countdown of a rule in force; and the private memory of the monitor (its rules not in force)
// and of the manager (its main window shown), each idle for 20 seconds beside a bare hidden
// window, all three at once.
//
//   kairon_win_bench.exe [repeats]      (KAIRON_EXE and OVIX_EXE name the programs)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "rule_list_driver.h"
#include "history_event.h"
#include "history_view.h"
#include "process_memory.h"
#include "settings.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Process;

std::filesystem::path program_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
}

// Shown, and its thread has handled everything posted to it so far.
bool shown_and_idle(HWND window) {
    DWORD_PTR ignored = 0;
    return window && IsWindowVisible(window) &&
           SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored) != 0;
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A press of the button as the program handles it, until the program waits for input again
// with its windows drawn: the time the person waits for the answer.
double press_and_wait(HWND button, HANDLE process) {
    const auto start = Clock::now();
    SendMessageW(button, BM_CLICK, 0, 0);
    WaitForInputIdle(process, 10000);
    return milliseconds_since(start);
}

// A click of the mouse on the rule list at `point`, handled by the program as it comes, until the
// program waits for input again with its windows drawn.
double click_and_wait(HWND list, POINT point, HANDLE process) {
    const auto start = Clock::now();
    const LPARAM position = MAKELPARAM(point.x, point.y);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, position);
    SendMessageW(list, WM_LBUTTONUP, 0, position);
    WaitForInputIdle(process, 10000);
    return milliseconds_since(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Started {
    double milliseconds;
    Process process;
};

// Starts the program and waits until its window with that title is shown and idle.
Started start_until_shown(const std::wstring& exe, const std::wstring& title,
                          const std::map<std::wstring, std::optional<std::wstring>>& environment = {}) {
    const auto start = Clock::now();
    Process process = Process::launch(exe, {}, environment);
    e2e::poll_until([&] { return shown_and_idle(e2e::find_window(title, process.pid())); }, 60s, 1ms);
    return {milliseconds_since(start), std::move(process)};
}

std::string hundred_rules_file(bool active) {
    kairon::SettingsRecord record;
    record.holiday_file = "C:\\none.csv";
    for (int i = 0; i < 100; ++i) {
        kairon::RuleRecord rule;
        rule.id = i + 1;
        rule.name = "ルール " + std::to_string(i + 1);
        rule.active = active;
        rule.start_hour = std::to_string(i % 24);
        rule.start_minute = std::to_string(i % 60);
        rule.end_hour = std::to_string((i + 3) % 24);
        rule.days.fill(i % 2 == 0);
        record.rules.push_back(rule);
    }
    return kairon::format_settings_file(record);
}

// 10,000 events of every kind a day brings, a minute apart, the newest a minute ago; and the text
// of the newest one's row in the tab.
std::pair<std::string, std::wstring> ten_thousand_events() {
    using namespace kairon::history;
    const kairon::HistoryEvent kinds[] = {MonitorStarted{},
                                          CountdownStarted{21 * 60, 23 * 60, 60},
                                          PasswordRefused{kairon::PasswordPlace::extend},
                                          Extended{30},
                                          kairon::history::ActionTaken{kairon::HistoryAction::lock, true, ""},
                                          MonitorStopped{kairon::StopReason::unlock}};
    SYSTEMTIME local{};
    GetLocalTime(&local);
    const kairon::LocalDateTime now = kairon::LocalDateTime::from_parts(
        kairon::Date{local.wYear, local.wMonth, local.wDay}, local.wHour, local.wMinute, local.wSecond);
    std::string bytes;
    std::string newest;
    for (int index = 0; index < 10'000; ++index) {
        const kairon::HistoryTime time{now.plus_minutes(index - 10'000), 9 * 60};
        const kairon::HistoryEvent& event = kinds[index % std::size(kinds)];
        bytes += kairon::format_history_line(time, event);
        newest = kairon::history_clock_text(time) + " " + kairon::history_event_text(event);
    }
    return {bytes, e2e::widen(newest)};
}

// The history tab's first showing: from the tab's selection until its newest row is there and
// the program is idle again, with the history read and the list filled.
std::vector<double> history_tab_first_showings(const std::wstring& kairon, int repeats) {
    const std::filesystem::path app_data = e2e::make_temp_dir(L"kairon-bench-history-");
    std::filesystem::create_directories(app_data / L"Kairon");
    const std::pair<std::string, std::wstring> history = ten_thousand_events();
    const std::wstring& newest_row = history.second;
    e2e::write_file(app_data / L"Kairon" / L"history.jsonl", history.first);
    const std::map<std::wstring, std::optional<std::wstring>> environment{{L"LOCALAPPDATA", app_data.wstring()}};
    std::vector<double> showings;
    for (int run = 0; run < repeats; ++run) {
        Started started = start_until_shown(kairon, L"Kairon（Ver 1.4）", environment);
        const HWND main_window = e2e::find_window(L"Kairon（Ver 1.4）", started.process.pid());
        const HWND tabs = e2e::find_child_by_class(main_window, L"SysTabControl32");
        const auto start = Clock::now();
        e2e::select_tab(tabs, 3);
        e2e::poll_until(
            [&] { return e2e::find_child_by_text(main_window, newest_row) != nullptr && shown_and_idle(main_window); }, 60s,
            1ms);
        showings.push_back(milliseconds_since(start));
        started.process.terminate();
    }
    std::error_code ignored;
    std::filesystem::remove_all(app_data, ignored);
    return showings;
}

// One rule on every day, from `from_now` minutes after the current minute for an hour.
std::string one_rule_file(int from_now) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    const auto two_digits = [](int minutes_of_day, bool hours) {
        const int value = (minutes_of_day % 1440 + 1440) % 1440;
        char text[4];
        std::snprintf(text, sizeof text, "%02d", hours ? value / 60 : value % 60);
        return std::string(text);
    };
    const int start = now.wHour * 60 + now.wMinute + from_now;
    kairon::SettingsRecord record;
    record.holiday_file = "C:\\none.csv";
    record.countdown_seconds = 600;
    kairon::RuleRecord rule;
    rule.id = 1;
    rule.name = "ルール 1";
    rule.start_hour = two_digits(start, true);
    rule.start_minute = two_digits(start, false);
    rule.end_hour = two_digits(start + 60, true);
    rule.end_minute = two_digits(start + 60, false);
    rule.days.fill(true);
    record.rules.push_back(rule);
    return kairon::format_settings_file(record);
}

std::map<std::wstring, std::optional<std::wstring>> settings_folder(const std::filesystem::path& app_data,
                                                                   const std::string& settings) {
    std::filesystem::create_directories(app_data / L"Kairon");
    e2e::write_file(app_data / L"Kairon" / L"Kairon.json", settings);
    return {{L"LOCALAPPDATA", app_data.wstring()}};
}

struct IdleMemory {
    std::vector<double> floor, monitor, manager;
};

// The three programs at once, each measured after 20 seconds of waiting for input.
void measure_idle_memory(IdleMemory& memory, const std::wstring& bare, const std::wstring& ovix,
                         const std::wstring& kairon,
                         const std::map<std::wstring, std::optional<std::wstring>>& monitor_environment,
                         const std::map<std::wstring, std::optional<std::wstring>>& manager_environment) {
    Process window_only = Process::launch(bare, {L"hidden"});
    Process monitor = Process::launch(ovix, {}, monitor_environment);
    Started manager = start_until_shown(kairon, L"Kairon（Ver 1.4）", manager_environment);
    e2e::wait_for_window(L"bare window", 60s, window_only.pid(), nullptr, e2e::Visibility::any);
    e2e::wait_for_window(L"KaironApp", 60s, monitor.pid(), nullptr, e2e::Visibility::any);
    Sleep(20000);
    const auto record = [](std::vector<double>& figures, const wchar_t* exe_name) {
        const std::optional<bench::ProcessMemory> measured = bench::wine_process_memory(exe_name);
        if (measured) figures.push_back(measured->private_mb);
        else std::printf("the Linux process of %ls was not found\n", exe_name);
    };
    record(memory.floor, L"bench_bare_window.exe");
    record(memory.monitor, L"Ovix.exe");
    record(memory.manager, L"Kairon.exe");
    manager.process.terminate();
    monitor.terminate();
    window_only.terminate();
}

// A rule that comes into force only in two hours for the monitor; the manager's settings as given.
IdleMemory idle_memory_runs(int repeats, const std::wstring& bare, const std::wstring& ovix, const std::wstring& kairon,
                            const std::map<std::wstring, std::optional<std::wstring>>& manager_environment) {
    const std::filesystem::path idle_data = e2e::make_temp_dir(L"ovix-bench-");
    const auto monitor_environment = settings_folder(idle_data, one_rule_file(120));
    IdleMemory memory;
    for (int run = 0; run < repeats; ++run)
        measure_idle_memory(memory, bare, ovix, kairon, monitor_environment, manager_environment);
    std::error_code ignored;
    std::filesystem::remove_all(idle_data, ignored);
    return memory;
}

// A rule in force from the current minute: the countdown opens as the monitor starts.
std::vector<double> countdown_showings(const std::wstring& ovix, int repeats) {
    const std::filesystem::path counting_data = e2e::make_temp_dir(L"ovix-bench-");
    const auto environment = settings_folder(counting_data, one_rule_file(0));
    std::vector<double> showings;
    for (int run = 0; run < repeats; ++run) {
        Started counting = start_until_shown(ovix, L"制限時間到達", environment);
        showings.push_back(counting.milliseconds);
        counting.process.terminate();
    }
    std::error_code ignored;
    std::filesystem::remove_all(counting_data, ignored);
    return showings;
}

void print_memory(const char* measure, const std::vector<double>& figures, double floor_mb) {
    if (figures.empty()) return;
    std::printf("%-44s %10.1f %+8.1f\n", measure, median(figures), median(figures) - floor_mb);
}

void print_idle_memory(const IdleMemory& memory) {
    if (memory.floor.empty()) return;
    const double floor_mb = median(memory.floor);
    std::printf("\n%-44s %10s %8s\n", "private memory, idle 20 s (median of runs)", "MB", "- floor");
    print_memory("bare hidden Win32 window (floor)", memory.floor, floor_mb);
    print_memory("Ovix.exe, rules not in force", memory.monitor, floor_mb);
    print_memory("Kairon.exe, 100 rules, main window shown", memory.manager, floor_mb);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int repeats = argc > 1 ? std::max(1, _wtoi(argv[1])) : 7;
    const std::filesystem::path folder = program_folder();
    const std::wstring bare = (folder / L"bench_bare_window.exe").wstring();
    const std::wstring kairon = e2e::env(L"KAIRON_EXE");
    const std::wstring ovix = e2e::env(L"OVIX_EXE");
    const std::filesystem::path app_data = e2e::make_temp_dir(L"kairon-bench-");
    std::filesystem::create_directories(app_data / L"Kairon");
    // Rules that are all off: the save then ends in its information box, with no monitor to start.
    e2e::write_file(app_data / L"Kairon" / L"Kairon.json", hundred_rules_file(false));
    const std::map<std::wstring, std::optional<std::wstring>> environment{{L"LOCALAPPDATA", app_data.wstring()}};

    std::vector<double> floor, startup, save, rules_tab, select, add, remove, move;
    for (int run = 0; run < repeats; ++run) {
        Started window_only = start_until_shown(bare, L"bare window");
        floor.push_back(window_only.milliseconds);
        window_only.process.terminate();

        Started started = start_until_shown(kairon, L"Kairon（Ver 1.4）", environment);
        startup.push_back(started.milliseconds);
        Process& manager = started.process;
        const HWND main_window = e2e::find_window(L"Kairon（Ver 1.4）", manager.pid());
        const HWND save_button = e2e::find_child_by_text(main_window, L"保存して監視を開始");
        const auto start = Clock::now();
        e2e::click(save_button);
        const HWND box = e2e::wait_for_message_box(L"設定を保存しました", 60s, manager.pid());
        save.push_back(milliseconds_since(start));
        if (box) e2e::press_message_box_button(box, IDOK);
        e2e::poll_until([&] { return shown_and_idle(main_window) && !e2e::find_window(L"設定を保存しました", manager.pid()); }, 10s, 1ms);

        const HWND tabs = e2e::find_child_by_class(main_window, L"SysTabControl32");
        const e2e::RuleListWindow list(main_window);
        const auto shown = Clock::now();
        e2e::select_tab(tabs, 1);
        e2e::poll_until([&] { return list.live().has_value() && shown_and_idle(main_window); }, 60s, 1ms);
        rules_tab.push_back(milliseconds_since(shown));

        // Selecting and deleting each on a drawn row, where the real row is not.
        const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, manager.pid());
        auto row = list.live();
        if (!row) break;
        select.push_back(click_and_wait(list.window(), list.point_on(*row, row->radio, 5 + run % 2 * 4), process));
        row = list.live();
        select.push_back(click_and_wait(list.window(), list.point_on(*row, row->radio, 9 - run % 2 * 4), process));
        move.push_back(press_and_wait(e2e::find_child_by_text(main_window, L"上へ"), process));
        add.push_back(press_and_wait(e2e::find_child_by_text(main_window, L"+ ルールを追加"), process));
        // The list is at its end now, with the added 101st rule.
        row = list.live();
        remove.push_back(click_and_wait(list.window(), list.point_on(*row, row->remove, 101 - 3), process));
        CloseHandle(process);
        manager.terminate();
    }

    const std::vector<double> countdown = countdown_showings(ovix, repeats);
    const IdleMemory memory = idle_memory_runs(repeats, bare, ovix, kairon, environment);
    std::error_code ignored;
    std::filesystem::remove_all(app_data, ignored);
    const std::vector<double> history_tab = history_tab_first_showings(kairon, repeats);

    const double floor_ms = median(floor);
    std::printf("%-44s %10s %8s\n", "measure (median of runs)", "ms", "x floor");
    std::printf("%-44s %10.1f %8.2f\n", "bare Win32 window shown (floor)", floor_ms, 1.0);
    std::printf("%-44s %10.1f %8.2f\n", "Kairon.exe start, 100 rules, window shown", median(startup),
                median(startup) / floor_ms);
    std::printf("%-44s %10.1f %8.2f\n", "save with rebuild, 100 rules", median(save), median(save) / floor_ms);
    std::printf("%-44s %10.1f %8.2f\n", "rules tab shown the first time, 100 rules", median(rules_tab),
                median(rules_tab) / floor_ms);
    std::printf("%-44s %10.1f %8.2f\n", "select a rule", median(select), median(select) / floor_ms);
    std::printf("%-44s %10.1f %8.2f\n", "add a rule", median(add), median(add) / floor_ms);
    std::printf("%-44s %10.1f %8.2f\n", "delete a rule", median(remove), median(remove) / floor_ms);
    std::printf("%-44s %10.1f %8.2f\n", "move a rule up", median(move), median(move) / floor_ms);
    std::printf("%-44s %10.1f %8.2f\n", "history tab shown first, 10,000 events", median(history_tab),
                median(history_tab) / floor_ms);
    std::printf("%-44s %10.1f %8.2f\n", "Ovix.exe start, countdown shown", median(countdown),
                median(countdown) / floor_ms);
    print_idle_memory(memory);
    std::printf("runs: %d\n", repeats);
    return 0;
}
