/*
 * Drives the monitor OvixApp through its whole cycle against fakes: the timed rule check, the
 * countdown, the action at zero, the extension and unlock with their password dialogs, the
 * activity history and the guard's channel. The fixture owns the fakes and a temporary directory
 * that stands for the user's application data. A test sets the fakes' state and writes
 * Kairon.json, then calls start(), whose constructor already runs the first check, and from there
 * moves the fake time with FakeTimers. advance() moves time and runs the timers that come due,
 * while jump_seconds() moves the clock alone, which is how sleep, a changed clock or a slow read
 * is played. Background work waits in FakeBackgroundTasks until finish_all(), so tests decide what
 * happens between a request and its answer.
 */
#include "ovix_app.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_crypto.h"
#include "fakes.h"
#include "file_io.h"
#include "history_support.h"
#include "password.h"
#include "number_format.h"

namespace kairon {
namespace {

using testing::FakeClock;
using testing::FakeConsole;
using testing::FakeEnvironment;
using testing::FakeEventLoop;
using testing::FakeScreen;
using testing::FakeSystemActions;
using testing::FakeTimers;
using testing::ShownMessage;

// One record per call of run_auth_dialog. `attempts` holds the answers that came while the parent
// was still open, and `result` stays false unless an entry passed. `parent` serves for comparing
// addresses; the window behind it may be gone by the time a test looks.
struct ShownAuthDialog {
    const DialogOwner* parent;
    std::string message;
    std::vector<bool> attempts;
    bool result = false;
};

// Joins the interface that the monitor calls with the recording helpers of FakeScreen: the
// overrides for windows and messages pass their arguments on to open() and message(). `loop` and
// `tasks` have to be set before a dialog runs, which the fixture's constructor does.
class FakeOvixScreen : public OvixScreen, public FakeScreen {
public:
    // The person types `typed_entries` one after the other, then cancels; `while_dialog_open`
    // runs first, as the event loop would while the dialog waits, and `while_checking` while an
    // entry's check runs in the background.
    bool run_auth_dialog(const DialogOwner* parent, const std::string& message, const PasswordAttempt& attempt) override {
        // Recorded before anything is typed, so that the answers below can go into back(). That
        // holds as long as no second dialog opens while this one waits.
        auth_dialogs.push_back({parent, message, {}, false});
        // Lives until the function returns by whichever path, so that the entries and their
        // checks, too, run inside the nested loop.
        FakeEventLoop::Nested nested(loop);
        if (while_dialog_open) while_dialog_open();
        for (const std::string& typed : typed_entries) {
            // The countdown may have reached zero in `while_dialog_open` or during the previous
            // entry. An entry typed after that is not handed over at all, so `attempts` stays as
            // it was.
            if (!is_open(parent)) break;
            // Shared because the check runs later, in a background task, and may outlast this
            // dialog. `given_entries` keeps the same object, which lets a test see whether the
            // text was wiped.
            auto entry = std::make_shared<SecretText>(typed);
            given_entries.push_back(entry);
            // Three states: empty while no answer has come, then false or true. It is on the heap
            // because this function can return with the check still pending, and the callback then
            // writes to it after the loop's variables are gone.
            auto answer = std::make_shared<std::optional<bool>>();
            // The callback owns a share of `answer` but holds the screen by plain pointer, so the
            // screen must outlive the pending tasks.
            attempt(entry, [answer, this](const AttemptOutcome& outcome) {
                *answer = outcome.passed;
                refusals.push_back(outcome.refusal);
            });
            // At this point the entry has been handed over and its check has not run: the hook
            // plays what the event loop does in between.
            if (while_checking) while_checking();
            // A dialog whose parent closed during the check has gone at once, and answers false;
            // the check's own answer comes later.
            if (!is_open(parent)) break;
            // Runs the waiting check and delivers its outcome, which fills `answer` through the
            // callback above.
            tasks->finish_all();
            // No answer although the tasks are finished: the dialog ends as if it had been
            // cancelled.
            if (!answer->has_value()) break;
            // The first star follows the shared pointer, the second the optional, which the line
            // above has shown to be filled.
            auth_dialogs.back().attempts.push_back(**answer);
            // Stores the result in the record and returns it in one step; entries left in
            // `typed_entries` are not typed any more.
            if (**answer) return auth_dialogs.back().result = true;
        }
        // Reached when the entries ran out, the parent closed or no answer came. The record's
        // `result` still has its initial false.
        return false;
    }
    // Counted and not carried out, so a test can go on looking at the monitor after it asked to be
    // closed.
    void close_main_window() override { ++main_window_closes; }

    // Not used up by a dialog: the next one types the same list again until the test sets another.
    // An empty list is a person who cancels at once.
    std::vector<std::string> typed_entries;
    std::vector<std::string> refusals;  // the line under the entry after each answer
    std::function<void()> while_dialog_open;
    std::function<void()> while_checking;
    // Collects the entries of all dialogs of a test, in the order they were typed.
    std::vector<std::shared_ptr<SecretText>> given_entries;
    // Not owned. It must point to the same tasks object that the monitor was given, or
    // finish_all() would not run the check of the entry.
    testing::FakeBackgroundTasks* tasks = nullptr;
    std::vector<ShownAuthDialog> auth_dialogs;
    int main_window_closes = 0;

    std::unique_ptr<CountdownWindow> create_countdown_window(const CountdownWindowContent& content,
                                                             const CountdownButtons& buttons) override {
        // Fails as many times as the test set and then works: with 1, the first window throws and
        // the second opens. It throws before open(), so a failed window leaves no trace in
        // `countdowns`.
        if (failing_countdown_windows > 0) {
            --failing_countdown_windows;
            throw std::runtime_error("no memory for the window");
        }
        return open(content, buttons);
    }
    int failing_countdown_windows = 0;
    MessageResult show_message(const DialogOwner* owner, MessageKind kind, const std::string& title,
                               const std::string& text) override {
        return message(owner, kind, title, text);
    }
};

// Password store in memory. Tests change `hash` directly to play a password set or removed by
// another program while the monitor runs.
class FakePasswordStore : public PasswordStore {
public:
    std::string load_password_hash() override {
        // Counted so that a test can tell a fresh read from a hash that the monitor remembered.
        ++reads;
        return hash;
    }
    ErrorText save_password_hash(const std::string& hash_value) override {
        // Each attempt is kept, a failing one included; `hash` changes only when no error is set,
        // so a failed save leaves the old password in force.
        saved.push_back(hash_value);
        if (!save_error) hash = hash_value;
        return save_error;
    }
    std::string hash;
    int reads = 0;
    std::vector<std::string> saved;
    ErrorText save_error;
};

// Starts nothing and notes what it was asked to start. With `error` set it answers with that text,
// as a launch that failed.
class FakeLauncher : public ProcessLauncher {
public:
    std::optional<std::string> start_detached(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments) override {
        // Noted before the error is returned, so an empty `started` means that no launch was even
        // tried.
        started.push_back({program, arguments});
        return error;
    }
    struct Start {
        std::filesystem::path program;
        std::vector<std::string> arguments;
    };
    std::vector<Start> started;
    std::optional<std::string> error;
};

// The system's files, with reads that take as long as a test says and paths that count as
// being on a drive that may block.
class SlowFiles : public InputFiles {
public:
    // Neither this nor stamp() counts as a read. The difference lets a test see that the monitor
    // looked at a file and did not read it again.
    bool exists(const std::filesystem::path& path) override { return system_input_files().exists(path); }
    std::optional<FileStamp> stamp(const std::filesystem::path& path) override { return system_input_files().stamp(path); }
    Expected<FileContent> read(const std::filesystem::path& path, std::size_t max_bytes) override {
        // The hook runs before the content is fetched, so time that it adds to the clock looks
        // like the duration of the read, and a change that it made to the file would be seen.
        ++reads;
        if (while_reading) while_reading(path);
        return system_input_files().read(path, max_bytes);
    }
    // Compares whole paths, so a test has to insert the path as the monitor spells it;
    // config_file() is that spelling for the settings.
    bool may_block(const std::filesystem::path& path) override { return blocking.contains(path); }

