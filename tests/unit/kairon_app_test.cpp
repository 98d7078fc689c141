// The manager's start-up with its gate, its change tracking, save and close, and the sidebar's texts.
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

// No settings file and no Run value are arranged, so the values checked here are the manager's own
// defaults. The single 0 in builds means that the window was built once, with tab 0 in front.
TEST_F(KaironAppTest, WithoutFilesItStartsWithTheInitialValuesAndShowsNothing) {
    KaironApp& app = start();
    EXPECT_EQ(screen_.shown.size(), 0u);
    EXPECT_EQ(screen_.builds, std::vector<std::size_t>{0});
    EXPECT_EQ(app.settings().countdown_seconds.get(), "15");
    EXPECT_EQ(app.settings().action_type.get(), "lock");
    EXPECT_EQ(app.settings().holiday_file.get(), path_to_utf8(config_dir() / "syukujitsu.csv"));
    EXPECT_TRUE(app.settings().rules.empty());
    EXPECT_FALSE(app.settings().auto_start.get()) << "no Run value: log-on start is off";
    EXPECT_TRUE(std::filesystem::is_directory(config_dir()));
    EXPECT_EQ(app.password_change().first_launch_prompt_path(), config_dir() / "first_launch_prompt.flag");
    EXPECT_FALSE(app.changes().settings_changed());
    EXPECT_EQ(app.changes().dirty_indicator_state(), (ColoredText{"✓ 設定は保存済みです", "#2e7d32"}));
    EXPECT_EQ(app.get_status_label(), "未設定");
    EXPECT_EQ(app.get_next_limit_text(), "--:--");
}

TEST_F(KaironAppTest, AnUnreadableSettingsFileIsReportedBeforeTheGate) {
    // The first rule has only a name, the second a start_time of "22" without minutes. One of the
    // two rules is left after the load, and the failed read does not count as an edit, so the save
    // bar stays clean.
    write_settings("{\"rules\": [{\"name\": \"一\"}, {\"start_time\": \"22\"}]}");
    set_password("pw");
    screen_.typed_entries = {"pw"};
    KaironApp& app = start();
    ASSERT_GE(screen_.events.size(), 3u);
    // The order of events matters here: the read error has to be index 0 and the password prompt
    // index 1, because the error comes from loading, which happens before the gate.
    EXPECT_EQ(screen_.events[0], "box エラー");
    EXPECT_EQ(screen_.events[1], "auth");
    EXPECT_TRUE(screen_.shown[0].text.starts_with("設定ファイルの読み込みに失敗しました: ")) << screen_.shown[0].text;
    ASSERT_EQ(app.settings().rules.size(), 1u);
    EXPECT_FALSE(app.changes().settings_changed());
}

TEST_F(KaironAppTest, TheRunValueDecidesTheLogOnStartWhateverTheFileSays) {
    write_settings("{\"auto_start\": false}");
    // The data is quoted and spells the program OVIX.EXE although the monitor is called Ovix.exe
    // elsewhere, so the comparison has to ignore case and strip the quotes. The file says false at
    // this point, and the registry still wins.
    autostart_.value = RunValue{true, "\"" + path_to_utf8(app_dir() / "OVIX.EXE") + "\""};
    EXPECT_TRUE(construct().settings().auto_start.get());

    write_settings("{\"auto_start\": true}");
    autostart_.value = RunValue{false, path_to_utf8(app_dir() / "Ovix.exe")};
    EXPECT_FALSE(construct().settings().auto_start.get()) << "a value of another type counts as off";

    // The Run value and the file's true are both left over from the case above. Without a registry
    // neither of them counts, and log-on start is reported as off.
    registry_present_ = false;
    EXPECT_FALSE(construct().settings().auto_start.get());
}

