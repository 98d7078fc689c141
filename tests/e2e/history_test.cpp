// The activity history as the real programs write it, and the manager's "利用履歴" tab that shows it.

#include <algorithm>

#include "history_event.h"
#include "history_file.h"
#include "history_view.h"
#include "manager_fixture.h"
#include "monitor_fixture.h"
#include "monitor_gap.h"
#include "registry_fixture.h"
#include "sha256.h"

namespace e2e {
namespace {

using kairon::HistoryEntry;
using kairon::HistoryEvent;

// The index that select_tab and selected_tab use for the history tab; the last test goes to index
// 0 to leave it.
constexpr int HISTORY_TAB = 3;

// The history's entries, oldest first.
std::vector<HistoryEntry> history_of(const std::filesystem::path& folder) {
    // A new read of the file on each call, so nothing is cached and a poll sees lines that a
    // running program has just added.
    std::vector<HistoryEntry> entries = kairon::read_history(folder).entries;
    // The reader gives the newest entry first. After the reversal front() is the oldest entry and
    // back() the newest, which the tests below rely on when they index, compare sequences or take
    // the last line.
    std::reverse(entries.begin(), entries.end());
    return entries;
}

// The sequence of event names is what most order checks compare. It reads the file anew, so it can
// stand directly inside a poll_until condition.
std::vector<std::string> event_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const HistoryEntry& entry : history_of(folder)) names.emplace_back(kairon::history_event_name(entry.event));
    return names;
}

// Picks the entries of one event type, still oldest first. Event has to be one of the alternatives
// of the event variant, or std::get_if does not compile. The result is empty when there is no such
// entry, so callers check the size or poll before they take an element.
template <typename Event>
std::vector<Event> events_of(const std::filesystem::path& folder) {
    std::vector<Event> found;
    for (const HistoryEntry& entry : history_of(folder)) {
        // get_if gives null for an entry of another type. The event is copied because the entries
        // live only as long as this loop.
        if (const auto* event = std::get_if<Event>(&entry.event)) found.push_back(*event);
    }
    return found;
}

// Used for failure messages, where the whole sequence tells more than a wrong count. Each name is
// followed by a space, the last one too.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// "HH:MM" of a rule's start or end as the history gives it.
std::string rule_clock(const std::string& hour, const std::string& minute) { return hour + ":" + minute; }

// Adds nothing to MonitorTest; TEST_F takes the suite name from the class, so these tests are
// grouped under a name of their own.
class MonitorHistoryTest : public MonitorTest {};

TEST_F(MonitorHistoryTest, ACountdownToZeroWritesTheStartTheRuleAndTheAction) {
    StoredPassword none("");
    const kairon::RuleRecord rule = rule_from_now(3);
    // The 3 is the length of the countdown in seconds, and comes back below as the `seconds` of
    // the countdown_started event.
    write_settings({rule}, 3, "lock");
    Process monitor = start_monitor();
    ASSERT_TRUE(monitor.wait_for_output("Executing LockWorkStation", 30s)) << monitor.output();
    // The output and the history are two separate traces of the action, so the history gets a
    // short poll of its own after the output has shown up.
    ASSERT_TRUE(poll_until([&] { return !events_of<kairon::history::ActionTaken>(config_dir()).empty(); }, 5s))
        << joined(event_names(config_dir()));
    const std::vector<std::string> names = event_names(config_dir());
    // Must stop the test on failure, since the next check forms names.begin() + 3. More than three
    // lines are allowed; only the first three are compared.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"monitor_started", "countdown_started", "action"}));
    const auto started = events_of<kairon::history::CountdownStarted>(config_dir()).front();
    // The event holds minutes while the rule holds hour and minute as text, so both sides are
    // brought to the same clock form before they are compared.
    EXPECT_EQ(e2e::hh_mm(started.start_minutes), rule_clock(rule.start_hour, rule.start_minute));
    EXPECT_EQ(e2e::hh_mm(started.end_minutes), rule_clock(rule.end_hour, rule.end_minute));
    EXPECT_EQ(started.seconds, 3);
    const auto action = events_of<kairon::history::ActionTaken>(config_dir()).front();
    EXPECT_EQ(action.action, kairon::HistoryAction::lock);
    EXPECT_TRUE(action.ok) << action.error;
    // Looks at the raw bytes instead of the parsed entries: this fixes the spelling on disk, with
    // "time" as the first key of an object and no blanks around the colon.
    const std::string line = read_file(config_dir() / L"history.jsonl");
    EXPECT_NE(line.find("{\"time\":\""), std::string::npos) << line;
    monitor.terminate();
}

