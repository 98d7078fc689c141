// How long the manager takes, under Wine on this machine, from its start to its main window shown
// and idle with 100 rules in its settings file, and for one save with its rebuild; each beside the
// start of a bare Win32 program that shows one window, measured in the same run.
//
//   kairon_win_bench.exe [repeats]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver.h"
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int repeats = argc > 1 ? std::max(1, _wtoi(argv[1])) : 7;
    const std::filesystem::path folder = program_folder();
    const std::wstring bare = (folder / L"bench_bare_window.exe").wstring();
    const std::wstring kairon = e2e::env(L"KAIRON_EXE");
    const std::filesystem::path app_data = e2e::make_temp_dir(L"kairon-bench-");
    std::filesystem::create_directories(app_data / L"Kairon");
    // Rules that are all off: the save then ends in its information box, with no monitor to start.
    e2e::write_file(app_data / L"Kairon" / L"Kairon.json", hundred_rules_file(false));
    const std::map<std::wstring, std::optional<std::wstring>> environment{{L"LOCALAPPDATA", app_data.wstring()}};

    std::vector<double> floor, startup, save;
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
        manager.terminate();
    }
    std::error_code ignored;
    std::filesystem::remove_all(app_data, ignored);

    const double floor_ms = median(floor);
    std::printf("%-44s %10s %8s\n", "measure (median of runs)", "ms", "x floor");
    std::printf("%-44s %10.1f %8.2f\n", "bare Win32 window shown (floor)", floor_ms, 1.0);
    std::printf("%-44s %10.1f %8.2f\n", "Kairon.exe start, 100 rules, window shown", median(startup),
                median(startup) / floor_ms);
    std::printf("%-44s %10.1f %8.2f\n", "save with rebuild, 100 rules", median(save), median(save) / floor_ms);
    std::printf("runs: %d\n", repeats);
    return 0;
}