TEST_F(KaironAppTest, ControlHeldAtStartWarnsFirstAndShowsTheEmergencyStatusUntilASave) {
    // The key state has to be in place before start(), because it is read during the start-up and
    // not later.
    keyboard_.control = true;
    KaironApp& app = start();
    ASSERT_FALSE(screen_.shown.empty());
    EXPECT_EQ(screen_.shown[0].title, "緊急回避モード");
    EXPECT_EQ(screen_.shown[0].kind, MessageKind::warning);
    EXPECT_EQ(screen_.shown[0].text, "Ctrlキーを押しながら起動したため、緊急回避モードで開始します。ルールチェックは停止されます。");
    EXPECT_EQ(console_.lines, std::vector<std::string>{"Emergency Mode: Ctrl key detected on startup."});
    // The rule is enabled, so without the emergency the label would be about monitoring, as it is
    // after the save below. The emergency text takes precedence over the rules.
    add_rule(app, true);
    EXPECT_EQ(app.get_status_label(), "緊急回避中");
    // An enabled rule makes the save start Ovix.exe, so the program is put in place first. The
    // successful save is also what ends the emergency mode.
    place_ovix();
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    EXPECT_FALSE(app.emergency_mode());
    EXPECT_EQ(app.get_status_label(), "監視準備中");

    // The optional has three states. A key that is up (false) and a state that is not known
    // (empty) both give a normal start; only true leads to the emergency mode.
    for (const std::optional<bool> state : {std::optional<bool>(false), std::optional<bool>()}) {
        keyboard_.control = state;
        EXPECT_FALSE(construct().emergency_mode());
    }
}

TEST_F(KaironAppTest, TheGateAsksForASetPasswordAndARefusalEndsTheManager) {
    set_password("合言葉");
    // The second entry is the right password followed by a space. It is refused too, which shows
    // that entries are compared as typed and not trimmed. Both attempts belong to one prompt, so
    // auth_messages holds a single text.
    screen_.typed_entries = {"違う", "合言葉 "};
    KaironApp& app = start();
    EXPECT_EQ(screen_.auth_messages, std::vector<std::string>{"Kaironを起動するにはパスワードを入力してください。"});
    ASSERT_NE(screen_.last("認証失敗"), nullptr);
    EXPECT_EQ(screen_.last("認証失敗")->text, "パスワードが正しくありません。アプリケーションを終了します。");
    EXPECT_EQ(screen_.destroyed, 1);
    EXPECT_TRUE(screen_.builds.empty());
    EXPECT_FALSE(app.gui_built());
    EXPECT_TRUE(launcher_.started.empty()) << "no hand-off, no monitor to restart";
}

// The warning runs its own loop: a close request that comes meanwhile ends the manager, and
// nothing of the start-up runs on the window that has gone (not even the read error's box).
TEST_F(KaironAppTest, ClosedDuringTheEmergencyWarningTheStartUpGoesNoFurther) {
    // The password and the broken file are both set up as bait: if the start-up went on after the
    // warning, one would open the gate and the other an error box. Their absence below proves that
    // it stopped.
    keyboard_.control = true;
    set_password("合言葉");
    write_settings("{ broken");
    screen_.while_box_open = [this](const Shown& box) {
        if (box.title == "緊急回避モード") screen_.destroy_main_window();
    };
    start();
    EXPECT_EQ(screen_.shown.size(), 1u) << "only the warning";
    EXPECT_TRUE(screen_.auth_messages.empty());
    EXPECT_TRUE(screen_.builds.empty());
    EXPECT_EQ(screen_.destroyed, 1);
    // Twice the delay of the holiday prompt passes, so a timer that had been scheduled in spite of
    // the close would have fired by now and added a second box.
    timers_.advance(MANAGER_HOLIDAY_PROMPT_DELAY_MS * 2);
    EXPECT_EQ(screen_.shown.size(), 1u);
}