TEST_F(MonitorHistoryTest, AWrongPasswordAndAnExtensionInTheCountdownAreWritten) {
    StoredPassword stored("合言葉");
    // The 90 seconds have to outlast the dialogue below. After the countdown window is found, the
    // waits for the password dialog, the refusal and the message box may take up to 10 + 15 + 15 =
    // 40 seconds.
    write_settings({rule_from_now(3)}, 90, "lock");
    Process monitor = start_monitor();
    const HWND countdown = wait_for_window(countdown_title, 20s, monitor.pid());
    ASSERT_NE(countdown, nullptr) << monitor.output();
    click(find_child_by_text(countdown, L"30分延長"));
    const HWND dialog = wait_for_window(L"パスワード認証", 10s, monitor.pid());
    ASSERT_NE(dialog, nullptr) << monitor.output();
    const HWND entry = find_child_by_class(dialog, L"Edit");
    ASSERT_NE(entry, nullptr);
    type_text(entry, L"違う");
    // The wrong password is sent with the Return key and the right one below with the button, so
    // both ways of confirming are used.
    press_return(entry);
    // The refusal has to be on screen before the next text is typed; otherwise the second entry
    // could mix with the first one still being checked.
    ASSERT_TRUE(poll_until([&] { return find_child_by_text(dialog, L"パスワードが違います。") != nullptr; }, 15s));
    type_text(entry, L"合言葉");
    click(find_child_by_text(dialog, L"認証"));
    const HWND box = wait_for_message_box(L"一時延長", 15s, monitor.pid());
    ASSERT_NE(box, nullptr) << monitor.output();
    press_message_box_button(box, IDOK);

    // Read without a poll: by the time the box about the extension has been answered, both the
    // refusal and the extension are expected to be in the file.
    const auto refused = events_of<kairon::history::PasswordRefused>(config_dir());
    ASSERT_EQ(refused.size(), 1u) << joined(event_names(config_dir()));
    EXPECT_EQ(refused[0].where, kairon::PasswordPlace::extend);
    const auto extended = events_of<kairon::history::Extended>(config_dir());
    ASSERT_EQ(extended.size(), 1u);
    EXPECT_EQ(extended[0].minutes, 30);
    // The search runs over the whole file, not over parsed fields, so a password would be noticed
    // wherever in a line it stood. Both the wrong and the right one are looked for.
    const std::string bytes = read_file(config_dir() / L"history.jsonl");
    EXPECT_EQ(bytes.find("違う"), std::string::npos) << "no typed text";
    EXPECT_EQ(bytes.find("合言葉"), std::string::npos);
    monitor.terminate();
}

