#include "monitor_fixture.h"

namespace e2e {
namespace {

constexpr const wchar_t* app_overrides_key = L"Software\\Wine\\AppDefaults\\Ovix.exe\\DllOverrides";

// Under Wine the builtin powrprof.dll is preferred to a file beside the program; this load order,
// for Ovix.exe only and for the life of the test, makes Wine take such a file as Windows would.
class PreferNativeDll {
public:
    explicit PreferNativeDll(const wchar_t* name) : name_(name) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, app_overrides_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            throw std::runtime_error("cannot set the Wine load order");
        const std::wstring order = L"native,builtin";
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()),
                       static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    ~PreferNativeDll() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Ovix.exe"); }
    PreferNativeDll(const PreferNativeDll&) = delete;
    PreferNativeDll& operator=(const PreferNativeDll&) = delete;

private:
    const wchar_t* name_;
};

class PlantedDllTest : public MonitorTest {
protected:
    PlantedDllTest() : app_dir_(make_temp_dir(L"ovix-app-")) {
        EXPECT_TRUE(CopyFileW(env(L"OVIX_EXE").c_str(), (app_dir_ / L"Ovix.exe").c_str(), FALSE));
        EXPECT_TRUE(CopyFileW(env(L"KAIRON_PLANTED_DLL").c_str(), (app_dir_ / L"powrprof.dll").c_str(), FALSE));
    }
    ~PlantedDllTest() override { remove_folder(app_dir_); }

    std::filesystem::path app_dir_;
};

// A powrprof.dll beside Ovix.exe, as anyone who can write to its folder could put one there.
TEST_F(PlantedDllTest, ADllBesideTheMonitorIsNeverLoadedAndSleepStillWorks) {
    const std::filesystem::path log = app_data_ / L"planted-loads.txt";
    PreferNativeDll native_first(L"powrprof");
    write_settings({rule_from_now(3)}, 1, "sleep");
    Process monitor = Process::launch((app_dir_ / L"Ovix.exe").wstring(), {},
                                      {{L"LOCALAPPDATA", app_data_.wstring()}, {L"KAIRON_PLANTED_LOG", log.wstring()}});
    ASSERT_TRUE(monitor.wait_for_output("Executing System Sleep", 30s)) << monitor.output();
    EXPECT_EQ(wait_for_message_box(L"エラー", 2s, monitor.pid()), nullptr) << "the system's SetSuspendState ran";
    EXPECT_TRUE(monitor.running());
    EXPECT_FALSE(std::filesystem::exists(log)) << "loaded by: " << (std::filesystem::exists(log) ? read_file(log) : "");
}

}  // namespace
}  // namespace e2e