// A close request during the start-up prompt ends the manager through the close handler; the
// refused gate then shows no "認証失敗" over a window that is gone, but still starts the monitor
// that handed over.
TEST_F(KaironAppTest, ClosedDuringTheStartUpPromptEndsWithoutTheFailureMessage) {
    place_ovix();
    set_password("合言葉");
    for (const bool hand_off : {false, true}) {
        // Both rounds share the fixture's members, so the records of the first round are thrown
        // away before the second manager is built. Otherwise destroyed and started would add up
        // over the rounds.
        screen_ = FakeKaironScreen{};
        launcher_.started.clear();
        KaironApp& app = construct(hand_off ? std::vector<std::string>{"--from-ovix-unlock"} : std::vector<std::string>{});
        // The hook needs the manager, so it is set after construct() and before
        // start_app_sequence(), which opens the prompt. That is why this test does not use
        // start().
        screen_.while_auth_open = [&app] { app.on_closing(); };
        app.start_app_sequence();
        EXPECT_EQ(screen_.last("認証失敗"), nullptr) << hand_off;
        EXPECT_EQ(screen_.destroyed, 1) << hand_off;
        EXPECT_TRUE(screen_.builds.empty()) << hand_off;
        // With the hand-off argument the monitor has given up its place to the manager, so it must
        // be started again: one launch. Without the argument there is nothing to give back: none.
        EXPECT_EQ(launcher_.started.size(), hand_off ? 1u : 0u) << hand_off;
        EXPECT_FALSE(app.hand_off().has_restore_timer()) << hand_off;
    }
}

TEST_F(KaironAppTest, TheRightPasswordOpensTheWindow) {
    set_password("合言葉");
    // A wrong entry followed by the right one opens the window, so a first mistake does not end
    // the manager. The earlier test, in which both entries are wrong, shows the other outcome.
    screen_.typed_entries = {"違う", "合言葉"};
    KaironApp& app = start();
    EXPECT_EQ(screen_.builds, std::vector<std::size_t>{0});
    EXPECT_EQ(screen_.destroyed, 0);
    EXPECT_FALSE(app.hand_off().has_restore_timer());
}

TEST_F(KaironAppTest, EveryEditMarksTheSettingsChangedAndOnlyTheSaveBarFollows) {
    // The rule comes from the file, so the edit below also proves that the values of loaded rules
    // are watched, not just the top-level ones.
    write_settings(R"({"rules": [{"name": "一", "start_time": "22:00", "end_time": "05:00"}]})");
    KaironApp& app = start();
    EXPECT_FALSE(app.changes().settings_changed()) << "loading and the registry state mark nothing";
    EXPECT_EQ(screen_.dirty_refreshes, 0);

    app.settings().rules[0]->days[3].set(true);
    EXPECT_TRUE(app.changes().settings_changed());
    EXPECT_EQ(app.changes().dirty_indicator_state(), (ColoredText{"⚠ 未保存の変更があります", "#b36b00"}));
    EXPECT_EQ(screen_.dirty_refreshes, 1);
    EXPECT_EQ(screen_.builds.size(), 1u) << "the sidebars stay as built";

    const int before = screen_.dirty_refreshes;
    app.settings().action_type.set("lock");  // the same value: still an edit
    EXPECT_EQ(screen_.dirty_refreshes, before + 1) << "one watch per value, however often the window was built";
}

TEST_F(KaironAppTest, TopLevelWatchesStayOnePerValueAcrossRebuilds) {
    place_ovix();
    KaironApp& app = start();
    // Each save builds the window again, which makes four builds with the first. If every build
    // added its own watches, the four edits below would cause 16 refreshes instead of 4.
    for (int save = 0; save < 3; ++save) ASSERT_TRUE(app.save_settings_and_clear_flag());
    const int before = screen_.dirty_refreshes;
    app.settings().auto_start.set(true);
    app.settings().holiday_file.set("x.csv");
    app.settings().countdown_seconds.set("30");
    app.settings().action_type.set("sleep");
    EXPECT_EQ(screen_.dirty_refreshes, before + 4);
}

// The comparison is byte for byte: CRLF line ends, four spaces per level, keys in this order,
// Japanese text as plain UTF-8 and no line end after the last brace. The countdown is a number,
// while the two rule times are joined into "HH:MM" strings.
const char* const expected_saved_file =
    "{\r\n"
    "    \"auto_start\": false,\r\n"
    "    \"holiday_file\": \"C:\\\\Data\\\\h.csv\",\r\n"
    "    \"countdown_seconds\": 99,\r\n"
    "    \"lock_action\": {\r\n"
    "        \"action_type\": \"sleep\"\r\n"
    "    },\r\n"
    "    \"rules\": [\r\n"
    "        {\r\n"
    "            \"id\": 1,\r\n"
    "            \"name\": \"ルール 1\",\r\n"
    "            \"active\": false,\r\n"
    "            \"start_time\": \"22:00\",\r\n"
    "            \"end_time\": \"05:00\",\r\n"
    "            \"days\": {\r\n"
    "                \"sun\": true,\r\n"
    "                \"mon\": true,\r\n"
    "                \"tue\": true,\r\n"
    "                \"wed\": true,\r\n"
    "                \"thu\": true,\r\n"
    "                \"fri\": true,\r\n"
    "                \"sat\": true,\r\n"
    "                \"hol\": true\r\n"
    "            }\r\n"
    "        }\r\n"
    "    ]\r\n"
    "}";