// Ended by force while the PC runs on, the monitor leaves no stop line; started again, it writes
// the gap from its last sign of life.
TEST_F(MonitorHistoryTest, AMonitorEndedByTaskkillWritesTheGapFromItsLastSignOfLife) {
    StoredPassword none("");
    Process monitor = start_monitor();
    ASSERT_NE(wait_until_running(monitor), nullptr) << monitor.output();
    // The alive file has to exist before the monitor is killed, because its time is the expected
    // start of the gap.
    ASSERT_TRUE(poll_until([&] { return kairon::read_monitor_alive(config_dir()).has_value(); }, 10s));
    // Read right before the kill: the gap's `from` is later compared for equality with this value,
    // so no slow step belongs between the two.
    const kairon::HistoryTime alive = *kairon::read_monitor_alive(config_dir());
    // With /f the process is ended from outside and gets no chance to run closing code, unlike the
    // request without /f further down.
    Process taskkill = Process::launch(env(L"SystemRoot") + L"\\system32\\taskkill.exe",
                                       {L"/f", L"/pid", std::to_wstring(monitor.pid())}, {});
    EXPECT_EQ(taskkill.wait_exit(20s), std::optional<DWORD>(0)) << taskkill.output();
    // The exit of taskkill does not by itself show that the monitor is gone, so its own exit is
    // awaited before the history is read.
    EXPECT_TRUE(monitor.wait_exit(10s).has_value());
    EXPECT_EQ(event_names(config_dir()), std::vector<std::string>{"monitor_started"}) << "no stop line";

    // More than one second has to pass, since the gap's two ends are compared in unix_seconds and
    // the end must be greater than the start.
    Sleep(1500);
    Process again = start_monitor();
    ASSERT_NE(wait_until_running(again), nullptr) << again.output();
    // One line from the first run plus a gap and a start from the second make three. The gap comes
    // before the new start, as the comparison below requires.
    ASSERT_TRUE(poll_until([&] { return event_names(config_dir()).size() >= 3; }, 10s)) << joined(event_names(config_dir()));
    EXPECT_EQ(event_names(config_dir()), (std::vector<std::string>{"monitor_started", "monitor_gap", "monitor_started"}));
    const auto gaps = events_of<kairon::history::MonitorGap>(config_dir());
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].from, alive);
    EXPECT_GT(gaps[0].to.unix_seconds(), alive.unix_seconds());

    // A close request (taskkill without /f sends one) is recorded as such, in the error colour, and
    // the next start writes the gap from it.
    Process polite = Process::launch(env(L"SystemRoot") + L"\\system32\\taskkill.exe", {L"/pid", std::to_wstring(again.pid())}, {});
    EXPECT_EQ(polite.wait_exit(20s), std::optional<DWORD>(0)) << polite.output();
    EXPECT_TRUE(again.wait_exit(20s).has_value());
    // Keeps the whole entry: its event is checked here, and its time is the expected start of the
    // second gap.
    const HistoryEntry closed = history_of(config_dir()).back();
    // Compares the whole variant, so both the kind of event and the reason inside it must match.
    EXPECT_EQ(closed.event, HistoryEvent(kairon::history::MonitorStopped{kairon::StopReason::close}));
    EXPECT_EQ(kairon::history_event_style(closed.event), kairon::HistoryLineStyle::error);
    Sleep(1500);
    Process third = start_monitor();
    ASSERT_NE(wait_until_running(third), nullptr);
    // The three lines from before, then the stop, the second gap and the third start.
    ASSERT_TRUE(poll_until([&] { return event_names(config_dir()).size() >= 6; }, 10s));
    EXPECT_EQ(event_names(config_dir()), (std::vector<std::string>{"monitor_started", "monitor_gap", "monitor_started",
                                                                   "monitor_stopped", "monitor_gap", "monitor_started"}));
    // After a recorded stop the gap begins at the time of that line, whereas after the forced end
    // it began at the time from the alive file.
    EXPECT_EQ(events_of<kairon::history::MonitorGap>(config_dir()).back().from, closed.time);

    // The end of the Windows session, after which the system ends the programs: with Fast Startup
    // the next boot keeps the uptime counting, so the monitor says that it ended. One that is
    // still running at its next check was not ended by it, and says so too.
    SendMessageW(wait_until_running(third), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    ASSERT_TRUE(poll_until([&] { return event_names(config_dir()).size() >= 7; }, 10s)) << joined(event_names(config_dir()));
    // Index 6 and not back(), because the monitor's next check may already have added the eighth
    // line by now.
    EXPECT_EQ(event_names(config_dir())[6], "monitor_stopped");
    EXPECT_EQ(events_of<kairon::history::MonitorStopped>(config_dir()).back().reason, kairon::StopReason::session_end);
    ASSERT_TRUE(poll_until([&] { return event_names(config_dir()).size() >= 8; }, 10s)) << joined(event_names(config_dir()));
    EXPECT_EQ(event_names(config_dir()).back(), "monitor_started");
    third.terminate();
}

