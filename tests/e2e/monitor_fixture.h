// A monitor under test: its own configuration folder (through LOCALAPPDATA), settings written
// as the manager writes them, and the real Ovix.exe started and ended around each test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "settings.h"

namespace e2e {

inline const std::wstring countdown_title = L"制限時間到達";

struct LocalClock {
    int hour;
    int minute;
    int second;
};

inline LocalClock local_clock() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wHour, now.wMinute, now.wSecond};
}

inline std::string hh_mm(int minutes_of_day) {
    minutes_of_day = ((minutes_of_day % 1440) + 1440) % 1440;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes_of_day / 60, minutes_of_day % 60);
    return text;
}

// A daily rule on every day, from the current minute for `minutes` minutes.
inline kairon::RuleRecord rule_from_now(int minutes) {
    const LocalClock now = local_clock();
    kairon::RuleRecord rule;
    rule.id = 1;
    rule.name = "テスト";
    const std::string start = hh_mm(now.hour * 60 + now.minute);
    const std::string end = hh_mm(now.hour * 60 + now.minute + minutes);
    rule.start_hour = start.substr(0, 2);
    rule.start_minute = start.substr(3, 2);
    rule.end_hour = end.substr(0, 2);
    rule.end_minute = end.substr(3, 2);
    rule.days.fill(true);
    return rule;
}

// The digits label of a countdown window: the one child text made of digits only.
inline std::optional<int> countdown_digits(HWND window) {
    for (const std::wstring& text : child_texts(window)) {
        if (!text.empty() && text.find_first_not_of(L"0123456789") == std::wstring::npos) return std::stoi(text);
    }
    return std::nullopt;
}

inline std::wstring screenshot_path(const std::wstring& name) { return env(L"KAIRON_SCREENS_DIR") + L"\\" + name; }

// Removes a folder that a test made, with everything in it. A program that has just been ended
// may hold one of its files for a moment longer.
inline void remove_folder(const std::filesystem::path& folder) {
    const bool removed = poll_until(
        [&] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            return !std::filesystem::exists(folder, ignored);
        },
        10s, 100ms);
    EXPECT_TRUE(removed) << "left behind: " << narrow(folder.wstring());
}

class MonitorTest : public ::testing::Test {
protected:
    MonitorTest() : app_data_(make_temp_dir(L"ovix-e2e-")) {}
    ~MonitorTest() override { remove_folder(app_data_); }

    std::filesystem::path config_dir() const { return app_data_ / L"Kairon"; }

    void write_settings(const std::vector<kairon::RuleRecord>& rules, std::int64_t countdown_seconds,
                        const std::string& action_type, const std::string& prefix = "") {
        kairon::SettingsRecord record;
        record.holiday_file = narrow((config_dir() / L"syukujitsu.csv").wstring());
        record.countdown_seconds = countdown_seconds;
        record.action_type = action_type;
        record.rules = rules;
        std::filesystem::create_directories(config_dir());
        write_file(config_dir() / L"Kairon.json", prefix + kairon::format_settings_file(record));
    }

    Process start_monitor(std::map<std::wstring, std::optional<std::wstring>> environment = {}) {
        environment[L"LOCALAPPDATA"] = app_data_.wstring();
        return Process::launch(env(L"OVIX_EXE"), {}, environment);
    }

    // The monitor is up once its hidden main window exists.
    static HWND wait_until_running(const Process& monitor) {
        return wait_for_window(L"KaironApp", 20s, monitor.pid(), nullptr, Visibility::any);
    }

    std::filesystem::path app_data_;
};

}  // namespace e2e