TEST_F(KaironAppTest, ASaveWithoutEnabledRulesWritesTheFileAndSaysNothingIsMonitored) {
    KaironApp& app = start();
    // A tab other than the first is in front, so that a rebuild falling back to tab 0 would be
    // noticed. The expected builds are then 0 from the start and 2 from the save.
    screen_.tab = 2;
    app.settings().holiday_file.set("C:\\Data\\h.csv");
    // The field holds text and the file a number: "099" is read as decimal and written as 99,
    // without the leading zero.
    app.settings().countdown_seconds.set("099");
    app.settings().action_type.set("sleep");
    // The rule is switched off. It is still written to the file, but it does not count as
    // monitoring, so the save starts nothing and shows the longer message.
    add_rule(app, false);
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    EXPECT_EQ(read_bytes(settings_file()), expected_saved_file);
    EXPECT_FALSE(app.changes().settings_changed());
    EXPECT_EQ(screen_.builds, (std::vector<std::size_t>{0, 2})) << "rebuilt on the tab that was in front";
    const Shown* saved = screen_.last("設定を保存しました");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->kind, MessageKind::information);
    EXPECT_EQ(saved->text,
              "設定は保存されました。\n\n現在、有効な制限ルールはありません。\nこの状態では監視されません。\n"
              "監視が必要であれば、制限ルールを追加して有効にしてください。");
    EXPECT_TRUE(launcher_.started.empty());
    EXPECT_EQ(autostart_.deletes, 1) << "log-on start off: the Run value is deleted";
}

TEST_F(KaironAppTest, ASaveWithAnEnabledRuleRegistersAndStartsTheMonitor) {
    place_ovix();
    KaironApp& app = start();
    app.settings().auto_start.set(true);
    add_rule(app, true);
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    ASSERT_TRUE(autostart_.value);
    const std::string& data = autostart_.value->data;
    // The quotes keep a program path with spaces in one piece when Windows runs the value at
    // log-on. The size check comes first, so that front() and back() are not called on an empty
    // string.
    EXPECT_TRUE(data.size() > 2 && data.front() == '"' && data.back() == '"') << data;
    EXPECT_TRUE(run_value_names(data, path_to_utf8(app_dir() / "Ovix.exe"))) << data;
    EXPECT_EQ(launcher_.started, std::vector<std::filesystem::path>{app_dir() / "Ovix.exe"});
    EXPECT_EQ(screen_.last("設定を保存しました"), nullptr);
    ASSERT_TRUE(app.save_settings_and_clear_flag()) << "saving without changes saves again";
    EXPECT_EQ(launcher_.started.size(), 2u);
}

TEST_F(KaironAppTest, ABadRuleTimeStopsTheSaveWithTheRulesName) {
    write_settings("{}");
    KaironApp& app = start();
    add_rule(app, true, "一");
    add_rule(app, false, "二");
    // This rule is disabled and its time is still checked. The third rule is wrong as well, but
    // the message names 二, the first bad one in list order.
    app.settings().rules[1]->end_minute_var.set("");
    add_rule(app, true, "三");
    app.settings().rules[2]->start_hour_var.set("x");
    EXPECT_FALSE(app.save_settings_and_clear_flag());
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "ルール設定に不正な時刻入力があります: 二");
    // The times are checked before anything is written: the file keeps its bytes, the changes stay
    // marked as unsaved and the window is not rebuilt.
    EXPECT_EQ(read_bytes(settings_file()), "{}");
    EXPECT_TRUE(app.changes().settings_changed());
    EXPECT_EQ(screen_.builds.size(), 1u);
}