// Without its alive file (a folder in its place) the monitor says so once, and a gap after its end
// by force is still found, from its newest line, marked as estimated.
TEST_F(MonitorHistoryTest, AFolderInPlaceOfTheAliveFileStillLeavesAGapAfterTaskkill) {
    StoredPassword none("");
    // Has to be done before the monitor starts. A directory at this path cannot be opened as a
    // file for writing, so the failure is there from the first attempt.
    std::filesystem::create_directories(config_dir() / L"monitor.alive");
    Process monitor = start_monitor();
    ASSERT_NE(wait_until_running(monitor), nullptr) << monitor.output();
    ASSERT_TRUE(poll_until([&] { return event_names(config_dir()).size() >= 2; }, 10s)) << joined(event_names(config_dir()));
    EXPECT_EQ(event_names(config_dir()), (std::vector<std::string>{"monitor_started", "alive_unwritable"}));
    // With no alive file to read, the time of the newest line, here the alive_unwritable one, is
    // the expected start of the gap.
    const kairon::HistoryTime newest = history_of(config_dir()).back().time;
    Process taskkill = Process::launch(env(L"SystemRoot") + L"\\system32\\taskkill.exe",
                                       {L"/f", L"/pid", std::to_wstring(monitor.pid())}, {});
    EXPECT_EQ(taskkill.wait_exit(20s), std::optional<DWORD>(0)) << taskkill.output();
    EXPECT_TRUE(monitor.wait_exit(10s).has_value());

    Sleep(1500);
    Process again = start_monitor();
    ASSERT_NE(wait_until_running(again), nullptr) << again.output();
    // Two lines from the first run and three from the second: the gap, the start and the complaint
    // about the alive file, which each start writes once.
    ASSERT_TRUE(poll_until([&] { return event_names(config_dir()).size() >= 5; }, 10s)) << joined(event_names(config_dir()));
    EXPECT_EQ(event_names(config_dir()), (std::vector<std::string>{"monitor_started", "alive_unwritable", "monitor_gap",
                                                                   "monitor_started", "alive_unwritable"}));
    const auto gaps = events_of<kairon::history::MonitorGap>(config_dir());
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].from, newest);
    EXPECT_TRUE(gaps[0].estimated);
    again.terminate();
}

class ManagerHistoryTest : public ManagerTest {
protected:
    // Brings the manager to the history tab and returns its main window, or null when that window
    // does not appear, which callers check with ASSERT_NE. The checks inside are EXPECT because
    // the fatal assertions of GoogleTest need a function that returns void.
    HWND open_history_tab(Process& manager) {
        const HWND window = wait_for_main_window(manager);
        if (!window) return nullptr;
        const HWND tabs = find_child_by_class(window, L"SysTabControl32");
        select_tab(tabs, HISTORY_TAB);
        EXPECT_TRUE(poll_until([&] { return selected_tab(tabs) == HISTORY_TAB; }, 5s));
        // The tab being selected does not yet mean that its contents are up, so the heading of the
        // summary is awaited as well.
        EXPECT_TRUE(poll_until([&] { return shows(window, L"概要（過去7日間）"); }, 5s));
        return window;
    }
    // A control can exist with the right text and still be hidden, for instance when its tab is
    // not in front, so existence alone does not count as shown.
    static bool shows(HWND window, const std::wstring& text) {
        const HWND control = find_child_by_text(window, text);
        return control != nullptr && is_visible(control);
    }
    // Puts the bytes in place exactly as given, replacing what was there. The tests call it before
    // they start the manager, so the folder may not exist yet and is created first.
    void write_history(const std::string& bytes) const {
        std::filesystem::create_directories(config_dir());
        write_file(config_dir() / L"history.jsonl", bytes);
    }
    // LOCALAPPDATA points to this test's own data folder, so the monitor works on the same
    // settings and history as the manager under test.
    Process start_real_monitor() {
        return Process::launch(env(L"OVIX_EXE"), {}, {{L"LOCALAPPDATA", app_data_.wstring()}});
    }
};

// The current local time with its offset, `minutes` from now.
kairon::HistoryTime local_time_in(int minutes) {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    FILETIME file{};
    SystemTimeToFileTime(&utc, &file);
    // A FILETIME counts steps of 100 nanoseconds from 1601. The subtraction moves the origin to
    // 1970, and dividing by 1e7 turns the steps into seconds.
    const double unix_now =
        static_cast<double>((static_cast<unsigned long long>(file.dwHighDateTime) << 32 | file.dwLowDateTime) -
                            116444736000000000ULL) / 1e7;
    SYSTEMTIME local{};
    GetLocalTime(&local);
    const kairon::LocalDateTime now = kairon::LocalDateTime::from_parts(kairon::Date{local.wYear, local.wMonth, local.wDay},
                                                                        local.wHour, local.wMinute, local.wSecond);
    // The offset starts at 0 on purpose: unix_seconds then treats the local clock as if it were
    // UTC.
    kairon::HistoryTime time{now, 0};
    // The difference to the true time is therefore the zone's offset. At UTC+9 it is about 32400
    // seconds, and 32400 / 60 gives 540 minutes. Rounding absorbs the dropped fraction of a second
    // and the short delay between the two clock readings.
    time.offset_minutes = static_cast<int>(std::lround((static_cast<double>(time.unix_seconds()) - unix_now) / 60.0));
    // Shifted only after the offset is known, or `minutes` would be counted into the offset. A
    // negative value gives a time in the past.
    time.local = now.plus_minutes(minutes);
    return time;
}

