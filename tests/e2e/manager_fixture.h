// A manager under test: Kairon.exe copied into a folder of its own beside a recorder that stands
// in for Ovix.exe, its own configuration folder (through LOCALAPPDATA), and the registry values
// it touches put back afterwards.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "driver.h"
#include "registry_fixture.h"

namespace e2e {

inline const std::wstring manager_title = L"Kairon（Ver 1.4）";

inline std::wstring screenshot_file(const std::wstring& name) { return env(L"KAIRON_SCREENS_DIR") + L"\\" + name; }

// Gives each test its own data folder and program folder, so that settings and logs of one test
// cannot reach another. Files the manager should find at start have to be written before
// start_manager().
class ManagerTest : public ::testing::Test {
protected:
    ManagerTest() : app_data_(make_temp_dir(L"kairon-e2e-")), app_dir_(make_temp_dir(L"kairon-app-")) {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(CopyFileW(env(L"KAIRON_EXE").c_str(), kairon_exe().c_str(), FALSE));
        EXPECT_TRUE(CopyFileW(env(L"KAIRON_RECORDER_EXE").c_str(), ovix_exe().c_str(), FALSE));
    }
    ~ManagerTest() override {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do. Locals of the test body, the process among them, are already destroyed by now.
        std::error_code ignored;
        std::filesystem::remove_all(app_data_, ignored);
        std::filesystem::remove_all(app_dir_, ignored);
    }

    std::filesystem::path config_dir() const { return app_data_ / L"Kairon"; }
    std::filesystem::path settings_file() const { return config_dir() / L"Kairon.json"; }
    std::filesystem::path kairon_exe() const { return app_dir_ / L"Kairon.exe"; }
    std::filesystem::path ovix_exe() const { return app_dir_ / L"Ovix.exe"; }
    std::filesystem::path ovix_log() const { return app_data_ / L"ovix-starts.txt"; }

    void write_settings(const std::string& text) const {
        std::filesystem::create_directories(config_dir());
        write_file(settings_file(), text);
    }

    Process start_manager(const std::vector<std::wstring>& args = {}) {
        return Process::launch(kairon_exe().wstring(), args,
                               {{L"LOCALAPPDATA", app_data_.wstring()}, {L"KAIRON_RECORDER_LOG", ovix_log().wstring()}});
    }
    static HWND wait_for_main_window(const Process& manager, std::chrono::milliseconds timeout = 20s) {
        return wait_for_window(manager_title, timeout, manager.pid());
    }

    // The argument lists of the monitor's starts, one per start.
    std::vector<nlohmann::json> ovix_starts() const {
        std::vector<nlohmann::json> starts;
        // The log does not exist before the first recorded start, and that counts as no starts.
        if (!std::filesystem::exists(ovix_log())) return starts;
        const std::string log = read_file(ovix_log());
        for (std::size_t start = 0; start < log.size();) {
            const std::size_t end = log.find('\n', start);
            starts.push_back(nlohmann::json::parse(log.substr(start, end - start)));
            // For a log of [] and ["a"], each with a line end, the pieces start at 0 and 3, and 9
            // ends the loop. A last line without a line end is taken up to the end of the log.
            start = end == std::string::npos ? log.size() : end + 1;
        }
        return starts;
    }

    // A token file as the monitor writes it, `age` seconds old.
    void write_token_file(const std::string& token, double age) const {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        // FILETIME counts 100-nanosecond steps from 1601. Subtracting the offset to 1970 as an
        // integer and then dividing gives Unix seconds: 116444736010000000 becomes 1.0.
        const double unix_now =
            static_cast<double>((static_cast<unsigned long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
                                116444736000000000ULL) /
            1e7;
        char created[64];
        // The fixed format keeps the seconds out of exponent notation and keeps the fraction.
        std::snprintf(created, sizeof created, "%.6f", unix_now - age);
        std::filesystem::create_directories(config_dir());
        // The token is inserted unescaped, so it must not contain quotes or backslashes.
        write_file(config_dir() / L"ovix_unlock_auth.json", "{\"token\": \"" + token + "\", \"created_at\": " + created + "}");
    }

    std::filesystem::path app_data_;
    std::filesystem::path app_dir_;
};

}  // namespace e2e