TEST_F(KaironAppTest, AnEmptyCountdownOrAFailedWriteKeepsTheOldFileWhole) {
    write_settings("{\"countdown_seconds\": 20}");
    KaironApp& app = start();
    // The countdown is written as a number, and an empty field cannot be turned into one, so the
    // save fails with its general message.
    app.settings().countdown_seconds.set("");
    EXPECT_FALSE(app.save_settings_and_clear_flag());
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_TRUE(screen_.last("エラー")->text.starts_with("設定の保存に失敗しました: "));

    HalfwayFailingSteps failing;
    // The replacement is put in place before start(), so that the manager built next writes
    // through it. The first manager has already used the ordinary steps.
    file_steps_ = &failing;
    KaironApp& second = start();
    second.settings().action_type.set("shutdown");
    EXPECT_FALSE(second.save_settings_and_clear_flag());
    EXPECT_EQ(screen_.last("エラー")->text, "設定の保存に失敗しました: There is not enough space on the disk");
    EXPECT_EQ(read_bytes(settings_file()), "{\"countdown_seconds\": 20}");
    // The new text goes to a temporary file in the same directory, so counting the entries shows
    // whether it was cleaned up. The one that remains is the settings file.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(config_dir())) ++files;
    EXPECT_EQ(files, 1u) << "the half-written temporary file is gone";
    EXPECT_TRUE(second.changes().settings_changed());
    EXPECT_EQ(autostart_.deletes + autostart_.writes, 0) << "a failed write stops the save";
}

TEST_F(KaironAppTest, ASaveThatTheProgramsCouldNotReadBackIsRefusedAndKeepsTheOldFile) {
    // Under the readers' limit as written by hand, far over it once every rule is written out.
    std::string rules;
    // The text is short: 5000 pairs of braces and 4999 commas make 14,999 bytes. Written out as in
    // expected_saved_file a rule takes more than 400 bytes, so the saved file would pass
    // 2,000,000.
    for (int count = 0; count < 5000; ++count) rules += count == 0 ? "{}" : ",{}";
    const std::string hand_edited = "{\"rules\": [" + rules + "]}";
    write_settings(hand_edited);
    KaironApp& app = start();
    ASSERT_EQ(app.settings().rules.size(), 5000u);
    EXPECT_FALSE(app.save_settings_and_clear_flag());
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_TRUE(screen_.last("エラー")->text.starts_with("設定の保存に失敗しました: the settings would make a file of "))
        << screen_.last("エラー")->text;
    EXPECT_EQ(read_bytes(settings_file()), hand_edited);
}

TEST_F(KaironAppTest, RegistryFailuresAreReportedAndTheSaveGoesOn) {
    place_ovix();
    KaironApp& app = start();
    add_rule(app, true);
    // The first member tells a refused access from other failures. When it is true a fixed text
    // about write permission is shown; when it is false, as below, the system's own message is
    // appended.
    autostart_.error = RegistryError{true, "Access is denied"};
    EXPECT_TRUE(app.save_settings_and_clear_flag());
    ASSERT_NE(screen_.last("権限エラー"), nullptr);
    EXPECT_EQ(screen_.last("権限エラー")->text, "自動起動設定の変更にはレジストリへの書き込み権限が必要です。");
    // The monitor is started although the Run value could not be changed, since a registry failure
    // is reported and then passed over.
    EXPECT_EQ(launcher_.started.size(), 1u);

    autostart_.error = RegistryError{false, "The system cannot find the file specified"};
    EXPECT_TRUE(app.save_settings_and_clear_flag());
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "自動起動設定の適用に失敗しました: The system cannot find the file specified");
}

TEST_F(KaironAppTest, AMonitorThatCannotStartIsReported) {
    place_ovix();
    launcher_.error = "Access is denied";
    KaironApp& app = start();
    add_rule(app, true);
    // Unlike a registry failure, a monitor that does not start makes the whole save return false.
    EXPECT_FALSE(app.save_settings_and_clear_flag());
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "Ovix.exeの起動に失敗しました: Access is denied");
}