// A row of the tab as one text: the clock time, a space and the description of the event.
std::wstring row_text(const kairon::HistoryTime& time, const std::string& text) {
    return widen(kairon::history_clock_text(time) + " " + text);
}

TEST_F(ManagerHistoryTest, ASaveIsWrittenAndAHandEditAfterItIsFoundOnceByTheMonitor) {
    StoredPassword none("");
    Process manager = start_manager();
    const HWND window = wait_for_main_window(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    click(find_child_by_text(window, L"保存して監視を開始"));
    const HWND box = wait_for_message_box(L"設定を保存しました", 15s, manager.pid());
    ASSERT_NE(box, nullptr) << manager.output();
    press_message_box_button(box, IDOK);
    const auto saved = events_of<kairon::history::SettingsSaved>(config_dir());
    ASSERT_EQ(saved.size(), 1u) << joined(event_names(config_dir()));
    EXPECT_EQ(saved[0].enabled_rules, 0);
    // The hash is taken over the bytes of the file as they lie on disk, so the manager must have
    // recorded exactly what it wrote.
    EXPECT_EQ(saved[0].sha256, kairon::sha256(read_file(settings_file())));

    // The monitor takes the saved file as the manager's: nothing is found.
    Process monitor = start_real_monitor();
    // Visibility::any accepts the monitor's window even when it is not visible.
    ASSERT_NE(wait_for_window(L"KaironApp", 20s, monitor.pid(), nullptr, Visibility::any), nullptr) << monitor.output();
    // That nothing happens cannot be polled for, so the test gives the monitor a fixed time in
    // which it could have reported a change.
    Sleep(8000);
    EXPECT_TRUE(events_of<kairon::history::SettingsChangedOutside>(config_dir()).empty()) << joined(event_names(config_dir()));

    nlohmann::json settings = nlohmann::json::parse(read_file(settings_file()));
    // Adding 1 makes sure that the content really differs from what the manager saved; 15 is only
    // the base when the key is absent.
    settings["countdown_seconds"] = settings.value("countdown_seconds", 15) + 1;
    // Kept in a variable so that the expected hash below is taken from the very text that is
    // written.
    const std::string edited = settings.dump(2);
    write_file(settings_file(), edited);
    ASSERT_TRUE(poll_until([&] { return !events_of<kairon::history::SettingsChangedOutside>(config_dir()).empty(); }, 20s))
        << joined(event_names(config_dir())) << monitor.output();
    // The first report is already there; this wait gives later checks of the same content time to
    // add a second one, which must not happen.
    Sleep(12000);
    const auto outside = events_of<kairon::history::SettingsChangedOutside>(config_dir());
    ASSERT_EQ(outside.size(), 1u) << "once per content";
    EXPECT_EQ(outside[0].sha256, kairon::sha256(edited));

    // A deletion is a change too, recorded once with the hash of no content.
    std::filesystem::remove(settings_file());
    // Counts the earlier edit as well, so the deletion is the second report and stands at index 1.
    ASSERT_TRUE(poll_until([&] { return events_of<kairon::history::SettingsChangedOutside>(config_dir()).size() >= 2; }, 20s))
        << joined(event_names(config_dir())) << monitor.output();
    Sleep(8000);
    const auto changes = events_of<kairon::history::SettingsChangedOutside>(config_dir());
    ASSERT_EQ(changes.size(), 2u) << "the deletion once";
    EXPECT_EQ(changes[1].sha256, kairon::sha256(std::string_view{}));
    EXPECT_EQ(kairon::history_event_text(changes[1]), "設定ファイルがKairon以外で削除されました");
    monitor.terminate();
    close_window(window);
    EXPECT_TRUE(manager.wait_exit(20s).has_value());
}

TEST_F(ManagerHistoryTest, TheTabShowsTheLinesAndTheSummaryAndExportsAndClears) {
    StoredPassword none("");
    // From 190 to 100 minutes ago is 90 minutes, which the summary has to show as 1時間30分.
    const kairon::HistoryTime gap_from = local_time_in(-190);
    const kairon::HistoryTime gap_to = local_time_in(-100);
    // Oldest first, as in the file. The gap's line carries the time of the gap's end, since a gap
    // is written when the monitor runs again. The countdown holds its rule in minutes of the day,
    // 21 * 60 = 1260 for 21:00, and then its 60 seconds. Later checks use positions: 0 is the
    // oldest line, 4 the extension and 5 the newest.
    const struct {
        kairon::HistoryTime time;
        HistoryEvent event;
    } lines[] = {
        {local_time_in(-200), kairon::history::MonitorStarted{}},
        {gap_to, kairon::history::MonitorGap{gap_from, gap_to}},
        {local_time_in(-90), kairon::history::CountdownStarted{21 * 60, 23 * 60, 60}},
        {local_time_in(-89), kairon::history::PasswordRefused{kairon::PasswordPlace::extend}},
        {local_time_in(-88), kairon::history::Extended{30}},
        {local_time_in(-30), kairon::history::SettingsChangedOutside{}},
    };
    std::string bytes;
    // The lines are joined with nothing between them, so format_history_line has to supply the
    // line end itself.
    for (const auto& line : lines) bytes += kairon::format_history_line(line.time, line.event);
    write_history(bytes);

    Process manager = start_manager();
    const HWND window = open_history_tab(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    // The expected text is built with the program's own formatter, so this loop checks that each
    // line gets a visible row, while the literal wording is checked elsewhere.
    for (const auto& line : lines) {
        const std::wstring text = row_text(line.time, kairon::history_event_text(line.event));
        EXPECT_TRUE(poll_until([&] { return shows(window, text); }, 5s)) << narrow(text);
    }
    // Each counted kind occurs once in the list above; the start of the monitor has no count here.
    for (const wchar_t* text : {L"制限時間到達：1回", L"延長：1回（合計30分）", L"パスワードの誤り：1回",
                                L"監視が止まっていた時間：1回（合計1時間30分）", L"Kairon以外での設定変更：1回"}) {
        EXPECT_TRUE(shows(window, text)) << narrow(text);
    }
    EXPECT_TRUE(shows(window, widen(*kairon::history_since_text(lines[0].time))));
    // Only the header of the newest line's date is looked for. The lines reach back 200 minutes,
    // so shortly after midnight they fall on two dates.
    EXPECT_TRUE(shows(window, widen(kairon::history_date_header(lines[5].time.local.date()))));
    Sleep(300);
    save_screenshot(window, screenshot_file(L"kairon_tab_history_lines.png"));

    // The export: the file-save dialog, answered by typing a path into its file name box.
    click(find_child_by_text(window, L"CSVに書き出す"));
    // #32770 is the window class of standard Windows dialogs, which narrows the match beyond the
    // title.
    const HWND dialog = wait_for_window(L"利用履歴の書き出し", 10s, manager.pid(), L"#32770");
    ASSERT_NE(dialog, nullptr);
    const HWND name = file_dialog_name_box(dialog);
    ASSERT_NE(name, nullptr);
    const std::filesystem::path exported = app_data_ / L"利用履歴.csv";
    // The box belongs to another process. Windows carries the text of WM_SETTEXT across, and
    // SendMessageW returns only after it has been handled, so the pointer stays valid long enough.
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(exported.c_str()));
    Sleep(500);
    save_screenshot(dialog, screenshot_file(L"kairon_history_export_dialog.png"));
    click(GetDlgItem(dialog, IDOK));
    HWND box = wait_for_message_box(L"書き出し完了", 10s, manager.pid());
    ASSERT_NE(box, nullptr) << manager.output();
    press_message_box_button(box, IDOK);
    const std::string csv = read_file(exported);
    // The file must begin with the UTF-8 byte order mark, directly followed by the header row, and
    // its rows end in CR LF.
    EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF日時,内容\r\n")) << csv;
    EXPECT_NE(csv.find(",30分延長しました\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("パスワードが違います（延長）\r\n"), std::string::npos) << csv;

    // Clearing: "いいえ" keeps everything, "はい" leaves the one line that says so.
    click(find_child_by_text(window, L"履歴を消去"));
    box = wait_for_message_box(L"履歴の消去", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"利用履歴をすべて消去しますか？");
    save_screenshot(box, screenshot_file(L"kairon_history_clear_question.png"));
    press_message_box_button(box, IDNO);
    // All six lines written at the start must still be there after the refusal.
    EXPECT_EQ(event_names(config_dir()).size(), 6u);
    click(find_child_by_text(window, L"履歴を消去"));
    box = wait_for_message_box(L"履歴の消去", 10s, manager.pid());
    ASSERT_NE(box, nullptr);
    press_message_box_button(box, IDYES);
    // The zero count shows that the tab has loaded the cleared history, so the file and the rows
    // are checked only after it.
    ASSERT_TRUE(poll_until([&] { return shows(window, L"制限時間到達：0回"); }, 10s));
    EXPECT_EQ(event_names(config_dir()), std::vector<std::string>{"history_cleared"});
    EXPECT_FALSE(shows(window, row_text(lines[4].time, "30分延長しました")));
    const HistoryEntry cleared = history_of(config_dir()).front();
    EXPECT_TRUE(poll_until([&] { return shows(window, row_text(cleared.time, "履歴を消去しました")); }, 5s));
    // The start of the record moves with the clearing: it is now the time of the one line left.
    EXPECT_TRUE(shows(window, widen(*kairon::history_since_text(cleared.time))));
    save_screenshot(window, screenshot_file(L"kairon_tab_history_cleared.png"));
    close_window(window);
    EXPECT_TRUE(manager.wait_exit(20s).has_value());
}

// Three MiB of junk with a few good lines at its end: the tab reads the last two MiB, shows the
// good lines and counts the junk lines that it read whole.
TEST_F(ManagerHistoryTest, AHistoryFullOfJunkShowsItsGoodLinesAndCountsTheRest) {
    StoredPassword none("");
    // 63 characters and the line end make exactly 64 bytes, so 3 MiB hold 3145728 / 64 = 49152
    // such lines.
    const std::string junk_line = std::string(63, 'x') + "\n";
    std::string bytes;
    while (bytes.size() < (3u << 20)) bytes += junk_line;
    std::string good;
    const kairon::HistoryTime first = local_time_in(-20);
    const kairon::HistoryTime second = local_time_in(-10);
    good += kairon::format_history_line(first, kairon::history::Extended{10});
    good += kairon::format_history_line(second, kairon::history::TimeSkip{3600});
    write_history(bytes + good);
    // What the good lines leave of the bytes read is filled with junk. The division rounds down,
    // which leaves out the line cut by the start of that range: with 150 bytes of good lines,
    // (2097152 - 150) / 64 gives 32765 whole lines and 42 bytes of a cut one.
    const std::size_t junk_read = (kairon::HISTORY_READ_BYTES - good.size()) / junk_line.size();

    Process manager = start_manager();
    const HWND window = open_history_tab(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    // The newest row is polled for; once it is up, the other row and the count are expected to be
    // there too and are checked directly.
    EXPECT_TRUE(poll_until([&] { return shows(window, row_text(second, "時刻の飛びを検出しました（3600秒）")); }, 5s));
    EXPECT_TRUE(shows(window, row_text(first, "10分延長しました")));
    const std::wstring count = widen(*kairon::unreadable_lines_text(junk_read));
    EXPECT_TRUE(shows(window, count)) << narrow(count);
    Sleep(300);
    save_screenshot(window, screenshot_file(L"kairon_tab_history_junk.png"));
    close_window(window);
    EXPECT_TRUE(manager.wait_exit(20s).has_value());
}

// A guard's history (one with its start) has two counts more, the forced ends and the changes of
// the clock and the zone, and the time of the newest line under them.
TEST_F(ManagerHistoryTest, AGuardsHistoryCountsItsForcedEndsAndTheChangesOfTheClock) {
    StoredPassword none("");
    const kairon::HistoryTime started = local_time_in(-50);
    const kairon::HistoryTime killed = local_time_in(-40);
    const kairon::HistoryTime zone = local_time_in(-30);
    const kairon::HistoryTime clock = local_time_in(-20);
    // Of the four lines, the killed monitor makes the one forced end, and the zone and clock lines
    // together make the two changes. The newest is the clock line, whose time the tab shows under
    // the counts.
    write_history(kairon::format_history_line(started, kairon::history::GuardStarted{}) +
                  kairon::format_history_line(killed, kairon::history::MonitorEnded{kairon::MonitorEnd::killed}) +
                  kairon::format_history_line(zone, kairon::history::TimeZoneChanged{"Tokyo Standard Time", "Hawaiian Standard Time"}) +
                  kairon::format_history_line(clock, kairon::history::ClockChanged{-3600}));

    Process manager = start_manager();
    const HWND window = open_history_tab(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    EXPECT_TRUE(poll_until([&] { return shows(window, L"時刻・タイムゾーンの変更：2回"); }, 5s)) << manager.output();
    EXPECT_TRUE(shows(window, L"監視の強制終了：1回"));
    EXPECT_TRUE(shows(window, widen(*kairon::history_newest_text(clock))));
    // The sign has to be kept in the text, as it tells a clock set back from one set forward.
    EXPECT_TRUE(shows(window, row_text(clock, "時計が変更されました（-3600秒）")));
    EXPECT_TRUE(shows(window, row_text(zone, "タイムゾーンが変更されました（Tokyo Standard Time→Hawaiian Standard Time）")));
    Sleep(300);
    save_screenshot(window, screenshot_file(L"kairon_tab_history_guarded.png"));
    close_window(window);
    EXPECT_TRUE(manager.wait_exit(20s).has_value());
}

// A history that cannot be written (here a read-only file) makes the tab say that lines may be
// missing; the monitor's end by a close request and the time of the newest line are shown too.
TEST_F(ManagerHistoryTest, AReadOnlyHistoryShowsTheWarningAboveTheSummary) {
    StoredPassword none("");
    const kairon::HistoryTime started = local_time_in(-50);
    const kairon::HistoryTime closed = local_time_in(-20);
    write_history(kairon::format_history_line(started, kairon::history::MonitorStarted{}) +
                  kairon::format_history_line(closed, kairon::history::MonitorStopped{kairon::StopReason::close}));
    const std::filesystem::path history = config_dir() / L"history.jsonl";
    // Only after write_history, because from here on Windows refuses to open the file for writing.
    ASSERT_TRUE(SetFileAttributesW(history.c_str(), FILE_ATTRIBUTE_READONLY));
    // Takes the attribute off again on each way out, including the early return of a failed
    // ASSERT, since Windows does not let a read-only file be deleted in the ordinary way. It is
    // declared before the manager, so it is destroyed after it.
    struct Writable {
        std::filesystem::path path;
        ~Writable() { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); }
    } writable{history};

    Process manager = start_manager();
    const HWND window = open_history_tab(manager);
    ASSERT_NE(window, nullptr) << manager.output();
    EXPECT_TRUE(poll_until([&] { return shows(window, widen(kairon::HISTORY_UNWRITABLE_TEXT)); }, 5s)) << manager.output();
    EXPECT_TRUE(shows(window, row_text(closed, "監視が終了されました（終了要求）")));
    EXPECT_TRUE(shows(window, widen(*kairon::history_newest_text(closed))));
    Sleep(300);
    save_screenshot(window, screenshot_file(L"kairon_tab_history_unwritable.png"));

    // Writable again: the next showing of the tab no longer warns.
    ASSERT_TRUE(SetFileAttributesW(history.c_str(), FILE_ATTRIBUTE_NORMAL));
    const HWND tabs = find_child_by_class(window, L"SysTabControl32");
    // The warning is judged when the tab is shown, so the test has to leave the tab and come back.
    // The wait in between makes sure that the first switch has taken place.
    select_tab(tabs, 0);
    ASSERT_TRUE(poll_until([&] { return selected_tab(tabs) == 0; }, 5s));
    select_tab(tabs, HISTORY_TAB);
    EXPECT_TRUE(poll_until([&] { return !shows(window, widen(kairon::HISTORY_UNWRITABLE_TEXT)); }, 5s));
    close_window(window);
    EXPECT_TRUE(manager.wait_exit(20s).has_value());
}

}  // namespace
}  // namespace e2e