    std::function<void(const std::filesystem::path&)> while_reading;
    std::set<std::filesystem::path> blocking;
    int reads = 0;
};

// Tuesday 2026-12-15.
LocalDateTime at(int hour, int minute, double second = 0.0, Date date = Date{2026, 12, 15}) {
    return LocalDateTime::from_parts(date, hour, minute, second);
}

// Builds a rule that holds on all days and holidays unless `days` is given. Id and name are the
// same each time, so two rules with five-character times serialize to the same length, which the
// tests on unchanged files need. An end before the start, as in 23:00 to 01:30, is a rule over
// midnight.
nlohmann::json rule(const std::string& start, const std::string& end, nlohmann::json days = nullptr) {
    if (days.is_null()) {
        // Each element is a pair that begins with a string, which makes the JSON library build an
        // object here and not an array of arrays.
        days = {{"sun", true}, {"mon", true}, {"tue", true}, {"wed", true},
                {"thu", true}, {"fri", true}, {"sat", true}, {"hol", true}};
    }
    return {{"id", 1}, {"name", "夜"}, {"active", true}, {"start_time", start}, {"end_time", end}, {"days", days}};
}

// Owns whatever the monitor is built from. start() hands over references to these members, so they
// have to live longer than `app_`.
class OvixAppTest : public ::testing::Test {
protected:
    OvixAppTest() {
        // A random suffix gives each test a directory of its own, also when several test processes
        // run at once.
        std::random_device random;
        directory_ = std::filesystem::temp_directory_path() / ("ovix-app-test-" + std::to_string(random()));
        std::filesystem::create_directories(directory_);
        // The monitor finds its configuration through this variable: the directory "Kairon" below
        // it holds the settings, the history, the sign of life and the token file.
        environment_.variables["LOCALAPPDATA"] = directory_.string();
        // Both are set before a test can open a window or a dialog, since the screen works on
        // these two objects.
        screen_.loop = &loop_;
        screen_.tasks = &tasks_;
        // Japan's time: the history's lines carry the offset between the clock's two times.
        test::set_clock(clock_, HistoryTime{clock_.now(), 9 * 60});
    }
    ~OvixAppTest() override {
        // The monitor goes before its directory does, so nothing that it still does or holds open
        // meets a half-removed tree.
        app_.reset();
        // The overload with an error code does not throw for a file that cannot be removed; an
        // exception leaving a destructor would end the whole test run.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    std::filesystem::path config_file() const { return directory_ / "Kairon" / "Kairon.json"; }
    std::filesystem::path config_dir() const { return directory_ / "Kairon"; }
    // The events of the history, oldest first.
    std::vector<HistoryEvent> recorded() const {
        // read_history() lists the newest entry first. Inserting each one at the front turns the
        // order round, so tests can write their expected events in the order they happened.
        std::vector<HistoryEvent> events;
        for (const HistoryEntry& entry : read_history(config_dir()).entries) events.insert(events.begin(), entry.event);
        return events;
    }

    void write_settings(const std::vector<nlohmann::json>& rules, int countdown_seconds = 3, const std::string& action = "lock",
                        const std::string& prefix = "") {
        // `prefix` is put in front of the JSON text. A byte order mark there makes the load fail,
        // and a single space gives a new version of the file with the same meaning.
        nlohmann::json settings = {{"countdown_seconds", countdown_seconds},
                                   {"lock_action", {{"action_type", action}}},
                                   {"rules", nlohmann::json(rules)}};
        // Left out when the test set no holiday file, so the monitor's default path applies.
        if (!holiday_file_.empty()) settings["holiday_file"] = holiday_file_.string();
        // Tests often write the settings before the first start(), when the monitor has not yet
        // made its directory.
        std::filesystem::create_directories(config_file().parent_path());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the next line runs. It overwrites the existing file in place; a test
        // that needs a different file under the same name has to rename the old one first. Binary
        // mode keeps the bytes as they are, which the tests on content hashes depend on.
        std::ofstream(config_file(), std::ios::binary) << prefix << settings.dump();
    }

    // Where the monitor looks for Kairon.exe. The directory does not exist until a test creates
    // it, so the manager is missing by default.
    std::filesystem::path app_base() const { return directory_ / "app"; }

    OvixApp& start() {
        // The new monitor is built before the assignment releases an older one. A test that starts
        // a second time therefore calls app_.reset() first, or two monitors would share the timers
        // and files for a moment. `actions_` and `guard_` have to be set before this call.
        app_ = std::make_unique<OvixApp>(
            OvixServices{clock_, timers_, loop_, console_, environment_, actions_, screen_, tasks_, passwords_, crypto_,
                         launcher_, files_, history_storage_, system_times_, guard_},
            app_base());
        return *app_;
    }

    // A monitor counting down for a rule in force from 22:00 to 23:30.
    OvixApp& start_counting(int countdown_seconds = 15) {
        // Five seconds inside the rule, so the check made during construction finds it in force
        // and the window is open when start() returns.
        clock_.set(at(22, 0, 5.0));
        write_settings({rule("22:00", "23:30")}, countdown_seconds);
        OvixApp& app = start();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_EQ(screen_.open_countdowns(), 1u);
        return app;
    }
    // Counts the windows in the order they opened, closed ones included: 0 is the first of the
    // test and not the one that is open now. at() throws when there was no such window.
    testing::ShownCountdownWindow& countdown(std::size_t index = 0) { return *screen_.countdowns.at(index); }

    // Ten seconds before 22:00. A rule from 22:00 is thus outside at the first check and at
    // 21:59:55, and comes into force at the second timed check, at 22:00:00.
    FakeClock clock_{at(21, 59, 50.0)};
    FakeEventLoop loop_;
    FakeTimers timers_{clock_, &loop_};
    FakeConsole console_;
    FakeEnvironment environment_;
    FakeSystemActions fake_actions_;
    // The pointer and not the object is given to the monitor: null stands for a system that is not
    // Windows.
    SystemActions* actions_ = &fake_actions_;
    FakeOvixScreen screen_;
    FakePasswordStore passwords_;
    std::shared_ptr<testing::FakeCrypto> crypto_ = std::make_shared<testing::FakeCrypto>();
    testing::FakeBackgroundTasks tasks_;
    FakeLauncher launcher_;
    SlowFiles files_;
    test::FaultyHistoryStorage history_storage_;
    test::FakeSystemTimes system_times_;
    // Null means that the monitor works on its own. With a channel here it runs in protected mode,
    // where the guard decides about countdowns and passwords.
    std::shared_ptr<GuardChannel> guard_;
    std::filesystem::path directory_;
    std::filesystem::path holiday_file_;
    // Declared last, so it would be the first member destroyed even without the reset in the
    // destructor; the members above are what it refers to.
    std::unique_ptr<OvixApp> app_;
};

// No settings file exists here, so the values seen are the built-in ones: 15 seconds, the action
// "lock" and a holiday file inside the configuration directory. The directory itself is made by
// the constructor.
TEST_F(OvixAppTest, ConstructionResolvesTheConfigurationDirectoryAndDefaultHolidayFile) {
    OvixApp& app = start();
    EXPECT_EQ(app.config_path(), config_file());
    EXPECT_TRUE(std::filesystem::is_directory(config_file().parent_path()));
    EXPECT_EQ(app.default_csv_path(), directory_ / "Kairon" / "syukujitsu.csv");
    EXPECT_EQ(app.settings().holiday_file, app.default_csv_path().string());
    EXPECT_EQ(app.settings().countdown_seconds, 15);
    EXPECT_EQ(app.settings().action_type, "lock");
}

TEST_F(OvixAppTest, WithoutASettingsFileItChecksEveryFiveSecondsAndNeverCounts) {
    OvixApp& app = start();
    EXPECT_TRUE(timers_.has_pending(RULE_CHECK_INTERVAL_MS));
    // Forty checks cover 200 seconds, from 21:59:50 to 22:03:10, and so pass the full hour at
    // which other tests have a rule begin.
    for (int check = 0; check < 40; ++check) {
        timers_.advance(RULE_CHECK_INTERVAL_MS);
        EXPECT_EQ(app.last_check_time(), clock_.now()) << "a check must run at every 5-second mark";
        EXPECT_EQ(timers_.pending_count(RULE_CHECK_INTERVAL_MS), 1u) << "exactly one check is armed";
    }
    EXPECT_TRUE(screen_.countdowns.empty());
    EXPECT_TRUE(console_.lines.empty());
}

TEST_F(OvixAppTest, ARuleInForceAtStartOpensTheCountdownDuringConstruction) {
    clock_.set(at(22, 0, 5.0));
    write_settings({rule("22:00", "23:00")}, 15);
    OvixApp& app = start();
    ASSERT_EQ(screen_.countdowns.size(), 1u);
    const auto& shown = *screen_.countdowns[0];
    EXPECT_EQ(shown.content.heading, "PCをロックまで残り:");
    EXPECT_FALSE(shown.content.is_test);
    // `digits` keeps each text that the window showed, in order. A single element means that no
    // tick has run yet.
    EXPECT_EQ(shown.digits, std::vector<std::string>{"15"});
    EXPECT_TRUE(shown.topmost);
    EXPECT_TRUE(app.is_countdown_active());
    // An id of 0 means that no check timer is armed. During a countdown its own ticks take over,
    // and the check at the end of the countdown arms the timer again if no rule holds.
    EXPECT_EQ(app.check_timer_id(), 0u);
    EXPECT_FALSE(timers_.has_pending(RULE_CHECK_INTERVAL_MS)) << "no check runs while counting";
}

TEST_F(OvixAppTest, NewlySavedRulesApplyAtTheNextCheckWithoutRestart) {
    start();
    // Two checks without a settings file, up to 22:00:00. The file written next is picked up at
    // 22:00:05, inside 21:00 to 23:00.
    timers_.advance(10'000);
    EXPECT_TRUE(screen_.countdowns.empty());
    write_settings({rule("21:00", "23:00")});
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(screen_.countdowns.size(), 1u);
}

// A countdown of 3 shows "3" at once and then a lower number after each second, so it reaches "0"
// at 22:00:03. In that same step the lock is made, the window closed, the rule tested again and
// the next window opened with "3".
TEST_F(OvixAppTest, CountsDownLocksAndCountsAgainForAsLongAsTheRuleHolds) {
    clock_.set(at(22, 0, 0.0));
    write_settings({rule("22:00", "23:00")}, 3);
    OvixApp& app = start();
    timers_.advance(3000);
    ASSERT_EQ(screen_.countdowns.size(), 2u);
    EXPECT_EQ(screen_.countdowns[0]->digits, (std::vector<std::string>{"3", "2", "1", "0"}));
    EXPECT_FALSE(screen_.countdowns[0]->open);
    EXPECT_EQ(console_.count("Executing LockWorkStation"), 1u);
    EXPECT_EQ(fake_actions_.locks, 1);
    EXPECT_TRUE(screen_.countdowns[1]->open);
    EXPECT_EQ(screen_.countdowns[1]->digits, std::vector<std::string>{"3"});
    EXPECT_TRUE(app.is_countdown_active());

    // The second countdown runs from 22:00:03 to 22:00:06 and ends like the first, which shows
    // that the cycle carries itself on.
    timers_.advance(3000);
    EXPECT_EQ(fake_actions_.locks, 2);
    EXPECT_EQ(screen_.countdowns.size(), 3u);
}

// The countdown begins at 22:59:58 and reaches zero at 23:00:03, three seconds after the rule's
// end. The rule is tested again at zero, before the action, and that test is what keeps a lock
// from coming too late.
TEST_F(OvixAppTest, ARuleThatEndsDuringTheCountdownIsNotCarriedOut) {
    clock_.set(at(22, 59, 58.0));
    write_settings({rule("22:00", "23:00")}, 5);
    OvixApp& app = start();
    timers_.advance(5000);
    EXPECT_EQ(console_.count("Action cancelled: Rule is no longer satisfied at execution time."), 1u);
    EXPECT_EQ(fake_actions_.locks, 0);
    EXPECT_EQ(screen_.countdowns.size(), 1u);
    EXPECT_FALSE(screen_.countdowns[0]->open);
    EXPECT_FALSE(app.is_countdown_active());
    EXPECT_TRUE(timers_.has_pending(RULE_CHECK_INTERVAL_MS)) << "checking resumes";
    // Closing a window only marks it for release. The object goes in a later turn of the loop,
    // since a close can come from a handler of that same window.
    timers_.run_due();
    EXPECT_EQ(screen_.countdowns[0]->window, nullptr) << "the closed window is released once the loop is idle";
}

// `seconds` is the whole distance that the countdown's tick sees since the one before it, and
// `skip` whether that has to cancel the countdown.
struct TickGap {
    double seconds;
    bool skip;
};
// Googletest finds this by the parameter's type and uses it in failure messages, in place of a
// dump of the struct's bytes.
void PrintTo(const TickGap& gap, std::ostream* out) { *out << gap.seconds << " s"; }

class CountdownTimeSkipTest : public OvixAppTest, public ::testing::WithParamInterface<TickGap> {};

TEST_P(CountdownTimeSkipTest, OnlyAGapOfMoreThanSixtySecondsCancelsTheCountdown) {
    clock_.set(at(22, 10, 0.0));
    write_settings({rule("22:00", "23:00")}, 15);
    start();
    // The timer's own second is taken off, because the advance below adds it again: for a gap of
    // 60.5 the clock jumps 59.5 and then moves 1.0.
    clock_.jump_seconds(GetParam().seconds - 1.0);
    timers_.advance(1000);  // the tick comes 1 s after its timer was armed; the clock moved on by the rest
    if (GetParam().skip) {
        EXPECT_EQ(console_.count("Time skip detected during countdown: " + format_float(GetParam().seconds) +
                                 " seconds. Cancelling."),
                  1u);
        EXPECT_EQ(console_.count("Resetting countdown state."), 1u);
        // The longest gap leads to 22:40, still inside the rule, so the check after the skip opens
        // a second window at once.
        ASSERT_EQ(screen_.countdowns.size(), 2u);
        EXPECT_FALSE(screen_.countdowns[0]->open);
        EXPECT_EQ(screen_.countdowns[1]->digits, std::vector<std::string>{"15"}) << "a new countdown from the top";
        EXPECT_EQ(fake_actions_.locks, 0);
    } else {
        EXPECT_EQ(console_.count_starting_with("Time skip"), 0u);
        // For the gap of -3600 the clock now shows 21:10, before the rule begins, and the
        // countdown still goes on: its ticks look at the gap, and the rule is tested again only at
        // zero.
        ASSERT_EQ(screen_.countdowns.size(), 1u);
        EXPECT_EQ(screen_.countdowns[0]->digits, (std::vector<std::string>{"15", "14"}));
    }
}

// 60.0 lies on the limit and must not count as a skip, 60.5 lies just above it. A clock set back
// gives a negative gap, which is never above the limit.
INSTANTIATE_TEST_SUITE_P(Gaps, CountdownTimeSkipTest,
                         ::testing::Values(TickGap{60.0, false}, TickGap{60.5, true}, TickGap{1800.0, true},
                                           TickGap{-3600.0, false}));

TEST_F(OvixAppTest, ATimeSkipBetweenChecksIsReportedAndTheRulesAreTestedAsUsual) {
    write_settings({rule("23:00", "23:30")});
    start();
    clock_.jump_seconds(3600.0);  // asleep for an hour, woken at 22:59:50 + 5 s
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(console_.count("Time skip detected: 3605.0 seconds. Resetting state."), 1u);
    // The reset is reported although no countdown was open: a skip found by a check puts the state
    // back in either case.
    EXPECT_EQ(console_.count("Resetting countdown state."), 1u);
    EXPECT_TRUE(screen_.countdowns.empty()) << "22:59:55 is outside the rule";
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(screen_.countdowns.size(), 1u) << "23:00:00 is inside";
}

TEST_F(OvixAppTest, AClockSetBackIsNoTimeSkip) {
    write_settings({rule("20:30", "21:00")});
    start();
    // The next check comes at 20:59:55 and sees a gap of -3595 seconds. It is not taken for a
    // skip, and the rule is tested against the new time.
    clock_.jump_seconds(-3600.0);
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(console_.count_starting_with("Time skip"), 0u);
    EXPECT_EQ(screen_.countdowns.size(), 1u) << "20:59:55 is inside the rule";
}

TEST_F(OvixAppTest, NoRuleIsTestedBeforeTheExtensionEnds) {
    write_settings({rule("22:00", "23:00")});
    OvixApp& app = start();
    // Set after the first check and before the rule begins, so the extension alone keeps the rule
    // from opening a countdown.
    app.set_snooze_until(at(22, 10, 5.0));
    // 615 seconds from 21:59:50 is 22:10:05. Stopping one interval short puts the last check at
    // 22:10:00, five seconds before the end of the extension.
    timers_.advance(615'000 - RULE_CHECK_INTERVAL_MS);  // up to the check at 22:10:00
    EXPECT_TRUE(screen_.countdowns.empty());
    EXPECT_TRUE(app.snooze_until().has_value());
    timers_.advance(RULE_CHECK_INTERVAL_MS);  // the check at 22:10:05
    EXPECT_EQ(screen_.countdowns.size(), 1u);
    // The check that finds the extension over also clears it, and tests the rules in the same run.
    EXPECT_FALSE(app.snooze_until().has_value());
}

// The extension is kept as a time of the wall clock, not as a duration. The clock goes from
// 22:00:20 back to 21:00:20, and the hour that follows only brings it to 22:00:20 again, short of
// 22:10:00.
TEST_F(OvixAppTest, AClockSetBackProlongsTheExtension) {
    write_settings({rule("22:00", "23:00")});
    OvixApp& app = start();
    app.set_snooze_until(at(22, 10, 0.0));
    timers_.advance(30'000);
    clock_.jump_seconds(-3600.0);
    timers_.advance(3600'000);  // a wall-clock hour later it is 22:00:20 again: still extended
    EXPECT_TRUE(screen_.countdowns.empty());
    timers_.advance(600'000);
    // Asks for any window and not for exactly one: the extension ended at 22:10:00 and 20 seconds
    // have passed since, enough for several countdowns of 3 seconds.
    EXPECT_FALSE(screen_.countdowns.empty());
}

TEST_F(OvixAppTest, ASettingsFileWithAByteOrderMarkKeepsTheLastRules) {
    write_settings({rule("22:00", "23:00")});
    OvixApp& app = start();
    // The text behind the mark has an empty rule list. If it were taken, the rule from 22:00 would
    // be gone; the failed load must leave the settings read before untouched.
    write_settings({}, 3, "lock", "\xEF\xBB\xBF");
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(console_.count_starting_with("Error loading settings: "), 1u);
    EXPECT_EQ(app.settings().active_rules_data.size(), 1u);
    // The file is the same as at the check before, and the error has to appear again all the same:
    // skipping the read must not silence it.
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(console_.count_starting_with("Error loading settings: "), 2u) << "reported at every check";
    EXPECT_EQ(screen_.countdowns.size(), 1u) << "the kept rule comes into force at 22:00";
}

// Reading and parsing the same files every five seconds is most of a check's cost.
TEST_F(OvixAppTest, AFileThatHasNotChangedIsNotReadAgain) {
    // 23:00 is an hour away, while the rule written next is in force already at 21:59:55. Whether
    // a window opens therefore tells which version the monitor used.
    write_settings({rule("23:00", "23:30")});
    OvixApp& app = start();
    const auto written = std::filesystem::last_write_time(config_file());
    // Other rules of the same length, with the stamp of the old version: taken for unchanged.
    write_settings({rule("21:00", "23:30")});
    // The write changed the time, so it is put back. Path, size and write time now match what the
    // monitor saw, and no reread may happen.
    std::filesystem::last_write_time(config_file(), written);
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_TRUE(screen_.countdowns.empty()) << "the file was taken for the version read before";
    EXPECT_EQ(app.settings().active_rules_data[0]["start_time"], "23:00");

    // Nothing but the write time differs now. That alone has to bring the reread, and the rule
    // from 21:00 then opens the window.
    std::filesystem::last_write_time(config_file(), written + std::chrono::seconds(1));
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(screen_.countdowns.size(), 1u) << "a new write time is a new version";
}

TEST_F(OvixAppTest, AFileReplacedByAnotherIsReadEvenWithTheSameSizeAndWriteTime) {
    write_settings({rule("23:00", "23:30")});
    start();
    const auto written = std::filesystem::last_write_time(config_file());
    // The old file stays on the disk under another name. Were it deleted, the file system could
    // give its identity to the new file and the two could not be told apart.
    const std::filesystem::path old_version = config_file().string() + ".old";
    std::filesystem::rename(config_file(), old_version);
    write_settings({rule("21:00", "23:30")});  // a new file, as a save by replacement makes
    std::filesystem::last_write_time(config_file(), written);
    // A precondition of the test: with different sizes, the size alone would give the change away
    // and nothing would be shown about the file's identity.
    ASSERT_EQ(std::filesystem::file_size(config_file()), std::filesystem::file_size(old_version));
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(screen_.countdowns.size(), 1u);
}

TEST_F(OvixAppTest, AnUnchangedFileThatFailedToReadIsReportedAgainWordForWord) {
    write_settings({rule("23:00", "23:30")}, 3, "lock", "\xEF\xBB\xBF");
    start();
    // Two timed checks, added to the load in the constructor and the check that it runs, make the
    // four reports expected below.
    timers_.advance(2 * RULE_CHECK_INTERVAL_MS);
    ASSERT_EQ(console_.count_starting_with("Error loading settings: "), 4u) << "construction and three checks";
    // Compares the full text: all four lines have to equal the first, so an error that is repeated
    // from memory must read like the one from the actual load.
    EXPECT_EQ(console_.count(console_.lines[0]), 4u) << console_.lines[0];
}

TEST_F(OvixAppTest, SettingsOfUnexpectedTypesNeverStopTheChecks) {
    start();
    // `rules` is no list, which makes the whole load fail. The start value, a string here, is not
    // taken over either and stays at 15.
    std::ofstream(config_file(), std::ios::binary) << R"({"countdown_seconds": "10", "rules": 5})";
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(console_.count_starting_with("Error loading settings: "), 1u);
    EXPECT_EQ(app_->settings().countdown_seconds, 15);
    // Three unusable entries come before a good one: a number, a string and an object whose start
    // time is a number. This load succeeds, as the entries are judged one by one.
    std::ofstream(config_file(), std::ios::binary)
        << R"({"rules": [7, "x", {"active": true, "start_time": 2200, "end_time": "23:00"},)"
        << rule("21:00", "23:00").dump() << "]}";
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(screen_.countdowns.size(), 1u) << "unusable rules are skipped, the usable one applies";
}

TEST_F(OvixAppTest, HolidaysComeFromTheHolidayFileAtEveryCheck) {
    holiday_file_ = directory_ / "holidays.csv";
    // A rule for holidays alone. 2026-12-15 is a Tuesday, so it applies only once the holiday file
    // names that date.
    nlohmann::json holiday_only = {{"sun", false}, {"mon", false}, {"tue", false}, {"wed", false},
                                   {"thu", false}, {"fri", false}, {"sat", false}, {"hol", true}};
    write_settings({rule("21:00", "23:00", holiday_only)});
    start();
    EXPECT_TRUE(screen_.countdowns.empty());
    // The settings file stays unchanged; only the holiday file appears. The check therefore has to
    // look at both files, not just reload holidays along with new settings.
    std::ofstream(holiday_file_, std::ios::binary) << "国民の祝日月日,国民の祝日名称\r\n2026/12/15,テストの日\r\n";
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(screen_.countdowns.size(), 1u);
}

TEST_F(OvixAppTest, AnUnreadableHolidayFileIsReportedAtEveryCheck) {
    holiday_file_ = directory_ / "a-folder.csv";
    // A directory under the file's name exists but cannot be read as a file, which gives an error
    // that stays the same over all checks.
    std::filesystem::create_directories(holiday_file_);
    // The empty rule list is there to have a settings file that names the holiday file; no
    // countdown gets in the way of the checks.
    write_settings(nlohmann::json::array());
    start();
    EXPECT_EQ(console_.count_starting_with("Error loading holiday file: "), 2u) << "at construction and its first check";
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(console_.count_starting_with("Error loading holiday file: "), 3u);
}

class CountdownStartValueTest : public OvixAppTest, public ::testing::WithParamInterface<int> {};

// Start values of 0 and -5 are raised to 1. The second that passes between opening and zero
// matters: if zero were reached while the window opens, the rule still in force would open the
// next one in the same call, and so on without returning.
TEST_P(CountdownStartValueTest, AStartValueBelowOneCountsOneSecondAndReturnsToTheLoop) {
    clock_.set(at(22, 0, 0.0));
    write_settings({rule("22:00", "23:00")}, GetParam());
    start();
    ASSERT_EQ(screen_.countdowns.size(), 1u);
    EXPECT_EQ(screen_.countdowns[0]->digits, std::vector<std::string>{"1"});
    timers_.advance(1000);
    // Shows the window that has ended: "1" when it opened, "0" a second later. The lock and the
    // next window belong to that same step.
    EXPECT_EQ(screen_.countdowns[0]->digits, (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(fake_actions_.locks, 1);
    ASSERT_EQ(screen_.countdowns.size(), 2u);
    EXPECT_EQ(screen_.countdowns[1]->digits, std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(Values, CountdownStartValueTest, ::testing::Values(0, -5, 1));

TEST_F(OvixAppTest, OpeningWhileAWindowExistsRaisesIt) {
    clock_.set(at(22, 0, 0.0));
    write_settings({rule("22:00", "23:00")}, 15);
    OvixApp& app = start();
    timers_.advance(2000);
    // Asks for a window while one is open. The existing one is brought to the front, and no second
    // one is made.
    app.lock_countdown_window();
    ASSERT_EQ(screen_.countdowns.size(), 1u);
    EXPECT_EQ(screen_.countdowns[0]->raises, 1);
    EXPECT_EQ(screen_.countdowns[0]->digits.back(), "13") << "the count goes on unchanged";
    timers_.advance(1000);
    // One second later it shows 12. A second chain of ticks started by the extra call would have
    // brought it to 11.
    EXPECT_EQ(screen_.countdowns[0]->digits.back(), "12");
}

// One action type of the settings with what it must lead to: the heading of the window, the
// console line and the text of the error box.
struct ActionCase {
    std::string action_type;
    std::string heading;
    std::string printed;
    std::string error_message;  // empty: no message box
};
void PrintTo(const ActionCase& action, std::ostream* out) {
    *out << action.action_type << (action.error_message.empty() ? "" : " failing");
}

class ZeroStepActionTest : public OvixAppTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ZeroStepActionTest, TheZeroStepCarriesOutTheActionOfTheSettings) {
    // Both errors are set in all cases. They come into play only for the action that calls the
    // function in question; locking and the unknown types ignore them.
    fake_actions_.sleep_error = "Command 'sleep' returned non-zero exit status 1.";
    fake_actions_.shutdown_error = "Command 'shutdown' returned non-zero exit status 1.";
    clock_.set(at(22, 0, 0.0));
    write_settings({rule("22:00", "23:00")}, 1, GetParam().action_type);
    start();
    // The error is shown once the next check has run: a box that nobody answers must not hold up
    // the next countdown.
    bool next_countdown_open_while_message_open = false;
    // Both flags start as false, so the test also fails if the hook is never called.
    bool first_closed_while_message_open = false;
    // Runs while the box is open and looks at the windows in that moment. After advance() returns,
    // the order of closing, opening and showing could no longer be seen.
    screen_.while_message_open = [&](const ShownMessage&) {
        first_closed_while_message_open = !screen_.countdowns.front()->open;
        next_countdown_open_while_message_open = screen_.countdowns.size() == 2 && screen_.countdowns[1]->open;
    };
    timers_.advance(1000);
    EXPECT_EQ(screen_.countdowns.front()->content.heading, GetParam().heading);
    EXPECT_EQ(screen_.countdowns.front()->digits.back(), "0");
    EXPECT_EQ(console_.count(GetParam().printed), 1u);
    if (GetParam().error_message.empty()) {
        EXPECT_TRUE(screen_.messages.empty());
    } else {
        ASSERT_EQ(screen_.messages.size(), 1u);
        EXPECT_EQ(screen_.messages[0].kind, MessageKind::error);
        EXPECT_EQ(screen_.messages[0].title, "エラー");
        EXPECT_EQ(screen_.messages[0].text, GetParam().error_message);
        EXPECT_EQ(screen_.messages[0].owner, nullptr) << "over the hidden main window, which outlives the countdowns";
        EXPECT_TRUE(first_closed_while_message_open);
        EXPECT_TRUE(next_countdown_open_while_message_open);
    }
    EXPECT_FALSE(screen_.countdowns.front()->open);
    EXPECT_EQ(screen_.countdowns.size(), 2u) << "the rule still holds, so the next countdown opens";
}

// Nobody answers the error: the countdowns and the actions go on behind it, and later failures
// add no box on top of it.
TEST_F(OvixAppTest, AnUnansweredActionErrorHoldsUpNothing) {
    fake_actions_.shutdown_error = "Command 'shutdown' returned non-zero exit status 1.";
    clock_.set(at(22, 0, 0.0));
    // Countdowns of 2 seconds from 22:00:00: the first failure comes at 22:00:02 and opens the
    // first box.
    write_settings({rule("22:00", "23:00")}, 2, "shutdown");
    OvixApp& app = start();
    int boxes_open = 0;
    int most_boxes_open = 0;
    screen_.while_message_open = [&](const ShownMessage&) {
        most_boxes_open = std::max(most_boxes_open, ++boxes_open);
        if (screen_.messages.size() == 1) {
            // Time goes on inside the box, from 22:00:02 to 22:00:06. Countdowns end at :04 and
            // :06, so three shutdowns were tried, and the fourth window opened at :06.
            timers_.advance(4000);  // nobody answers the first box for a while
            EXPECT_EQ(fake_actions_.shutdowns, 3) << "two more countdowns ran to zero while the box was open";
            EXPECT_EQ(screen_.messages.size(), 1u) << "no box on top of the one that waits";
            EXPECT_EQ(screen_.countdowns.size(), 4u);
            EXPECT_EQ(app.phase(), MonitorPhase::counting);
        }
        --boxes_open;
    };
    // The outer advance ends at 22:00:10 and the 4 seconds spent in the box are part of it. Zeros
    // at :02, :04, :06, :08 and :10 make five shutdowns; the boxes come at :02, :08 and :10.
    timers_.advance(10'000);
    EXPECT_EQ(most_boxes_open, 1);
    EXPECT_EQ(fake_actions_.shutdowns, 5);
    EXPECT_EQ(screen_.messages.size(), 3u) << "once answered, the next failure is shown again";
}

// Reading the files may take long (a holiday file on a network share that has gone away): the
// countdown that the check opens afterwards does not count that time as a time skip.
TEST_F(OvixAppTest, ASlowReadDoesNotCostTheCountdownItOpens) {
    write_settings({rule("22:00", "23:30")}, 15);
    OvixApp& app = start();  // 21:59:50: no rule in force yet
    write_settings({rule("22:00", "23:30")}, 15, "lock", " ");  // a new version, read at the next check
    // Only the first read after this point is slow: the counter is tested and then lowered, so
    // later reads take no time.
    int slow_reads = 1;
    files_.while_reading = [&](const std::filesystem::path&) {
        // 70 seconds lies above the limit of 60. The check begins at 21:59:55 and has its data at
        // 22:01:05; a countdown that measured its first tick from the beginning of the check would
        // see a skip of 71 seconds and cancel itself.
        if (slow_reads-- > 0) clock_.jump_seconds(70);
    };
    timers_.advance(RULE_CHECK_INTERVAL_MS);  // the read takes the clock past 22:00
    ASSERT_EQ(screen_.countdowns.size(), 1u);
    EXPECT_TRUE(countdown().open);
    timers_.advance(1000);
    EXPECT_EQ(countdown().digits, (std::vector<std::string>{"15", "14"}));
    EXPECT_EQ(console_.count_starting_with("Time skip"), 0u);
    EXPECT_EQ(app.phase(), MonitorPhase::counting);
}

TEST_F(OvixAppTest, ASlowReadAtStartIsNoTimeSkip) {
    write_settings({rule("22:00", "23:30")}, 15);
    // Reading during construction moves the clock by more than the limit as well, and the first
    // check must not measure its gap from before that read.
    files_.while_reading = [&](const std::filesystem::path&) { clock_.jump_seconds(70); };
    start();
    EXPECT_EQ(console_.count_starting_with("Time skip"), 0u);
}

TEST_F(OvixAppTest, SlowReadsAtEveryCheckNeitherRecurseNorStopTheCountdowns) {
    clock_.set(at(22, 0, 0.0));
    write_settings({rule("22:00", "23:30")}, 3);
    // Just above the limit of 60 seconds, so a single read would be taken for a time skip if its
    // duration counted as one.
    files_.while_reading = [&](const std::filesystem::path&) { clock_.jump_seconds(61); };
    OvixApp& app = start();
    ASSERT_EQ(screen_.countdowns.size(), 1u);
    timers_.advance(3000);
    EXPECT_EQ(fake_actions_.locks, 1);
    EXPECT_EQ(screen_.countdowns.size(), 2u);
    // The second window shows only its start value: it was opened at the zero step and has not
    // been cancelled and opened anew.
    EXPECT_EQ(countdown(1).digits, std::vector<std::string>{"3"});
    EXPECT_EQ(app.phase(), MonitorPhase::counting);
}

// A time skip found by a countdown's tick is handed to a check that runs from the event loop.
TEST_F(OvixAppTest, ATimeSkipInTheCountdownChecksAgainFromTheLoop) {
    start_counting();
    // With the second of the timer below, the tick sees a gap of 121 seconds.
    clock_.jump_seconds(120);
    // The count of reads is taken just before the skip, so that the check that follows can be
    // shown to have used what was read earlier.
    const std::size_t reads_before = static_cast<std::size_t>(files_.reads);
    timers_.advance(1000);
    EXPECT_FALSE(countdown(0).open);
    ASSERT_EQ(screen_.countdowns.size(), 2u);
    EXPECT_TRUE(countdown(1).open);
    EXPECT_EQ(static_cast<std::size_t>(files_.reads), reads_before) << "the file has not changed: one check, no reread";
    EXPECT_EQ(console_.count("Resetting countdown state."), 1u);
}

// A settings file on a drive that may block is read off the event loop; the checks go on every
// 5 seconds with the last rules, and no second read starts while one is under way.
TEST_F(OvixAppTest, AFileThatMayBlockIsReadOffTheLoopWhileTheChecksGoOn) {
    // Set before the start, because the read in the constructor must already go to the background.
    files_.blocking.insert(config_file());
    write_settings({rule("22:00", "23:30")});
    OvixApp& app = start();
    EXPECT_EQ(tasks_.pending(), 1u);
    EXPECT_TRUE(app.settings().active_rules_data.empty()) << "not read yet";
    EXPECT_TRUE(timers_.has_pending(RULE_CHECK_INTERVAL_MS));
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(tasks_.pending(), 1u) << "the read under way is not started again";
    // The result reaches the settings as soon as the task is finished, without waiting for the
    // next check.
    tasks_.finish_all();
    EXPECT_EQ(app.settings().active_rules_data.size(), 1u);
    timers_.advance(RULE_CHECK_INTERVAL_MS);  // 22:00:00: a new read starts; the rules read last apply
    EXPECT_EQ(screen_.open_countdowns(), 1u);
    EXPECT_EQ(tasks_.pending(), 1u);

    // The read never comes back: a saved change waits, and the enforcement goes on as it was.
    write_settings({});
    // Closes the open window until 22:10:00. The countdown expected below is thus a new one,
    // opened from the remembered rules while the read is still pending.
    countdown().press_extend(10);
    timers_.advance(11 * 60 * 1000);
    EXPECT_EQ(tasks_.pending(), 1u);
    EXPECT_EQ(screen_.open_countdowns(), 1u) << "the last rules hold while the read hangs";
    // The read fetches the file now and so finds the empty rule list saved above.
    tasks_.finish_all();
    EXPECT_TRUE(app.settings().active_rules_data.empty());
}

// Action types are compared exactly: "Lock" is as unknown as "hibernate". Unknown types still get
// a countdown, with a neutral heading, and end in a console line without an error box.
INSTANTIATE_TEST_SUITE_P(
    Actions, ZeroStepActionTest,
    ::testing::Values(
        ActionCase{"lock", "PCをロックまで残り:", "Executing LockWorkStation", ""},
        ActionCase{"sleep", "スリープまで残り:", "Executing System Sleep",
                   "スリープの実行に失敗しました: Command 'sleep' returned non-zero exit status 1."},
        ActionCase{"shutdown", "シャットダウンまで残り:", "Executing System Shutdown",
                   "シャットダウンの実行に失敗しました: Command 'shutdown' returned non-zero exit status 1."},
        ActionCase{"Lock", "アクションまで残り:", "Unknown action type: Lock", ""},
        ActionCase{"hibernate", "アクションまで残り:", "Unknown action type: hibernate", ""}));

TEST_F(OvixAppTest, OffWindowsEveryActionIsSkipped) {
    // Set before start(), which passes the pointer on. The countdown runs as usual and the action
    // is left out only at zero.
    actions_ = nullptr;
    clock_.set(at(22, 0, 0.0));
    write_settings({rule("22:00", "23:00")}, 1, "shutdown");
    start();
    timers_.advance(1000);
    EXPECT_EQ(console_.count("Non-Windows system. Skipping action: shutdown"), 1u);
    EXPECT_EQ(fake_actions_.shutdowns, 0);
}

TEST_F(OvixAppTest, WithoutTheLockFunctionTheLockIsReportedAsUnavailable) {
    // Stands for a system whose lock function could not be found. The person is told so in a box,
    // and the console line that announces a lock does not appear.
    fake_actions_.lock_bound = false;
    clock_.set(at(22, 0, 0.0));
    write_settings({rule("22:00", "23:00")}, 1);
    start();
    timers_.advance(1000);
    ASSERT_EQ(screen_.messages.size(), 1u);
    EXPECT_EQ(screen_.messages[0].text, "PCロック機能は利用できません。");
    EXPECT_EQ(console_.count("Executing LockWorkStation"), 0u);
}

TEST_F(OvixAppTest, ThePasswordHashIsReadAtStart) {
    // Sixty-four hexadecimal characters, the length of a SHA-256 digest in hexadecimal.
    passwords_.hash = std::string(64, 'a');
    EXPECT_EQ(start().password_hash(), std::string(64, 'a'));
}

// Whole numbers keep ".0", others get as many digits as are needed to tell the value from its
// neighbours. The last case has 16 significant digits, close to what a double can hold, so a
// format with fewer digits would fail it.
TEST(FormatFloat, WritesTheShortestDecimalWithAFraction) {
    EXPECT_EQ(format_float(61.0), "61.0");
    EXPECT_EQ(format_float(60.5), "60.5");
    EXPECT_EQ(format_float(3600.25), "3600.25");
    EXPECT_EQ(format_float(-3600.0), "-3600.0");
    EXPECT_EQ(format_float(1765790000.123456), "1765790000.123456");
}

}  // namespace
}  // namespace kairon

namespace kairon {
namespace {

// The parameter is the length of the extension in minutes.
class ExtensionTest : public OvixAppTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExtensionTest, WithoutAPasswordTheExtensionPostponesTheRuleTest) {
    const int minutes = GetParam();
    OvixApp& app = start_counting();
    bool countdown_during_message = false;
    // The message about the extension stays open for 20 seconds, during which checks come due. The
    // extension has to be in force before the message appears, or one of them would open a
    // countdown behind it.
    screen_.while_message_open = [&](const ShownMessage&) {
        timers_.advance(20'000);  // the checks go on behind the message, testing no rule
        countdown_during_message = screen_.open_countdowns() > 0;
    };
    countdown().press_extend(minutes);

    EXPECT_TRUE(screen_.auth_dialogs.empty());
    EXPECT_FALSE(countdown().open);
    ASSERT_EQ(screen_.messages.size(), 1u);
    EXPECT_EQ(screen_.messages[0].owner, nullptr) << "over the hidden main window";
    EXPECT_EQ(screen_.messages[0].kind, MessageKind::information);
    EXPECT_EQ(screen_.messages[0].title, "一時延長");
    EXPECT_EQ(screen_.messages[0].text, std::to_string(minutes) + "分延長しました。");
    EXPECT_FALSE(countdown_during_message);
    // Counted from the moment of the press at 22:00:05, not from the end of the message: for 10
    // minutes this is 22:10:05.
    EXPECT_EQ(app.snooze_until(), at(22, 0, 5.0).plus_minutes(minutes));
    EXPECT_FALSE(app.is_countdown_active());

    // Checks run every 5 s (from 22:00:05, +20 s during the message) and the first one at or
    // after the end of the extension tests the rule again.
    timers_.advance(minutes * 60'000LL - 20'000 - 1);
    // For 10 minutes, 20 seconds in the message and 579,999 ms here lead to 22:10:04.999, one
    // millisecond before the extension ends.
    EXPECT_EQ(screen_.countdowns.size(), 1u);
    timers_.advance(1);
    EXPECT_EQ(screen_.countdowns.size(), 2u);
    EXPECT_TRUE(countdown(1).open);
}

INSTANTIATE_TEST_SUITE_P(Minutes, ExtensionTest, ::testing::Values(10, 30, 60));

TEST_F(OvixAppTest, WithAPasswordAWrongEntryIsRefusedAndTheRightOneExtends) {
    OvixApp& app = start_counting();
    // Since the monitor started without a password, a dialog can appear only if the store is read
    // again at the press of the button.
    passwords_.hash = *make_password_hash("合言葉", *crypto_);  // set after the monitor started
    screen_.typed_entries = {"wrong", "合言葉"};
    // Noted beforehand, because the window is closed by the time press_extend() returns.
    const DialogOwner* countdown_window = countdown().window;
    countdown().press_extend(30);
    ASSERT_EQ(screen_.auth_dialogs.size(), 1u);
    EXPECT_EQ(screen_.auth_dialogs[0].parent, countdown_window) << "the dialog belongs to the countdown window";
    EXPECT_EQ(screen_.auth_dialogs[0].message, "設定を変更するにはパスワードを入力してください。");
    EXPECT_EQ(screen_.auth_dialogs[0].attempts, (std::vector<bool>{false, true}));
    EXPECT_TRUE(app.snooze_until().has_value());
    // The hash read for this dialog has also become the one that the monitor reports.
    EXPECT_EQ(app.password_hash(), passwords_.hash);
}

// The hash takes some 0.65 s under Wine; on the event loop, a stream of Return presses would keep
// the countdown's tick from running, and the gap it then saw would restart the countdown.
TEST_F(OvixAppTest, EachEntryIsCheckedOffTheEventLoopWhileTheCountdownTicksOn) {
    start_counting(15);
    passwords_.hash = *make_password_hash("pw", *crypto_);
    screen_.typed_entries = {"wrong", "wrong", "wrong"};
    std::vector<int> hashes_when_loop_turned;
    // Called once for each entry, after the check was handed over and before it runs. The number
    // of hashes is noted first, then one second passes for the countdown.
    screen_.while_checking = [&] {
        hashes_when_loop_turned.push_back(crypto_->pbkdf2_calls);
        timers_.advance(1000);
    };
    // Taken after make_password_hash() above, so hashes made while preparing the test do not
    // matter.
    const int hashes_before = crypto_->pbkdf2_calls;
    countdown().press_extend(10);
    // At the first entry no hash has been computed, at the second one, at the third two. A hash
    // computed on the loop would show up one entry earlier.
    EXPECT_EQ(hashes_when_loop_turned, (std::vector<int>{hashes_before, hashes_before + 1, hashes_before + 2}))
        << "each hash runs only in the background task, after the loop has turned";
    // Three entries of one second each take the countdown from 15 to 12, one number per second.
    EXPECT_EQ(countdown().digits, (std::vector<std::string>{"15", "14", "13", "12"}));
    EXPECT_EQ(console_.count_starting_with("Time skip"), 0u);
    // The entries are still held by the screen, so their emptiness comes from the check wiping the
    // shared object and not from its release.
    for (const auto& entry : screen_.given_entries) EXPECT_TRUE(entry->empty()) << "wiped once its hash was computed";
}

// Anyone who can read HKCU reverses an unsalted SHA-256 in seconds.
TEST_F(OvixAppTest, ALegacyHashIsReplacedByTheSaltedFormAtTheFirstRightEntry) {
    const auto digest = crypto_->sha256("合言葉");
    // The older form of the stored password: the plain SHA-256 of the text in hexadecimal, with no
    // salt.
    const std::string legacy = to_hex(digest->data(), digest->size());
    OvixApp& app = start_counting();
    passwords_.hash = legacy;
    screen_.typed_entries = {"違う"};
    // The wrong entry is refused and the dialog then cancelled, so the countdown is still open for
    // the second try.
    countdown().press_extend(10);
    EXPECT_TRUE(passwords_.saved.empty()) << "a wrong entry changes nothing";

    screen_.typed_entries = {"合言葉"};
    countdown().press_extend(10);
    ASSERT_EQ(passwords_.saved.size(), 1u);
    // rfind() with position 0 looks only at the beginning of the text, so a result of 0 means that
    // it starts with this prefix.
    EXPECT_EQ(passwords_.saved[0].rfind("pbkdf2-sha256$600000$", 0), 0u) << passwords_.saved[0];
    // The salt makes the stored text differ from one hash to the next, so the rewritten form is
    // tested by verifying the password against it.
    EXPECT_TRUE(verify_password("合言葉", passwords_.saved[0], *crypto_));
    EXPECT_EQ(app.password_hash(), passwords_.saved[0]);
    EXPECT_EQ(app.phase(), MonitorPhase::snoozed);
}

TEST_F(OvixAppTest, ACheckThatEndsAfterTheCountdownClosedTheDialogChangesNothing) {
    const auto digest = crypto_->sha256("pw");
    // Three seconds on the countdown, and three seconds pass between the entry and its answer:
    // zero comes first and closes the window that the dialog belongs to.
    OvixApp& app = start_counting(3);
    passwords_.hash = to_hex(digest->data(), digest->size());
    screen_.typed_entries = {"pw"};
    screen_.while_checking = [&] { timers_.advance(3000); };
    countdown().press_extend(10);
    EXPECT_EQ(fake_actions_.locks, 1);
    EXPECT_TRUE(passwords_.saved.empty());
    // Zero locked the PC, and the rule still held, so a new countdown is open. The entry was
    // right, but it was meant for a window that no longer exists.
    EXPECT_EQ(app.phase(), MonitorPhase::counting) << "the next countdown, not an extension";
    EXPECT_TRUE(screen_.messages.empty());
}

TEST_F(OvixAppTest, AFailedRewriteIsReportedAndTheRightEntryStillExtends) {
    const auto digest = crypto_->sha256("pw");
    // Only saving fails. The password was correct, so the extension is granted and the old form
    // stays in the store, to be replaced at a later right entry.
    passwords_.save_error = "access denied";
    OvixApp& app = start_counting();
    passwords_.hash = to_hex(digest->data(), digest->size());
    screen_.typed_entries = {"pw"};
    countdown().press_extend(10);
    EXPECT_EQ(console_.count("Error saving password hash to registry: access denied"), 1u);
    EXPECT_EQ(app.phase(), MonitorPhase::snoozed);
}

TEST_F(OvixAppTest, ASaltedHashIsNeverRewritten) {
    start_counting();
    // Already in the salted form, so a right entry has nothing to replace.
    passwords_.hash = *make_password_hash("pw", *crypto_);
    screen_.typed_entries = {"pw"};
    countdown().press_extend(10);
    EXPECT_TRUE(passwords_.saved.empty());
}

TEST_F(OvixAppTest, ThePasswordIsReadAgainBeforeEveryExtension) {
    start_counting();
    passwords_.hash = *make_password_hash("pw", *crypto_);
    // Reads made at the start are left out of the comparison.
    const int reads = passwords_.reads;
    countdown().press_extend(10);  // cancelled: no entry typed
    EXPECT_EQ(passwords_.reads, reads + 1);
    EXPECT_EQ(screen_.auth_dialogs.size(), 1u);
    // The monitor had seen a password a moment ago. Had it kept that hash, a dialog would appear
    // once more.
    passwords_.hash.clear();  // removed in the manager
    countdown().press_extend(10);
    EXPECT_EQ(screen_.auth_dialogs.size(), 1u) << "no dialog without a password";
    EXPECT_FALSE(countdown().open);
}

TEST_F(OvixAppTest, ACancelledDialogChangesNothingAndTheCountdownGoesOn) {
    OvixApp& app = start_counting();
    passwords_.hash = *make_password_hash("pw", *crypto_);
    screen_.typed_entries = {"nope"};
    // Each of the two dialogs stays open for three seconds: 15 falls to 12 behind the first and to
    // 9 behind the second.
    screen_.while_dialog_open = [&] { timers_.advance(3000); };
    countdown().press_extend(60);
    countdown().press_unlock();
    EXPECT_FALSE(app.snooze_until().has_value());
    EXPECT_TRUE(countdown().open);
    EXPECT_EQ(countdown().digits.back(), "9") << "the countdown kept running behind both dialogs";
    EXPECT_TRUE(launcher_.started.empty());
    EXPECT_TRUE(screen_.messages.empty());
}

TEST_F(OvixAppTest, ReachingZeroBehindTheDialogClosesItAndNothingIsExtendedOrUnlocked) {
    OvixApp& app = start_counting(3);
    passwords_.hash = *make_password_hash("pw", *crypto_);
    screen_.typed_entries = {"pw"};  // typed too late
    // The countdown reaches zero while the dialog waits for its entry. run_auth_dialog then finds
    // its parent closed and types nothing, hence the empty `attempts`.
    screen_.while_dialog_open = [&] { timers_.advance(3000); };
    countdown().press_extend(10);
    EXPECT_EQ(fake_actions_.locks, 1);
    EXPECT_TRUE(screen_.auth_dialogs[0].attempts.empty());
    EXPECT_FALSE(app.snooze_until().has_value());
    EXPECT_TRUE(screen_.messages.empty());
    ASSERT_EQ(screen_.countdowns.size(), 2u) << "the rule still holds: the next countdown is open";
    EXPECT_TRUE(countdown(1).open);
    EXPECT_TRUE(app.is_countdown_active());

    // The same hook runs again and takes the second countdown to zero too, so the unlock meets the
    // same end as the extension: a lock, no manager and no closing of the main window.
    countdown(1).press_unlock();
    EXPECT_EQ(fake_actions_.locks, 2);
    EXPECT_TRUE(launcher_.started.empty());
    EXPECT_EQ(screen_.main_window_closes, 0);
}

TEST_F(OvixAppTest, UnlockStartsTheManagerWithAFreshTokenAndEndsTheMonitor) {
    std::filesystem::create_directories(app_base());
    // The monitor only looks whether the file exists before it calls the launcher, and the fake
    // launcher does not run it, so any content will do.
    std::ofstream(app_base() / "Kairon.exe") << "MZ";
    start_counting();
    countdown().press_unlock();
    ASSERT_EQ(launcher_.started.size(), 1u);
    EXPECT_EQ(launcher_.started[0].program, app_base() / "Kairon.exe");
    const auto& arguments = launcher_.started[0].arguments;
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(arguments[0], "--from-ovix-unlock");
    EXPECT_EQ(arguments[1], "--unlock-token");
    EXPECT_EQ(arguments[2].size(), 43u);
    const auto token_file = read_file_bytes(directory_ / "Kairon" / "ovix_unlock_auth.json");
    ASSERT_TRUE(token_file);
    // The token on the command line and the one in the file have to be the same, since the file is
    // what the started manager can compare it with.
    EXPECT_EQ(nlohmann::json::parse(*token_file)["token"], arguments[2]);
    EXPECT_EQ(console_.count("Starting Kairon.exe at: " + (app_base() / "Kairon.exe").string()), 1u);
    EXPECT_FALSE(countdown().open);
    // Asked for once, after the launch succeeded; the failing cases further down show that it is
    // not asked for otherwise.
    EXPECT_EQ(screen_.main_window_closes, 1);
}

// A way for the unlock to fail. Only the beginning of the message is compared, as the rest can
// hold a path that changes from run to run.
struct HaltCase {
    bool manager_present;
    std::optional<std::string> launch_error;
    std::string message_prefix;
};
void PrintTo(const HaltCase& halt, std::ostream* out) {
    *out << (halt.manager_present ? "manager fails to start" : "manager missing");
}

class FailedUnlockTest : public OvixAppTest, public ::testing::WithParamInterface<HaltCase> {};

TEST_P(FailedUnlockTest, AFailedUnlockReportsAndHaltsTheMonitor) {
    if (GetParam().manager_present) {
        std::filesystem::create_directories(app_base());
        std::ofstream(app_base() / "Kairon.exe") << "MZ";
    }
    launcher_.error = GetParam().launch_error;
    OvixApp& app = start_counting();
    // No password is stored, so the unlock goes straight to the manager without a dialog.
    countdown().press_unlock();
    ASSERT_EQ(screen_.messages.size(), 1u);
    EXPECT_EQ(screen_.messages[0].owner, nullptr);
    EXPECT_EQ(screen_.messages[0].title, "エラー");
    EXPECT_EQ(screen_.messages[0].text.rfind(GetParam().message_prefix, 0), 0u) << screen_.messages[0].text;
    EXPECT_EQ(screen_.main_window_closes, 0);
    EXPECT_FALSE(countdown().open);
    // is_countdown_active() is also true for a halted monitor, although no window is open. It
    // tells that no check may run, not that something is being counted.
    EXPECT_TRUE(app.is_countdown_active()) << "halted";
    // Even an explicit request to go on checking has to be ignored in this state; the ten minutes
    // that follow would otherwise show a check or a new window.
    app.start_rule_check_timer();
    timers_.advance(600'000);
    EXPECT_EQ(screen_.countdowns.size(), 1u) << "a halted monitor checks nothing";
    EXPECT_FALSE(timers_.has_pending(RULE_CHECK_INTERVAL_MS));
}

// In the first case the launcher is not reached. In the second the launcher's own error text must
// appear in the message.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedUnlockTest,
    ::testing::Values(HaltCase{false, std::nullopt, "Kairon.exeが見つかりませんでした: "},
                      HaltCase{true, std::string("access denied"), "Kairon.exeの起動に失敗しました: access denied"}));

// The button's handler closes its own window and then shows a message box, whose nested loop runs
// the timers that are due; the window must outlive the handler all the same.
struct ClosingHandlerCase {
    // Shown as the parameter's name when a case fails.
    const char* label;
    bool extend;
    bool manager_present;
    std::optional<std::string> launch_error;
};
void PrintTo(const ClosingHandlerCase& c, std::ostream* out) { *out << c.label; }

class ClosingHandlerTest : public OvixAppTest, public ::testing::WithParamInterface<ClosingHandlerCase> {};

TEST_P(ClosingHandlerTest, AWindowClosedByItsOwnButtonIsFreedOnlyBackAtTheTopOfTheLoop) {
    if (GetParam().manager_present) {
        std::filesystem::create_directories(app_base());
        std::ofstream(app_base() / "Kairon.exe") << "MZ";
    }
    launcher_.error = GetParam().launch_error;
    start_counting();
    // Starts as true, so the test cannot pass without the hook having run.
    bool freed_during_message = true;
    screen_.while_message_open = [&](const ShownMessage&) {
        // The release of the closed window is due by now. It must still wait, because the handler
        // that closed the window is further up the stack and returns into it.
        timers_.run_due();
        freed_during_message = countdown().window == nullptr;
    };
    if (GetParam().extend) {
        countdown().press_extend(10);
    } else {
        countdown().press_unlock();
    }
    ASSERT_EQ(screen_.messages.size(), 1u);
    EXPECT_FALSE(freed_during_message);
    EXPECT_FALSE(countdown().open);
    timers_.run_due();
    EXPECT_EQ(countdown().window, nullptr) << "freed once the loop is back at its top";
}

// Three paths on which a button's handler closes its window and then shows a message: the
// extension, and the two failures of the unlock.
INSTANTIATE_TEST_SUITE_P(
    Handlers, ClosingHandlerTest,
    ::testing::Values(ClosingHandlerCase{"extension", true, false, std::nullopt},
                      ClosingHandlerCase{"unlock without the manager", false, false, std::nullopt},
                      ClosingHandlerCase{"unlock failing to start the manager", false, true, std::string("denied")}));

TEST_F(OvixAppTest, OnePhaseTellsWhatTheMonitorDoes) {
    std::filesystem::create_directories(app_base());
    std::ofstream(app_base() / "Kairon.exe") << "MZ";
    // Makes the unlock at the end fail, which is what leads to the halted phase.
    launcher_.error = "denied";
    write_settings({rule("22:00", "23:00")}, 2);
    OvixApp& app = start();
    EXPECT_EQ(app.phase(), MonitorPhase::checking);
    timers_.advance(10'000);
    EXPECT_EQ(app.phase(), MonitorPhase::counting);
    // The window that opened at 22:00:00. The extension lasts until 22:10:00, which is exactly
    // where the next advance stops.
    countdown().press_extend(10);
    EXPECT_EQ(app.phase(), MonitorPhase::snoozed);
    EXPECT_FALSE(app.is_countdown_active());
    timers_.advance(600'000);
    EXPECT_EQ(app.phase(), MonitorPhase::counting) << "the rule holds when the extension ends";
    // Two seconds take the second window to zero; the action is made and the third window opens in
    // the same step.
    timers_.advance(2000);
    EXPECT_EQ(fake_actions_.locks, 1);
    EXPECT_EQ(app.phase(), MonitorPhase::counting) << "and the next countdown follows the action";
    // Index 2 is the third window: one before the extension, one after it and one after the lock.
    countdown(2).press_unlock();
    EXPECT_EQ(app.phase(), MonitorPhase::halted);
    EXPECT_TRUE(app.is_countdown_active());
}

TEST_F(OvixAppTest, ACheckThatThrowsIsReportedAndTheNextCheckIsStillArmed) {
    write_settings({rule("22:00", "23:00")});
    // The next window fails once, in the way a lack of memory would; the one after it opens.
    screen_.failing_countdown_windows = 1;
    OvixApp& app = start();
    timers_.advance(10'000);  // the check at 22:00:00 finds the rule in force
    EXPECT_EQ(console_.count("Error during rule check: no memory for the window"), 1u);
    // The phase may not stay at counting when there is no window, or the checks would end for
    // good.
    EXPECT_EQ(app.phase(), MonitorPhase::checking);
    EXPECT_TRUE(timers_.has_pending(RULE_CHECK_INTERVAL_MS));
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(screen_.open_countdowns(), 1u) << "the next check opens the countdown";
    EXPECT_EQ(app.phase(), MonitorPhase::counting);
}

TEST_F(OvixAppTest, TheMissingManagerMessageNamesItsFullPath) {
    start_counting();
    countdown().press_unlock();
    ASSERT_EQ(screen_.messages.size(), 1u);
    EXPECT_EQ(screen_.messages[0].text, "Kairon.exeが見つかりませんでした: " + (app_base() / "Kairon.exe").string());
    // The manager is looked for first. A token file left behind by a failed unlock would be one
    // that nobody picks up.
    EXPECT_FALSE(std::filesystem::exists(directory_ / "Kairon" / "ovix_unlock_auth.json")) << "no token is made";
}

// The activity history as the monitor writes it.

using history::ActionTaken;
using history::CountdownStarted;
using history::MonitorStarted;
using history::MonitorStopped;

TEST_F(OvixAppTest, AMonitorEndedByForceWhileThePcRanLeavesAGapBeforeItsStart) {
    // Prepares what an earlier run left: a start at 20:00, no stop, and a last sign of life at
    // 21:30.
    std::filesystem::create_directories(config_dir());
    std::ofstream(config_dir() / "history.jsonl", std::ios::binary)
        << format_history_line(test::at(2026, 12, 15, 20, 0), MonitorStarted{});
    std::ofstream(config_dir() / "monitor.alive", std::ios::binary) << "2026-12-15T21:30:00+09:00";
    // The uptime decides. 21:59:50 less two hours is before 21:30, so the PC ran all the time
    // between the last sign of life and this start, and the missing half hour is the monitor's
    // own.
    system_times_.seconds = 2 * 3600.0;  // booted at 19:59:50
    start();
    const std::vector<HistoryEvent> expected{
        MonitorStarted{},
        history::MonitorGap{test::at(2026, 12, 15, 21, 30), test::at(2026, 12, 15, 21, 59, 50)},
        MonitorStarted{}};
    EXPECT_EQ(recorded(), expected);
    EXPECT_EQ(read_monitor_alive(config_dir()), test::at(2026, 12, 15, 21, 59, 50)) << "rewritten at the start";

    // A restart after a boot later than the sign of life, or after a stop, is no gap.
    app_.reset();
    // After the jump it is 22:59:50 and the PC has been up for a minute. It was started at
    // 22:58:50, later than the last sign of life, so the monitor may have ended along with the PC.
    system_times_.seconds = 60.0;
    clock_.jump_seconds(3600.0);
    start();
    app_->history().record_stop(StopReason::exit);
    app_.reset();
    // The uptime of a day would allow a gap again, but the stop recorded above explains the
    // absence.
    system_times_.seconds = 24 * 3600.0;
    start();
    EXPECT_EQ(recorded().size(), expected.size() + 3) << "started, stopped, started";
    EXPECT_EQ(recorded().back(), HistoryEvent(MonitorStarted{}));
}

// The sign of life is rewritten at most once a minute, by the checks and, while no check runs, by
// the countdown's ticks.
TEST_F(OvixAppTest, TheSignOfLifeFollowsTheChecksAndALongCountdown) {
    // A countdown of 600 seconds is still running at the last look, at 22:05:50, so that sign of
    // life can only come from its ticks.
    write_settings({rule("22:00", "23:00")}, 600);
    start();
    const auto alive = [this] { return read_monitor_alive(config_dir())->local; };
    EXPECT_EQ(alive(), at(21, 59, 50.0));
    timers_.advance(55'000);
    // At 22:00:45 the file is 55 seconds old. A minute is complete at 22:00:50, and this is where
    // it is written again.
    EXPECT_EQ(alive(), at(21, 59, 50.0)) << "less than a minute later";
    timers_.advance(5000);  // 22:00:50, counting since 22:00:00
    EXPECT_EQ(alive(), at(22, 0, 50.0));
    timers_.advance(300'000);
    EXPECT_EQ(screen_.open_countdowns(), 1u);
    EXPECT_EQ(alive(), at(22, 5, 50.0));
}

TEST_F(OvixAppTest, ACountdownToZeroRecordsTheRuleInForceAndTheActionTaken) {
    clock_.set(at(23, 30, 0.0));
    // The first rule ended long before 23:30. The event must therefore carry the second one's
    // times, as minutes of the day: 1380 and 90, the end lying after midnight.
    write_settings({rule("21:00", "22:00"), rule("23:00", "01:30")}, 3);
    start();
    timers_.advance(3000);
    const std::vector<HistoryEvent> expected{MonitorStarted{}, CountdownStarted{23 * 60, 90, 3},
                                             ActionTaken{HistoryAction::lock, true, ""}, CountdownStarted{23 * 60, 90, 3}};
    EXPECT_EQ(recorded(), expected) << "the next countdown is a new one";
}

// What the action came to at zero: done, written as the system is asked, and a failure as a line
// of its own; an action that was never asked of the system is not recorded.
TEST_F(OvixAppTest, TheActionsOutcomeIsRecordedWithTheSystemsOwnError) {
    struct Case {
        const char* name;
        std::string action;
        bool lock_bound;
        bool on_windows;
        std::vector<HistoryEvent> recorded;
    };
    // For the refused sleep two lines are expected: the first is written as the system is asked,
    // the second when it has answered with an error. A missing lock function is known beforehand
    // and gives a failure alone.
    const Case cases[] = {
        {"lock", "lock", true, true, {ActionTaken{HistoryAction::lock, true, ""}}},
        {"no lock function", "lock", false, true, {ActionTaken{HistoryAction::lock, false, "PCロック機能は利用できません。"}}},
        {"sleep refused",
         "sleep",
         true,
         true,
         {ActionTaken{HistoryAction::sleep, true, ""}, ActionTaken{HistoryAction::sleep, false, "Access is denied."}}},
        {"shutdown", "shutdown", true, true, {ActionTaken{HistoryAction::shutdown, true, ""}}},
        {"unknown type", "hibernate", true, true, {}},
        {"off Windows", "lock", true, false, {}},
    };
    for (const Case& c : cases) {
        // Each case begins with an empty history; otherwise the events of the case before would be
        // counted as well.
        std::filesystem::remove_all(config_dir());
        // Assigned in place, so `&fake_actions_` stays valid. The previous monitor was released at
        // the end of the loop's body and no longer uses it.
        fake_actions_ = FakeSystemActions{};
        fake_actions_.lock_bound = c.lock_bound;
        fake_actions_.sleep_error = "Access is denied.";
        actions_ = c.on_windows ? &fake_actions_ : nullptr;
        screen_.messages.clear();
        clock_.set(at(22, 0, 0.0));
        write_settings({rule("22:00", "23:00")}, 1, c.action);
        start();
        timers_.advance(1000);
        std::vector<HistoryEvent> events = recorded();
        // Needed before events[1] is read: a start and the opening of a countdown have to be
        // there.
        ASSERT_GE(events.size(), 2u) << c.name;
        EXPECT_EQ(events[1], HistoryEvent(CountdownStarted{22 * 60, 23 * 60, 1})) << c.name;
        std::vector<HistoryEvent> actions;
        // Picks the action lines out, since the countdown that follows the action is recorded
        // behind them.
        std::ranges::copy_if(events, std::back_inserter(actions),
                             [](const HistoryEvent& event) { return std::holds_alternative<ActionTaken>(event); });
        EXPECT_EQ(actions, c.recorded) << c.name;
        app_.reset();
    }
}

TEST_F(OvixAppTest, WrongEntriesExtensionsAndTheUnlockAreRecordedButNoTypedText) {
    std::filesystem::create_directories(app_base());
    std::ofstream(app_base() / "Kairon.exe") << "MZ";
    start_counting();
    passwords_.hash = *make_password_hash("合言葉", *crypto_);
    screen_.typed_entries = {"wrong", "合言葉"};
    countdown().press_extend(30);
    // The extension runs from 22:00:05 to 22:30:05, and the check at that moment finds the rule
    // still in force.
    timers_.advance(30 * 60'000);  // the rule still holds: counting again
    ASSERT_EQ(screen_.open_countdowns(), 1u);
    screen_.typed_entries = {"nope", "nope", "合言葉"};
    // The second window is the one open now. Each of the two wrong entries is recorded with the
    // place it was made for, here the unlock.
    countdown(1).press_unlock();
    // The unlock has already recorded its stop with its own reason. A later stop of the same run
    // must add nothing, or the history would show two ends for one start.
    app_->history().record_stop(StopReason::exit);  // the unlock closed the main window: no second stop
    const std::vector<HistoryEvent> expected{MonitorStarted{},
                                             CountdownStarted{22 * 60, 23 * 60 + 30, 15},
                                             history::PasswordRefused{PasswordPlace::extend},
                                             history::Extended{30},
                                             CountdownStarted{22 * 60, 23 * 60 + 30, 15},
                                             history::PasswordRefused{PasswordPlace::unlock},
                                             history::PasswordRefused{PasswordPlace::unlock},
                                             history::Unlocked{},
                                             MonitorStopped{StopReason::unlock}};
    EXPECT_EQ(recorded(), expected);
    // Searches the raw bytes and not the parsed events, so that text in any field would be found,
    // the stored hash included.
    const std::string bytes = test::read_bytes(config_dir() / "history.jsonl");
    for (const char* typed : {"wrong", "nope", "合言葉", "pbkdf2"}) EXPECT_EQ(bytes.find(typed), std::string::npos) << typed;
}

TEST_F(OvixAppTest, AFailedUnlockIsNoUnlockAndAClosedMonitorSaysSo) {
    start_counting();
    // Neither an unlock nor a stop is recorded here: the monitor is halted but still runs.
    countdown().press_unlock();  // Kairon.exe is missing
    app_->history().record_stop(StopReason::exit);
    // The second call has no effect, because the run is already recorded as ended.
    app_->history().record_stop(StopReason::exit);
    const std::vector<HistoryEvent> expected{MonitorStarted{}, CountdownStarted{22 * 60, 23 * 60 + 30, 15},
                                             MonitorStopped{StopReason::exit}};
    EXPECT_EQ(recorded(), expected);
}

TEST_F(OvixAppTest, ACountdownCancelledByATimeSkipRecordsTheSkip) {
    start_counting();
    clock_.jump_seconds(120);
    timers_.advance(1000);
    const std::vector<HistoryEvent> events = recorded();
    ASSERT_EQ(events.size(), 4u);
    // 120 seconds from the jump and 1 from the timer. The skip comes before the countdown that the
    // following check opens.
    EXPECT_EQ(events[2], HistoryEvent(history::TimeSkip{121}));
    EXPECT_EQ(events[3], HistoryEvent(CountdownStarted{22 * 60, 23 * 60 + 30, 15})) << "the check that follows";
}

// A content of Kairon.json that the manager's last save does not account for is recorded once, a
// check after it was read; the manager's own save is not.
TEST_F(OvixAppTest, AnEditOfTheSettingsOutsideTheManagerIsRecordedOnce) {
    // The rules in this test lie between 01:00 and 04:00, far from the clock's 22:00, so no
    // countdown interrupts the checks.
    write_settings({rule("01:00", "02:00")});
    start();
    // A second writer on the same directory plays the manager, which adds its own lines to the
    // shared history.
    HistoryWriter manager(config_dir(), clock_, console_);
    const auto save = [&](const std::vector<nlohmann::json>& rules) {
        write_settings(rules);
        // The hash is taken from the bytes on the disk. The monitor compares it with the hash of
        // what it read, so the two have to cover the same bytes, line by line and blank by blank.
        manager.append(history::SettingsSaved{1, sha256(test::read_bytes(config_file()))});
    };
    const auto outside_changes = [this] {
        return std::ranges::count_if(recorded(), [](const HistoryEvent& event) {
            return std::holds_alternative<history::SettingsChangedOutside>(event);
        });
    };
    timers_.advance(30'000);
    EXPECT_EQ(outside_changes(), 0) << "the content at the first start is taken as it is";

    save({rule("02:00", "03:00")});
    timers_.advance(30'000);
    EXPECT_EQ(outside_changes(), 0) << "the manager's save";

    write_settings({rule("03:00", "04:00")}, 5);
    const std::string edited = test::read_bytes(config_file());
    // The manager writes the file first and the line afterwards, as `save` above does. A check
    // that falls between the two would otherwise call the manager's own save a change from
    // outside.
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_EQ(outside_changes(), 0) << "it waits one check for the manager's line";
    timers_.advance(60'000);
    // A minute later there is still one record: the content is known now and not reported at each
    // check.
    ASSERT_EQ(outside_changes(), 1);
    EXPECT_EQ(recorded().back(), HistoryEvent(history::SettingsChangedOutside{sha256(edited)}));

    // Started again, the monitor knows that content from the history.
    app_.reset();
    start();
    timers_.advance(60'000);
    EXPECT_EQ(outside_changes(), 1);
}

TEST_F(OvixAppTest, AHistoryThatCannotBeWrittenPrintsOneLineEachTimeAndEnforcementGoesOn) {
    // Set before the start, so the very first line fails already.
    history_storage_.append_error = "The disk is full.";
    clock_.set(at(22, 0, 0.0));
    write_settings({rule("22:00", "23:00")}, 1);
    OvixApp& app = start();
    timers_.advance(1000);
    app.history().record(history::HolidayUpdated{12});
    EXPECT_EQ(fake_actions_.locks, 1);
    EXPECT_EQ(screen_.open_countdowns(), 1u) << "counting again";
    EXPECT_EQ(console_.count("Could not record monitor_started in the history: The disk is full."), 1u);
    // Two countdowns opened: the one at the start and the one after the lock. Each failed line is
    // reported once, with the name of its event.
    EXPECT_EQ(console_.count("Could not record countdown_started in the history: The disk is full."), 2u);
    EXPECT_EQ(console_.count("Could not record action in the history: The disk is full."), 1u);
    EXPECT_EQ(console_.count("Could not record holiday_updated in the history: The disk is full."), 1u);
    EXPECT_FALSE(std::filesystem::exists(config_dir() / "history.jsonl"));
}

// A monitor that stood still while the PC ran (suspended, or blocked in a read) finds the gap at
// its next check: the wall clock and the awake time both moved on. Sleep moves the wall clock
// alone, and so does a change of the clock.
TEST_F(OvixAppTest, AStallWhileThePcRanIsAGapFromTheLastCheck) {
    // Reads the history anew at each call and keeps the gaps, in the order they happened.
    const auto gaps = [this] {
        std::vector<history::MonitorGap> found;
        for (const HistoryEvent& event : recorded()) {
            if (const auto* gap = std::get_if<history::MonitorGap>(&event)) found.push_back(*gap);
        }
        return found;
    };
    start();
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    // The clock moves and `awake` does not, which is what a sleeping PC looks like. The check
    // after it may report a time skip but no gap.
    clock_.jump_seconds(8 * 3600.0);  // asleep overnight
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    clock_.jump_seconds(-3600.0);  // the clock set back
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    clock_.jump_seconds(55.0);
    system_times_.awake += 55.0;  // under a minute
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    EXPECT_TRUE(gaps().empty());

    // The time of the last check, taken before the stall, is where the gap has to begin.
    const HistoryTime before_stall = history_time_now(clock_);
    clock_.jump_seconds(600.0);
    // Both clocks move on by ten minutes: the PC was awake, and no check ran.
    system_times_.awake += 600.0;
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    ASSERT_EQ(gaps().size(), 1u);
    EXPECT_EQ(gaps()[0], (history::MonitorGap{before_stall, history_time_now(clock_)}));
}

// While a countdown runs, its ticks are the monitor's sign of life: a stall in it is found too.
TEST_F(OvixAppTest, AStallDuringACountdownIsAGapAsWell) {
    // Long enough that zero is not reached; the ticks go on at one per second.
    start_counting(600);
    timers_.advance(3000);
    // 22:00:08, after three ticks. The gap is measured from here and not from the check that
    // opened the window at 22:00:05.
    const HistoryTime last_tick = history_time_now(clock_);
    clock_.jump_seconds(120.0);
    system_times_.awake += 120.0;
    timers_.advance(1000);
    const std::vector<HistoryEvent> events = recorded();
    // Searched for by type, because the same stall is also a time skip of 121 seconds, which adds
    // events of its own.
    const auto gap = std::ranges::find_if(events, [](const HistoryEvent& e) { return std::holds_alternative<history::MonitorGap>(e); });
    ASSERT_NE(gap, events.end());
    EXPECT_EQ(std::get<history::MonitorGap>(*gap), (history::MonitorGap{last_tick, history_time_now(clock_)}));
}

// A real end of the session ends the process; a monitor still running afterwards was not ended by
// it, and says so at its next check, so that a later end shows as it is.
TEST_F(OvixAppTest, AMonitorThatOutlivesAnEndOfSessionStartsAgainInTheHistory) {
    start();
    // Recorded while the monitor goes on living, as when the end of the session is called off.
    app_->history().record_stop(StopReason::session_end);
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    // The check above has recorded a new start, so there is again a run that can end, and this
    // second end is written.
    app_->history().record_stop(StopReason::session_end);
    // Comes before another check. An end by closing is still written after an end of session,
    // while the exit that follows it adds nothing.
    app_->history().record_stop(StopReason::close);
    app_->history().record_stop(StopReason::exit);
    const std::vector<HistoryEvent> expected{MonitorStarted{}, MonitorStopped{StopReason::session_end}, MonitorStarted{},
                                             MonitorStopped{StopReason::session_end}, MonitorStopped{StopReason::close}};
    EXPECT_EQ(recorded(), expected) << "an end of session before the next check, then a close request";
}

TEST_F(OvixAppTest, AnAliveFileThatCannotBeWrittenIsRecordedOncePerRun) {
    // A directory under the name of the file makes each attempt to write it fail.
    std::filesystem::create_directories(config_dir() / "monitor.alive");
    const auto unwritable = [this] {
        return std::ranges::count(recorded(), HistoryEvent(history::AliveUnwritable{}));
    };
    start();
    EXPECT_EQ(unwritable(), 1);
    // Ten minutes hold several attempts, as the file is due once a minute; the record made at the
    // start has to stay the only one.
    timers_.advance(10 * 60'000);
    EXPECT_EQ(unwritable(), 1);
    app_.reset();
    start();
    // The memory of having reported it belongs to one run: the new monitor records it once more.
    EXPECT_EQ(unwritable(), 2);
}

// A Kairon.json deleted outside the manager is recorded once, with the hash of no content.
TEST_F(OvixAppTest, ADeletedSettingsFileIsRecordedOnce) {
    const Sha256Digest nothing = sha256(std::string_view{});
    const auto deletions = [&] { return std::ranges::count(recorded(), HistoryEvent(history::SettingsChangedOutside{nothing})); };
    start();
    timers_.advance(30'000);
    // A missing file is no deletion as long as the history knows of no saved content.
    EXPECT_EQ(deletions(), 0) << "no settings file ever saved";
    app_.reset();

    write_settings({rule("01:00", "02:00")});
    // Gives the history a saved content, against which the missing file can later be seen as a
    // change.
    HistoryWriter(config_dir(), clock_, console_).append(history::SettingsSaved{1, sha256(test::read_bytes(config_file()))});
    start();
    timers_.advance(30'000);
    std::filesystem::remove(config_file());
    // The first check notices that the file is gone; as with an edit, the record follows at a
    // later one.
    timers_.advance(RULE_CHECK_INTERVAL_MS);
    timers_.advance(60'000);
    EXPECT_EQ(deletions(), 1);
    app_.reset();
    start();
    // The new run learns from the history that the deletion is already recorded, and the missing
    // file no longer differs from that.
    timers_.advance(60'000);
    EXPECT_EQ(deletions(), 1) << "started again with the file still gone";
}

// A sleep returns when the PC wakes, a shutdown perhaps never: the line bears the time the action
// began, and is there before the system is asked.
TEST_F(OvixAppTest, TheActionIsRecordedWithTheTimeItBegan) {
    clock_.set(at(22, 0, 0.0));
    write_settings({rule("22:00", "23:00")}, 1, "sleep");
    std::optional<std::size_t> lines_during_sleep;
    // Runs inside the call to the system, so the history is read at the moment when the PC would
    // be going to sleep.
    fake_actions_.during_call = [&] {
        lines_during_sleep = read_history(config_dir()).entries.size();
        // Eight hours pass before the call returns, at 06:00:01. A line written or dated after the
        // call would bear that time in place of 22:00:01.
        clock_.jump_seconds(8 * 3600.0);
    };
    start();
    const HistoryTime began = history_time_now(clock_);
    timers_.advance(1000);
    const HistoryReadResult history = read_history(config_dir());
    const auto action = std::ranges::find_if(history.entries, [](const HistoryEntry& entry) {
        return std::holds_alternative<ActionTaken>(entry.event);
    });
    ASSERT_NE(action, history.entries.end());
    EXPECT_EQ(action->event, HistoryEvent(ActionTaken{HistoryAction::sleep, true, ""}));
    // The countdown of one second began at 22:00:00, hence the one second added.
    EXPECT_EQ(action->time.local, began.local.plus_seconds(1));
    EXPECT_EQ(lines_during_sleep, 3u) << "started, the countdown, the action";
}

// The countdown reached zero behind the dialog while the wrong entry was being checked: the
// entry was made all the same.
TEST_F(OvixAppTest, AWrongPasswordTypedJustBeforeZeroIsRecorded) {
    const auto digest = crypto_->sha256("pw");
    start_counting(3);
    passwords_.hash = to_hex(digest->data(), digest->size());
    screen_.typed_entries = {"wrong"};
    // Zero arrives after the entry was handed over and before it is checked, so the dialog leaves
    // without an answer.
    screen_.while_checking = [&] { timers_.advance(3000); };
    countdown().press_extend(10);
    EXPECT_EQ(fake_actions_.locks, 1);
    // Runs the check that the dialog left behind. Its callback arrives after run_auth_dialog has
    // returned, which is why the answer there is shared and not a local variable.
    tasks_.finish_all();  // the check ends after the dialog has gone
    EXPECT_EQ(std::ranges::count(recorded(), HistoryEvent(history::PasswordRefused{PasswordPlace::extend})), 1);
}

// The guard's channel as the monitor sees it: each request line is kept; the reply is `ok` or
// the error a test sets.
// The guard as the monitor meets it: each request line is kept; the answer to a sign of life
// carries `shown`; an entry is right when it is "合言葉", and a granted extension ends what is shown.
class FakeGuardChannel : public GuardChannel {
public:
    Expected<std::string> request(const std::string& line, int) override {
        // The ordered form keeps the fields as the sender wrote them. The plain one sorts them by
        // name and would turn "type", "how" into "how", "type", so the texts compared in the tests
        // would not match.
        nlohmann::ordered_json request = nlohmann::ordered_json::parse(line);
        // The history lines that come with a sign of life or a goodbye are kept apart.
        if (request.contains("records")) {
            for (const auto& record : request["records"]) records.push_back(record.get<std::string>());
            // Taken out after copying, so that a sign of life reads the same in `requests` whether
            // or not it carried history lines.
            request.erase("records");
        }
        // Written again without blanks and with Japanese text left as it is, not turned into
        // escapes.
        requests.push_back(request.dump(-1, ' ', false));
        // Comes after the request was noted: a request that fails still shows up in `requests` and
        // `records`.
        if (error) return Expected<std::string>::failure(*error);
        const std::string type = request["type"];
        if (type == "alive") {
            nlohmann::json reply{{"ok", true}};
            // With nothing to show, the field is missing altogether; that tells the monitor to
            // have no countdown open.
            if (shown) reply["countdown"] = {{"seconds", shown->seconds}, {"action", shown->action_type}};
            return reply.dump();
        }
        if (request.contains("password")) {
            const bool right = request["password"] == "合言葉";
            // An extension has no "where", so its type takes that place; for other checks the
            // field says what the entry was for.
            checks.push_back({request["password"], request.value("where", type)});
            // Only a granted extension ends the countdown here. A right entry at the unlock leaves
            // `shown` alone, as the monitor is about to end anyway.
            if (right && type == "extend") shown.reset();
            return nlohmann::json{{"ok", true}, {"right", right}}.dump();
        }
        // Counted, and answered like a goodbye with a plain `ok`.
        if (type == "action_done") ++actions_done;
        return std::string(R"({"ok":true})");
    }
    std::vector<std::string> requests;
    std::vector<std::string> records;  // history lines, in the order sent
    std::vector<std::pair<std::string, std::string>> checks;  // the entry and what it was for
    // Set by a test and sent with each sign of life until it is changed or an extension clears it.
    std::optional<GuardShown> shown;
    int actions_done = 0;
    ErrorText error;
};

TEST_F(OvixAppTest, InProtectedModeTheMonitorBeatsTwiceASecondFromItsLoopAndSaysHowItEnds) {
    auto guard = std::make_shared<FakeGuardChannel>();
    // The test keeps the pointer of the derived type to reach the recorded requests; the monitor
    // gets the same object through the interface.
    guard_ = guard;
    start();
    // The request is sent from a background task, so nothing arrives at the guard before this
    // call.
    tasks_.finish_all();
    const std::string alive = R"({"type":"alive"})";
    EXPECT_EQ(guard->requests, std::vector<std::string>{alive});
    for (int i = 0; i < 4; ++i) {
        timers_.advance(GUARD_BEAT_MS);
        tasks_.finish_all();
    }
    // One from the start and one for each of the four rounds.
    EXPECT_EQ(std::ranges::count(guard->requests, alive), 5);

    // A beat still on its way is not doubled.
    timers_.advance(3 * GUARD_BEAT_MS);
    // Three beats came due while the first had not returned. Only one is waiting, so a guard that
    // hangs does not gather a queue of requests.
    EXPECT_EQ(tasks_.pending(), 1u);
    tasks_.finish_all();

    // Four beats fail in a row and the console shows one line for them: the change is reported,
    // not each failure. The same goes for the way back.
    guard->error = "The system cannot find the file specified.";
    for (int i = 0; i < 4; ++i) {
        timers_.advance(GUARD_BEAT_MS);
        tasks_.finish_all();
    }
    guard->error.reset();
    timers_.advance(GUARD_BEAT_MS);
    tasks_.finish_all();
    EXPECT_EQ(console_.count("The guard cannot be reached: The system cannot find the file specified."), 1u);
    EXPECT_EQ(console_.count("The guard takes the monitor's sign of life."), 2u) << "at the first beat and again";

    // Sent within the call, with no background task to finish: a monitor that is ending may have
    // no further turn of its loop.
    app_->ending(StopReason::close);
    EXPECT_EQ(guard->requests.back(), R"({"type":"goodbye","how":"close"})");
    app_->ending(StopReason::unlock);
    EXPECT_EQ(guard->requests.back(), R"({"type":"goodbye","how":"unlock"})");
    app_->ending(StopReason::session_end);
    EXPECT_EQ(guard->requests.back(), R"({"type":"goodbye","how":"session_end"})");
}

// In protected mode the countdowns are the guard's: the monitor opens the countdown that the guard
// tells it of, follows the guard's seconds, sends each entry of its dialog to the guard (which
// grants the extension and records it) and says when it took the action.
TEST_F(OvixAppTest, InProtectedModeTheMonitorShowsTheGuardsCountdown) {
    auto guard = std::make_shared<FakeGuardChannel>();
    guard_ = guard;
    // A different password in the user's own store. If the monitor checked entries against it, the
    // right one below would be refused.
    passwords_.hash = *make_password_hash("別の", *crypto_);
    clock_.set(at(22, 0, 5.0));
    write_settings({rule("22:00", "23:30")}, 300);
    start();
    tasks_.finish_all();
    EXPECT_EQ(screen_.open_countdowns(), 0u) << "the rule alone opens nothing: the guard decides";
    // The answer to the next sign of life carries this countdown, and that answer opens the
    // window.
    guard->shown = GuardShown{120, "lock"};
    timers_.advance(GUARD_BEAT_MS);
    tasks_.finish_all();
    ASSERT_EQ(screen_.open_countdowns(), 1u);
    EXPECT_EQ(countdown().content.digits, "120");
    // The number falls from 120 to 60 within one beat. The window has to follow the guard and not
    // go on counting by itself from 120.
    guard->shown = GuardShown{60, "lock"};
    timers_.advance(GUARD_BEAT_MS);
    tasks_.finish_all();
    EXPECT_EQ(countdown().digits.back(), "60") << "the guard's count holds";

    const int reads = passwords_.reads;
    screen_.typed_entries = {"違う", "合言葉"};
    // The first entry is refused with the line checked below, the second passes. The guard answers
    // both, and the window closes with the extension.
    countdown().press_extend(30);
    EXPECT_EQ(screen_.open_countdowns(), 0u);
    EXPECT_EQ(guard->checks, (std::vector<std::pair<std::string, std::string>>{{"違う", "extend"}, {"合言葉", "extend"}}));
    EXPECT_EQ(screen_.refusals.front(), "パスワードが違います。");
    EXPECT_EQ(screen_.messages.back().text, "30分延長しました。");
    EXPECT_EQ(passwords_.reads, reads) << "no password of the user's is read";
    for (const HistoryEvent& event : recorded()) {
        EXPECT_FALSE(std::holds_alternative<history::PasswordRefused>(event) || std::holds_alternative<history::Extended>(event))
            << "the guard records those";
    }

    guard->shown = GuardShown{2, "lock"};
    // Six beats at two a second are three seconds, enough for a countdown of 2 to run out. The
    // action is made by the monitor, and the guard is told of it once.
    for (int i = 0; i < 6; ++i) {
        timers_.advance(GUARD_BEAT_MS);
        tasks_.finish_all();
    }
    EXPECT_EQ(fake_actions_.locks, 1);
    EXPECT_EQ(guard->actions_done, 1);

    // No guard: the dialog says so, and nothing passes.
    guard->shown = GuardShown{100, "lock"};
    timers_.advance(GUARD_BEAT_MS);
    tasks_.finish_all();
    ASSERT_EQ(screen_.open_countdowns(), 1u);
    guard->error = "The system cannot find the file specified.";
    screen_.typed_entries = {"合言葉"};
    // Windows that have closed stay in the list, so the open one is the last and not the first.
    countdown(screen_.countdowns.size() - 1).press_unlock();
    EXPECT_EQ(screen_.refusals.back(), "Kairon 保護サービスに接続できません。");
    // An entry that could not be checked counts as not passed, even though the text is the one the
    // guard would have accepted.
    EXPECT_TRUE(launcher_.started.empty());
}

// The guard starts the manager itself after the right password at the unlock, with a token that
// only it knows: the monitor writes no token file and starts nothing; it says goodbye and ends.
TEST_F(OvixAppTest, InProtectedModeTheUnlockLeavesTheManagerToTheGuard) {
    auto guard = std::make_shared<FakeGuardChannel>();
    guard_ = guard;
    start();
    tasks_.finish_all();
    guard->shown = GuardShown{100, "lock"};
    timers_.advance(GUARD_BEAT_MS);
    tasks_.finish_all();
    ASSERT_EQ(screen_.open_countdowns(), 1u);
    // No password is stored on this side, so the dialog and its check come from the guard's mode
    // alone.
    screen_.typed_entries = {"合言葉"};
    countdown().press_unlock();
    EXPECT_EQ(guard->checks, (std::vector<std::pair<std::string, std::string>>{{"合言葉", "unlock"}}));
    EXPECT_TRUE(launcher_.started.empty());
    EXPECT_EQ(guard->requests.back(), R"({"type":"goodbye","how":"unlock"})");
    EXPECT_EQ(screen_.main_window_closes, 1);
    std::vector<std::string> events;
    // The collected lines are in the same format as those of the history file, so they are parsed
    // back and compared by the names of their events.
    for (const std::string& line : guard->records) events.emplace_back(history_event_name(parse_history_line(line)->event));
    EXPECT_EQ(events, (std::vector<std::string>{"monitor_started", "unlocked", "monitor_stopped"}))
        << "the history's lines go to the guard with the signs of life and the goodbye";
    EXPECT_TRUE(recorded().empty()) << "none is written here";
    // With an error code the iterator does not throw if the directory cannot be opened; the loop
    // then has nothing to visit.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_, ignored)) {
        EXPECT_NE(entry.path().filename(), UNLOCK_AUTH_FILE) << "no token file";
        EXPECT_NE(entry.path().filename(), MONITOR_ALIVE_FILE) << "the guard hears the monitor's sign of life";
    }
}

}  // namespace
}  // namespace kairon