TEST_F(KaironAppTest, TheCloseQuestionAndItsThreeAnswers) {
    place_ovix();
    KaironApp& app = start();
    add_rule(app, true);
    app.changes().set_changed();

    screen_.answers = {MessageResult::cancel};
    app.on_closing();
    const Shown* question = screen_.last("設定の保存");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->kind, MessageKind::yes_no_cancel);
    EXPECT_EQ(question->text,
              "設定が変更されています。\n\n「はい」: 設定を**保存して**終了\n「いいえ」: 設定を**保存せずに**終了\n「キャンセル」: 終了を中断");
    EXPECT_EQ(screen_.destroyed, 0);
    EXPECT_TRUE(app.changes().settings_changed());

    // Yes now leads to a save that must fail on the empty field. The close depends on the save's
    // result, and since the countdown fails before the write, no file appears.
    app.settings().countdown_seconds.set("");
    screen_.answers = {MessageResult::yes};
    app.on_closing();
    EXPECT_EQ(screen_.destroyed, 0) << "a failed save keeps the window open";
    EXPECT_FALSE(std::filesystem::exists(settings_file()));

    app.settings().countdown_seconds.set("12");
    screen_.answers = {MessageResult::yes};
    app.on_closing();
    EXPECT_EQ(screen_.destroyed, 1);
    EXPECT_TRUE(std::filesystem::exists(settings_file()));
    // One launch in total: the save starts the monitor, and the close that follows does not start
    // it a second time.
    EXPECT_EQ(launcher_.started.size(), 1u);
}

TEST_F(KaironAppTest, NoDropsTheEditsAndWithoutChangesTheManagerEndsAtOnce) {
    KaironApp& app = start();
    app.changes().set_changed();
    screen_.answers = {MessageResult::no};
    app.on_closing();
    EXPECT_EQ(screen_.destroyed, 1);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));

    KaironApp& unchanged = start();
    // Both managers report to the same screen, so the first one's question is removed here. For
    // the same reason destroyed goes on from 1 to 2.
    screen_.shown.clear();
    unchanged.on_closing();
    EXPECT_EQ(screen_.destroyed, 2);
    EXPECT_TRUE(screen_.shown.empty());
}

TEST_F(KaironAppTest, ACloseBeforeTheWindowWasBuiltEndsWithoutAMonitor) {
    place_ovix();
    // The manager is constructed but not started. Even with the hand-off argument no monitor is
    // launched, in contrast to a close during the password prompt, where the refused gate launches
    // it.
    KaironApp& app = construct({"--from-ovix-unlock"});
    app.on_closing();
    EXPECT_EQ(screen_.destroyed, 1);
    EXPECT_TRUE(launcher_.started.empty());
}

TEST_F(KaironAppTest, TheHintIsDrawnAtConstructionAndOnceMoreAfterTheFirstBuild) {
    // The draws are used up in order: 4 by the constructor and 13 by the start-up. A missing or an
    // additional draw would shift the second hint.
    random_.draws = {4, 13};
    KaironApp& app = construct();
    EXPECT_EQ(app.current_hint_message(), HINT_MESSAGES[4]);
    app.start_app_sequence();
    EXPECT_EQ(app.current_hint_message(), HINT_MESSAGES[13]);
    EXPECT_EQ(std::string(HINT_MESSAGES[13]), "カウントダウン秒数は短くしすぎない設定がおすすめです。（設定可能秒数：1~99）");
}

TEST_F(KaironAppTest, TheSurveyButtonOpensTheSurveyAddress) {
    KaironApp& app = start();
    EXPECT_TRUE(app.survey_available());
    app.open_survey();
    EXPECT_EQ(screen_.opened, std::vector<std::string>{"https://forms.example.org/kairon"});
}

// A build without a survey form has nothing to open: its button is disabled.
TEST_F(KaironAppTest, WithoutASurveyAddressThereIsNothingToOpen) {
    // The address is cleared before start(), because the manager takes it when it is built. The
    // call to open_survey() below bypasses the button, so the method itself has to do nothing
    // without an address.
    survey_url_.clear();
    KaironApp& app = start();
    EXPECT_FALSE(app.survey_available());
    app.open_survey();
    EXPECT_TRUE(screen_.opened.empty());
}

}  // namespace
}  // namespace kairon::test
