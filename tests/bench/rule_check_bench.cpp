// One whole rule check as the monitor runs it every five seconds: read the settings file, read
// the holiday file, test the rules.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "core/calendar.h"
#include "core/holidays.h"
#include "core/settings.h"
#include "ovix_app.h"
#include "unit/fake_crypto.h"
#include "unit/fakes.h"

namespace kairon {
namespace {

// BM_RuleCheck reads this file in place. MonitorCheck works on a copy, because
// BM_MonitorCheckChanged alters the write time of the file it uses.
const std::filesystem::path holiday_file = std::filesystem::path(KAIRON_SHARED_DATA_DIR) / "syukujitsu.csv";

// Builds the same fifty rules for both kinds of benchmark. Only the holiday file named in the
// record differs: the shared one or MonitorCheck's copy.
SettingsRecord fifty_rules(const std::filesystem::path& holidays = holiday_file) {
    SettingsRecord record;
    record.holiday_file = holidays.string();
    for (int i = 0; i < 50; ++i) {
        RuleRecord rule;
        rule.id = i;
        rule.name = "ルール " + std::to_string(i + 1);
        // Windows spread over the day, none of them in force at the time tested below, so that
        // every rule is looked at.
        const int start = (i * 29) % (24 * 60);
        // Each window lasts one hour and starts 29 minutes after the one before: rule 1 runs from
        // 0:29 to 1:29, rule 25 from 12:05 to 13:05. Rules 48 and 49 pass midnight, the last from
        // 23:41 to 0:41, hence the % 24 on the end hour.
        rule.start_hour = std::to_string(start / 60);
        rule.start_minute = std::to_string(start % 60);
        rule.end_hour = std::to_string((start / 60 + 1) % 24);
        rule.end_minute = std::to_string(start % 60);
        // Every third day is on, shifted by the rule's number: rule 0 gets days 0, 3 and 6, rule 2
        // gets days 1, 4 and 7, before the two lines below switch days 2 and 7 off.
        for (std::size_t day = 0; day < rule.days.size(); ++day) rule.days[day] = (i + static_cast<int>(day)) % 3 == 0;
        // Rule 25 needs this: its window holds the tested 12:34:56, and (25 + 2) % 3 == 0 would
        // have switched its Tuesday on.
        rule.days[2] = false;  // the tested date is a Tuesday
        rule.days[7] = false;
        record.rules.push_back(rule);
    }
    return record;
}

void BM_RuleCheck(benchmark::State& state) {
    std::random_device random;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kairon-bench-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path settings_file = folder / "Kairon.json";
    if (const auto written = write_settings_file(settings_file, fifty_rules()); !written) {
        state.SkipWithError(written.error().c_str());
        return;
    }
    // By the time alone, rules 24 (11:36 to 12:36), 25 and 26 (12:34 to 13:34) would apply. It is
    // the day that keeps them out, so a change of this date or time has to be checked against
    // fifty_rules.
    const LocalDateTime now = LocalDateTime::from_parts(Date{2026, 3, 10}, 12, 34, 56.0);

    MonitorSettings settings;
    HolidaySet holidays;
    for (auto _ : state) {
        const LoadResult settings_read = read_monitor_settings(settings_file, settings);
        const LoadResult holidays_read = read_holiday_file_lenient(holiday_file, holidays);
        // The rules are compiled anew in each pass, so that cost is part of the measured check.
        const bool in_force = CompiledRules(settings.active_rules_data).is_satisfied(holidays, now);
        benchmark::DoNotOptimize(in_force);
        // Guards the measurement: a missing file, a lost rule or a rule in force would mean that
        // less or other work was timed.
        if (settings_read.status != LoadStatus::loaded || holidays_read.status != LoadStatus::loaded ||
            settings.active_rules_data.size() != 50 || holidays.size() < 1000 || in_force) {
            state.SkipWithError("the rule check did not read or decide as expected");
            break;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_RuleCheck)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

// The monitor's own check, as its timer runs it every five seconds, with the same fifty rules and
// the Cabinet Office's holiday file; files unchanged since the last check are not read again.
class MonitorCheck {
public:
    // Puts the files in place before the app is made. The first failure is kept in error_ and the
    // later steps are skipped, which leaves app_ null; checked_as_expected() may therefore be
    // called only when error() is empty.
    MonitorCheck() {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() / ("kairon-bench-" + std::to_string(random()));
        std::filesystem::create_directories(folder_ / "Kairon");
        // Leads the app to this folder instead of the account's own settings. settings_file() has
        // to match the place where the app looks below this variable.
        environment_.variables["LOCALAPPDATA"] = folder_.string();
        std::error_code copy_error;
        std::filesystem::copy_file(holiday_file, holiday_copy(), copy_error);
        if (copy_error) error_ = copy_error.message();
        if (!error_) {
            // The settings name the copy, which is how the app comes to read that file and not the
            // shared one.
            if (const auto written = write_settings_file(settings_file(), fifty_rules(holiday_copy())); !written)
                error_ = written.error();
        }
        if (!error_) {
            // The clock, the timers and the actions are fakes, so no real time passes and no real
            // action is taken, while the input files and the history use the system's own access.
            app_ = std::make_unique<OvixApp>(OvixServices{clock_, timers_, loop_, console_, environment_, &actions_, screen_,
                                                          tasks_, passwords_, std::make_shared<testing::FakeCrypto>(),
                                                          launcher_, system_input_files(), system_history_storage(), system_times_},
                                             folder_ / "app");
        }
    }
    ~MonitorCheck() {
        // The app goes first, while its folder and the services it was given still exist.
        app_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const ErrorText& error() const { return error_; }
    std::filesystem::path settings_file() const { return folder_ / "Kairon" / "Kairon.json"; }
    std::filesystem::path holiday_copy() const { return folder_ / "syukujitsu.csv"; }
    // One check: the timer's five seconds pass, always from the same moment, so that every check
    // decides the same.
    void check() {
        // The five seconds then end at 12:34:56, the moment BM_RuleCheck tests. Without the reset
        // the clock would run on: after about 8,200 passes it would be Wednesday, when rule 0
        // (0:00 to 1:00) is in force.
        clock_.set(start_);
        timers_.advance(RULE_CHECK_INTERVAL_MS);
    }
    // Looks at the state after the last check: all rules and holidays loaded, no countdown begun
    // and nothing written to the console.
    bool checked_as_expected() const {
        return app_->settings().active_rules_data.size() == 50 && app_->holidays().size() > 1000 &&
               app_->phase() == MonitorPhase::checking && console_.lines.empty();
    }

private:
    // Shows nothing and answers at once, since a dialog that waited for a person would stop the
    // benchmark.
    struct NoScreen : OvixScreen {
        std::unique_ptr<CountdownWindow> create_countdown_window(const CountdownWindowContent&,
                                                                 const CountdownButtons&) override {
            return nullptr;
        }
        MessageResult show_message(const DialogOwner*, MessageKind, const std::string&, const std::string&) override {
            return MessageResult::ok;
        }
        bool run_auth_dialog(const DialogOwner*, const std::string&, const PasswordAttempt&) override { return false; }
        void close_main_window() override {}
    };
    struct NoPassword : PasswordStore {
        std::string load_password_hash() override { return {}; }
        ErrorText save_password_hash(const std::string&) override { return std::nullopt; }
    };
    struct NoLauncher : ProcessLauncher {
        std::optional<std::string> start_detached(const std::filesystem::path&, const std::vector<std::string>&) override {
            return std::nullopt;
        }
    };

    // Both times are the same hour, so no sleep shows between them, and being fixed they do not
    // depend on the machine.
    struct LongRunningSystem : SystemTimes {
        double uptime_seconds() const override { return 3600.0; }
        double awake_seconds() const override { return 3600.0; }
        std::optional<std::int64_t> last_shutdown_unix_seconds() const override { return std::nullopt; }
    };

    std::filesystem::path folder_;
    ErrorText error_;
    // Tuesday 12:34:51, when none of the rules is in force.
    const LocalDateTime start_ = LocalDateTime::from_parts(Date{2026, 3, 10}, 12, 34, 51.0);
    // The order of these members matters: clock_ is built from start_, and timers_ from clock_ and
    // loop_.
    testing::FakeClock clock_{start_};
    testing::FakeEventLoop loop_;
    testing::FakeTimers timers_{clock_, &loop_};
    testing::FakeConsole console_;
    testing::FakeEnvironment environment_;
    testing::FakeSystemActions actions_;
    testing::FakeBackgroundTasks tasks_;
    NoScreen screen_;
    NoPassword passwords_;
    NoLauncher launcher_;
    LongRunningSystem system_times_;
    std::unique_ptr<OvixApp> app_;
};

void BM_MonitorCheckUnchanged(benchmark::State& state) {
    MonitorCheck monitor;
    if (monitor.error()) {
        state.SkipWithError(monitor.error()->c_str());
        return;
    }
    // The result is checked once after the loop, which keeps the check out of the measured time.
    for (auto _ : state) monitor.check();
    if (!monitor.checked_as_expected()) state.SkipWithError("the check did not read or decide as expected");
}

// Both files get a new write time before every check, so that both are read and parsed again.
void BM_MonitorCheckChanged(benchmark::State& state) {
    MonitorCheck monitor;
    if (monitor.error()) {
        state.SkipWithError(monitor.error()->c_str());
        return;
    }
    const auto written = std::filesystem::last_write_time(monitor.settings_file());
    const auto holidays_written = std::filesystem::last_write_time(monitor.holiday_copy());
    long long version = 0;
    for (auto _ : state) {
        // Setting the write times is the benchmark's own work and is left out of the measurement.
        state.PauseTiming();
        ++version;
        // Counted from the first write time: pass 1 sets it 1 µs later, pass 2 sets it 2 µs later,
        // so no two passes ask for the same time.
        std::filesystem::last_write_time(monitor.settings_file(), written + std::chrono::microseconds(version));
        std::filesystem::last_write_time(monitor.holiday_copy(), holidays_written + std::chrono::microseconds(version));
        state.ResumeTiming();
        monitor.check();
    }
    if (!monitor.checked_as_expected()) state.SkipWithError("the check did not read or decide as expected");
}

BENCHMARK(BM_MonitorCheckUnchanged)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_MonitorCheckChanged)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace kairon

// Defines main, so only one file of a program may hold it; history_bench.cpp and
// password_bench.cpp register their benchmarks and leave it out.
BENCHMARK_MAIN();
