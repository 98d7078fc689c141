/*
 * Runs the manager's editing operations, from the rule list and the holiday file to the password
 * and the test countdown, and checks what reaches the settings, the stores and the fake screen. A
 * test scripts the user's answers first, because dialogs consume them while the called action is
 * still running, and then reads the records. Time moves through timers_ and clock_, and background
 * work ends through background_, so delays are checked to the millisecond without waiting. The
 * records belong to the fixture and not to the manager, so tests that start several managers or
 * run several cases clear them or compare with an earlier count.
 */
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

// The names come in list order, so comparing the whole vector checks the contents and the order of
// the rules at once.
std::vector<std::string> names(const KaironApp& app) {
    std::vector<std::string> result;
    for (const auto& rule : app.settings().rules) result.push_back(rule->name_var.get());
    return result;
}

std::optional<std::size_t> selected(const KaironApp& app) { return app.selected_rule_index(); }

// ---- the rule list ----

class RuleListTest : public KaironAppTest {
protected:
    // Starts a new manager and adds the rules through the real action. The last rule is therefore
    // selected and the settings count as changed when the test gets it.
    KaironApp& with_rules(int count) {
        KaironApp& app = start();
        for (int i = 0; i < count; ++i) app.add_new_rule_action();
        return app;
    }
};

TEST_F(RuleListTest, AnAddedRuleIsTheNightRuleOnEveryDaySelectedAndScrolledTo) {
    KaironApp& app = start();
    EXPECT_FALSE(selected(app)) << "no selection at start";
    // The selection is kept in two forms: an optional index and the value of the radio buttons,
    // where -1 stands for none. The tests check both, since they must not drift apart.
    EXPECT_EQ(app.rule_radio_var().get(), -1);
    app.add_new_rule_action();
    ASSERT_EQ(app.settings().rules.size(), 1u);
    const RuleRecord rule = app.settings().rules[0]->record();
    EXPECT_EQ(rule.id, 1);
    EXPECT_EQ(rule.name, "ルール 1");
    EXPECT_TRUE(rule.active);
    // The end lies before the start on the clock, so the default rule runs over midnight, from
    // 22:00 to 05:00 of the next morning.
    EXPECT_EQ(rule.start_hour + ":" + rule.start_minute + "-" + rule.end_hour + ":" + rule.end_minute, "22:00-05:00");
    EXPECT_EQ(rule.days, (std::array<bool, 8>{true, true, true, true, true, true, true, true}));
    EXPECT_EQ(selected(app), 0u);
    EXPECT_EQ(app.rule_radio_var().get(), 0);
    EXPECT_TRUE(app.settings_changed());
    // Only the last two events are compared, as the start-up has recorded others before them. The
    // rule has to be drawn before scrolling, or the end of the list would still be the old one.
    EXPECT_EQ(std::vector<std::string>(screen_.events.end() - 2, screen_.events.end()),
              (std::vector<std::string>{"draw rules", "scroll to end"}));
    app.settings().rules[0]->start_minute_var.set("30");
    // The count is taken after the first edit, so the check below measures a single edit. A rule
    // watched twice would give two refreshes.
    const int refreshes = screen_.dirty_refreshes;
    app.settings().rules[0]->days[0].set(false);
    EXPECT_EQ(screen_.dirty_refreshes, refreshes + 1) << "an added rule's values are watched";
}

TEST_F(RuleListTest, IdentifiersCountThePositionAndMayRepeat) {
    KaironApp& app = with_rules(3);
    // A new rule is numbered by the length of the list plus one. After 1, 2, 3 the first is
    // deleted, two remain, and the next rule is again number 3. An id therefore cannot identify a
    // rule; deleting goes by the object's address.
    app.delete_single_rule(app.settings().rules[0].get());
    app.add_new_rule_action();
    EXPECT_EQ(names(app), (std::vector<std::string>{"ルール 2", "ルール 3", "ルール 3"}));
    EXPECT_EQ(app.settings().rules[1]->id, app.settings().rules[2]->id);
}

TEST_F(RuleListTest, DeletingKeepsTheSelectionOnItsRule) {
    struct Case {
        const char* label;
        std::optional<std::size_t> selected_before;
        std::size_t deleted;
        std::optional<std::size_t> selected_after;
    };
    // The indexes refer to the three rules left after the preparation in the loop. In "a rule
    // above" the selection is 2 and rule 0 goes, so the same rule moves up to index 1. In "a rule
    // below" rule 2 goes and the selection stays at 0.
    const Case cases[] = {
        {"no selection", std::nullopt, 1, std::nullopt},
        {"the selected rule", 1, 1, std::nullopt},
        {"a rule above", 2, 0, 1},
        {"a rule below", 0, 2, 0},
    };
    for (const Case& c : cases) {
        KaironApp& app = with_rules(4);
        app.delete_single_rule(app.settings().rules[3].get());  // the selected one: none is selected now
        ASSERT_FALSE(selected(app)) << c.label;
        if (c.selected_before) app.select_rule_radio_action(*c.selected_before);
        // The pointer is taken before the deletion, while the old index is still valid. The list
        // holds its rules by pointer, so the address stays the same when the positions shift and
        // shows that the selection is still on the same rule.
        const EditableRule* kept = c.selected_after ? app.settings().rules[*c.selected_before].get() : nullptr;
        app.delete_single_rule(app.settings().rules[c.deleted].get());
        EXPECT_EQ(app.settings().rules.size(), 2u) << c.label;
        EXPECT_EQ(selected(app), c.selected_after) << c.label;
        EXPECT_EQ(app.rule_radio_var().get(), c.selected_after ? static_cast<std::int64_t>(*c.selected_after) : -1) << c.label;
        if (c.selected_after) EXPECT_EQ(app.settings().rules[*c.selected_after].get(), kept) << c.label;
    }
    KaironApp& app = with_rules(2);
    // The outsider is a separate object whose address is not in the list. The call must leave the
    // list alone instead of removing some rule with equal contents.
    const EditableRule outsider{RuleRecord{}};
    app.delete_single_rule(&outsider);
    EXPECT_EQ(app.settings().rules.size(), 2u) << "a rule that is not in the list is not deleted";
}

TEST_F(RuleListTest, MovingSwapsWithTheNeighbourAndTheSelectionFollows) {
    KaironApp& app = with_rules(3);
    app.select_rule_radio_action(2);
    // A direction of -1 moves the selected rule towards the start of the list. The third rule goes
    // from index 2 to 1 and then to 0, while the rules it passes each slip down by one.
    app.move_rule(-1);
    EXPECT_EQ(names(app), (std::vector<std::string>{"ルール 1", "ルール 3", "ルール 2"}));
    EXPECT_EQ(selected(app), 1u);
    EXPECT_EQ(app.rule_radio_var().get(), 1);
    app.move_rule(-1);
    EXPECT_EQ(names(app), (std::vector<std::string>{"ルール 3", "ルール 1", "ルール 2"}));
    EXPECT_EQ(selected(app), 0u);
}

TEST_F(RuleListTest, MovingWithoutASelectionOrPastAnEndWarnsAndChangesNothing) {
    place_ovix();
    KaironApp& app = with_rules(2);
    // Adding the rules has marked the settings as changed. The save clears the mark, so that the
    // check after the loop says something about selecting and refused moves.
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    const int draws = screen_.rule_draws;
    struct Case {
        std::optional<std::size_t> selection;
        int direction;
        const char* text;
    };
    const Case cases[] = {
        {0, -1, "これ以上上に移動できません。"},
        {1, +1, "これ以上下に移動できません。"},
    };
    for (const Case& c : cases) {
        app.select_rule_radio_action(*c.selection);
        // Selecting a rule draws the list again, so the count is taken after it. The refused move
        // itself must not draw anything.
        const int before = screen_.rule_draws;
        app.move_rule(c.direction);
        ASSERT_NE(screen_.last("移動エラー"), nullptr);
        EXPECT_EQ(screen_.last("移動エラー")->kind, MessageKind::warning);
        EXPECT_EQ(screen_.last("移動エラー")->text, c.text);
        EXPECT_EQ(screen_.rule_draws, before);
    }
    EXPECT_EQ(names(app), (std::vector<std::string>{"ルール 1", "ルール 2"}));
    EXPECT_FALSE(app.settings_changed()) << "selecting and refused moves mark nothing";
    EXPECT_GT(screen_.rule_draws, draws);

    // The last case left rule 1 selected, so deleting it leaves no selection. The next move then
    // gets the text about choosing a rule and not the one about the end of the list.
    app.delete_single_rule(app.settings().rules[1].get());
    EXPECT_FALSE(selected(app));
    app.move_rule(-1);
    EXPECT_EQ(screen_.last("移動エラー")->text, "移動するルールを選択してください。");
}

TEST_F(RuleListTest, TheSelectionSurvivesASaveAndItsRebuild) {
    place_ovix();
    KaironApp& app = with_rules(3);
    // The middle rule is chosen on purpose: adding leaves the last one selected, so neither that
    // state nor a reset to the first rule could pass by accident.
    app.select_rule_radio_action(1);
    ASSERT_TRUE(app.save_settings_and_clear_flag());
    EXPECT_EQ(selected(app), 1u);
    EXPECT_EQ(app.rule_radio_var().get(), 1);
}

// ---- the holiday tab ----

class HolidayTabTest : public KaironAppTest {
protected:
    // The directory is created here because some tests write the file before the manager starts.
    // Binary mode keeps the line ends as given, and the path is returned in UTF-8, the form in
    // which the settings hold it.
    std::string write_holidays(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(config_dir());
        std::ofstream(config_dir() / name, std::ios::binary) << content;
        return path_to_utf8(config_dir() / name);
    }
};

TEST_F(HolidayTabTest, AChosenFileIsReadWithItsMessagesAndMarksTheSettingsChanged) {
    KaironApp& app = start();
    struct Case {
        const char* label;
        std::optional<std::string> content;  // nothing: no such file
        const char* title;
        std::string text;
        std::size_t holidays;
    };
    // In "dates" the heading row is skipped and 2026/1/1 counts twice, which gives 3 days, from
    // 2026 to 2027. One manager goes through the cases in this order, so the zeros that follow
    // also show that a failed read drops the three days loaded before.
    const Case cases[] = {
        {"dates", std::string("国民の祝日・休日月日,国民の祝日・休日名称\r\n2026/1/1,元日\r\n2027/1/1,元日\r\n2026/1/1,元日\r\n"),
         "読み込み完了", "祝日ファイルの読み込みが完了しました。\n登録された祝日: 3日分\n対象年: 2026年 - 2027年", 3},
        {"no dates", std::string("名前だけ\r\n"), "読み込みエラー",
         "祝日ファイルの読み込み中にエラーが発生しました。\nファイル形式を確認してください。\nエラー: 有効な祝日データが見つかりませんでした。", 0},
        {"missing", std::nullopt, "ファイルが見つかりません", "", 0},
    };
    for (const Case& c : cases) {
        const std::string path = c.content ? write_holidays(std::string(c.label) + ".csv", *c.content)
                                            : path_to_utf8(config_dir() / "missing.csv");
        screen_.chosen_file = path;
        const int before = screen_.summary_refreshes;
        app.select_holiday_file();
        // The new path is kept even when the file has no dates or does not exist. The failure is
        // reported, but the choice is not taken back.
        EXPECT_EQ(app.settings().holiday_file.get(), path) << c.label;
        const Shown* box = screen_.last(c.title);
        ASSERT_NE(box, nullptr) << c.label;
        EXPECT_EQ(box->text, c.content ? c.text : "指定された祝日ファイルが見つかりません: " + path) << c.label;
        EXPECT_EQ(app.holidays().size(), c.holidays) << c.label;
        EXPECT_TRUE(app.settings_changed()) << c.label;
        EXPECT_EQ(screen_.summary_refreshes, before) << c.label << ": a chosen file leaves the summary as it was";
        screen_.shown.clear();
    }
}

TEST_F(HolidayTabTest, ACancelledChoiceChangesNothing) {
    KaironApp& app = start();
    const std::string before = app.settings().holiday_file.get();
    // An empty optional is the fake's cancelled file dialog. Path, change mark and message boxes
    // must all stay as they were.
    screen_.chosen_file.reset();
    app.select_holiday_file();
    EXPECT_EQ(app.settings().holiday_file.get(), before);
    EXPECT_FALSE(app.settings_changed());
    EXPECT_TRUE(screen_.shown.empty());
}

TEST_F(HolidayTabTest, TheFolderOpenedIsTheFilesOrTheDefaultOrTheProgramsAndIsCreated) {
    KaironApp& app = start();
    // Neither folder of this path exists yet, so opening it has to create both levels.
    app.settings().holiday_file.set(path_to_utf8(scratch_.path() / "new" / "deep" / "h.csv"));
    app.open_holiday_folder();
    // An empty setting leads to the configuration directory, the place of the default holiday
    // file.
    app.settings().holiday_file.set("");
    app.open_holiday_folder();
    // A bare file name has no folder of its own, so it is taken relative to the program's
    // directory and not to the configuration directory.
    app.settings().holiday_file.set("h.csv");
    app.open_holiday_folder();
    ASSERT_EQ(screen_.opened_folders.size(), 3u);
    EXPECT_EQ(screen_.opened_folders[0], scratch_.path() / "new" / "deep");
    EXPECT_TRUE(std::filesystem::is_directory(scratch_.path() / "new" / "deep"));
    EXPECT_EQ(screen_.opened_folders[1], config_dir());
    EXPECT_EQ(screen_.opened_folders[2], app_dir());

    screen_.folder_error = "The system cannot find the path specified";
    app.open_holiday_folder();
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "フォルダを開けませんでした: The system cannot find the path specified");
}

TEST_F(HolidayTabTest, TheSummaryTextsCountDuplicatesAndSpanTheYears) {
    // The path goes through the JSON library so that its backslashes are escaped; pasted in as it
    // is, it would break the file. The repeated day counts twice and the date with hyphens is read
    // as well: 3 days, 2026 to 2030.
    write_settings("{\"holiday_file\": " + nlohmann::json(write_holidays("h.csv", "2026/1/1\r\n2026/1/1\r\n2030-12-31\r\n")).dump() + "}");
    KaironApp& app = start();
    EXPECT_EQ(app._get_holiday_count_text(), "登録件数：3日分");
    EXPECT_EQ(app._get_holiday_year_text(), "対象年：2026年 - 2030年");
    app.settings().holiday_file.set(path_to_utf8(config_dir() / "none.csv"));
    // The path was set directly and not through the file dialog, so the test calls the load
    // itself. The missing file empties the list, and the texts change to zero days and no data.
    app.load_holiday_file(true);
    EXPECT_EQ(app._get_holiday_count_text(), "登録件数：0日分");
    EXPECT_EQ(app._get_holiday_year_text(), "対象年：祝日データなし");
}

// ---- the password dialog ----

class PasswordDialogTest : public KaironAppTest {
protected:
    std::filesystem::path flag() const { return config_dir() / "first_launch_prompt.flag"; }
    // An empty file is enough, because the checks are about the flag's existence. The directory is
    // created too, since the flag is placed before the manager starts.
    void place_flag() const {
        std::filesystem::create_directories(config_dir());
        std::ofstream(flag()) << "";
    }
};

TEST_F(PasswordDialogTest, SettingAPasswordStoresTheSaltedHashAtOnce) {
    KaironApp& app = start();
    // The first pair does not match and brings the error; the dialog stays open and takes the
    // second pair. One call therefore shows both the failure and the success.
    screen_.password_entries = {{"一", "二"}, {"合言葉", "合言葉"}};
    app.show_password_change_dialog();
    EXPECT_TRUE(screen_.auth_messages.empty()) << "no password yet: no question first";
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "新しいパスワードと確認用パスワードが一致しません。");
    ASSERT_NE(screen_.last("成功"), nullptr);
    EXPECT_EQ(screen_.last("成功")->text, "パスワードが設定されました。");
    EXPECT_TRUE(passwords_.hash.starts_with("pbkdf2-sha256$600000$")) << passwords_.hash;
    // The hash is stored in the registry and held in the settings, and the two must agree. It is
    // stored without waiting for a save, yet the settings still count as changed.
    EXPECT_EQ(app.settings().password_hash, passwords_.hash);
    EXPECT_TRUE(verify_password("合言葉", passwords_.hash, crypto_));
    EXPECT_TRUE(app.settings_changed());
    for (const Window* owner : screen_.box_owners) EXPECT_EQ(owner, &screen_.dialog_window) << "the dialog owns its boxes";
}

TEST_F(PasswordDialogTest, ChangingAsksForTheCurrentPasswordFirst) {
    set_password("古い");
    // This entry is for the gate at start-up. The recorded message is then cleared, so that the
    // list below holds just the question asked before the dialog.
    screen_.typed_entries = {"古い"};
    KaironApp& app = start();
    screen_.auth_messages.clear();
    screen_.typed_entries = {"違う"};
    app.show_password_change_dialog();
    EXPECT_EQ(screen_.auth_messages, std::vector<std::string>{"設定を変更するにはパスワードを入力してください。"});
    EXPECT_EQ(screen_.password_dialogs, 0) << "a refused password opens nothing";

    screen_.typed_entries = {"古い"};
    screen_.password_entries = {{"新しい", "新しい"}};
    app.show_password_change_dialog();
    EXPECT_EQ(screen_.password_dialogs, 1);
    EXPECT_TRUE(verify_password("新しい", passwords_.hash, crypto_));
}

TEST_F(PasswordDialogTest, TwoEmptyEntriesRemoveASetPasswordOnlyWhenConfirmed) {
    set_password("古い");
    screen_.typed_entries = {"古い"};
    KaironApp& app = start();
    const std::string stored = passwords_.hash;
    screen_.password_entries = {{"", ""}};
    screen_.answers = {MessageResult::no};
    app.show_password_change_dialog();
    EXPECT_EQ(screen_.last("パスワード解除")->text, "現在のパスワード設定を解除しますか？");
    EXPECT_EQ(passwords_.hash, stored);
    EXPECT_FALSE(app.settings_changed());

    screen_.answers = {MessageResult::yes};
    app.show_password_change_dialog();
    // A removed password is stored as an empty hash, in the registry and in the settings alike.
    // Until the question is answered with yes, both keep the old one.
    EXPECT_EQ(passwords_.hash, "");
    EXPECT_EQ(app.settings().password_hash, "");
    EXPECT_EQ(screen_.last("成功")->text, "パスワードが解除されました。");
    EXPECT_TRUE(app.settings_changed());
}

TEST_F(PasswordDialogTest, TwoEmptyEntriesWithoutAPasswordChangeNothing) {
    KaironApp& app = start();
    // The same two empty entries that would remove a password have nothing to remove here. They
    // bring an information box without a question, and no change is marked.
    screen_.password_entries = {{"", ""}};
    app.show_password_change_dialog();
    EXPECT_EQ(screen_.last("情報")->text, "パスワードは変更されていません。");
    EXPECT_FALSE(app.settings_changed());
    EXPECT_EQ(passwords_.hash, "");
}

// A registry that refuses the write keeps its password, and so does the manager: the write's
// error is shown instead of a success, and the dialog stays open.
TEST_F(PasswordDialogTest, AFailedRegistryWriteIsReportedAndTheOldPasswordStays) {
    struct Case {
        const char* label;
        std::string old_password;
        std::pair<std::string, std::string> entries;
    };
    for (const Case& c : {Case{"set", "", {"pw", "pw"}}, Case{"change", "古い", {"新しい", "新しい"}},
                          Case{"remove", "古い", {"", ""}}}) {
        // The error of the previous round is taken away first, so that this round's old password
        // can be set up normally.
        passwords_.save_error.reset();
        passwords_.hash.clear();
        if (!c.old_password.empty()) set_password(c.old_password);
        const std::string stored = passwords_.hash;
        screen_ = FakeKaironScreen{};
        screen_.typed_entries = {c.old_password};
        place_flag();
        KaironApp& app = start();
        // The failure is switched on after start(), so it hits the dialog's write and not the
        // preparation. The stored value read above is what must still be there afterwards.
        passwords_.save_error = "Access is denied";
        screen_.password_entries = {c.entries};
        // The dialog stays open after the error and has to be left somehow. Leaving it by the
        // close button does not delete the flag, so a missing flag could only come from the failed
        // write.
        screen_.close_button_at_end = true;
        // The answer is needed by the "remove" case, which asks for confirmation before it tries
        // to write the empty hash.
        screen_.answers = {MessageResult::yes};
        app.show_password_change_dialog(c.old_password.empty());
        const Shown* error = screen_.last("エラー");
        ASSERT_NE(error, nullptr) << c.label;
        EXPECT_EQ(error->text, "パスワードハッシュの保存に失敗しました。レジストリ書き込み権限を確認してください。\nエラー: Access is denied")
            << c.label;
        EXPECT_EQ(screen_.last("成功"), nullptr) << c.label;
        EXPECT_EQ(app.settings().password_hash, stored) << c.label;
        EXPECT_EQ(passwords_.hash, stored) << c.label;
        EXPECT_FALSE(app.settings_changed()) << c.label;
        EXPECT_TRUE(std::filesystem::exists(flag())) << c.label << ": the offer is not used up";
    }
    EXPECT_EQ(console_.count("Error saving password hash to registry: Access is denied"), 3u);
}

// The hash is made off the event loop; when the dialog has gone by the time it comes (its owner
// was closed), the password is still stored, but nothing is shown over the dialog that is no more.
TEST_F(PasswordDialogTest, AHashThatComesAfterTheDialogHasGoneShowsNothingOverIt) {
    KaironApp& app = start();
    screen_.password_entries = {{"合言葉", "合言葉"}};
    // The order inside the hook matters: the dialog is marked as gone first, and then the
    // background work is completed. The result therefore arrives when there is no dialog left to
    // own a box.
    screen_.while_hashing = [this] {
        screen_.dialog_gone = true;
        background_.finish_all();
    };
    app.show_password_change_dialog();
    EXPECT_TRUE(verify_password("合言葉", passwords_.hash, crypto_));
    for (const Window* owner : screen_.box_owners) EXPECT_NE(owner, &screen_.dialog_window);
    EXPECT_EQ(screen_.last("成功"), nullptr);
}

TEST_F(PasswordDialogTest, TheFirstLaunchOfferComes300msAfterTheWindowWhileTheFlagExists) {
    place_flag();
    start();
    EXPECT_EQ(screen_.password_dialogs, 0);
    timers_.advance(FIRST_LAUNCH_PROMPT_DELAY_MS - 1);
    EXPECT_EQ(screen_.password_dialogs, 0);
    // The button is set before the last millisecond, because the dialog opens and ends inside that
    // advance. With the flag still there, the next start would schedule the offer again.
    screen_.close_button_at_end = true;
    timers_.advance(1);
    EXPECT_EQ(screen_.password_dialogs, 1);
    EXPECT_TRUE(std::filesystem::exists(flag())) << "the close button leaves the flag";
}

TEST_F(PasswordDialogTest, TheFirstLaunchOfferDeletesTheFlagWhenLeftThroughItsButtons) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> entries;
        bool flag_kept;
    };
    const Case cases[] = {
        {"set", {{"pw", "pw"}}, false},
        {"empty", {{"", ""}}, false},
        {"cancel", {}, false},
        {"mismatch, then cancel", {{"a", "b"}}, false},
    };
    for (const Case& c : cases) {
        place_flag();
        // The "set" case leaves a password behind. Without this line the next manager would ask
        // for it at the gate, and the offer would delete the flag without opening the dialog.
        passwords_.hash.clear();
        KaironApp& app = start();
        screen_.password_entries = c.entries;
        // The prompt is called directly, so the timer plays no part in these cases. Any way out
        // through the dialog's buttons uses the offer up, even a cancel after a mismatch.
        app.show_initial_password_prompt();
        EXPECT_EQ(std::filesystem::exists(flag()), c.flag_kept) << c.label;
    }
}

TEST_F(PasswordDialogTest, WithAPasswordSetTheOfferOnlyDeletesTheFlag) {
    set_password("pw");
    screen_.typed_entries = {"pw"};
    place_flag();
    start();
    // The offer's timer still runs when a password is set. It finds nothing to offer, so it
    // removes the flag and opens no dialog.
    timers_.advance(FIRST_LAUNCH_PROMPT_DELAY_MS);
    EXPECT_FALSE(std::filesystem::exists(flag()));
    EXPECT_EQ(screen_.password_dialogs, 0);
    EXPECT_EQ(screen_.auth_messages.size(), 1u) << "only the gate asked";
}

TEST_F(PasswordDialogTest, WithoutTheFlagNoOfferIsScheduled) {
    start();
    timers_.advance(FIRST_LAUNCH_PROMPT_DELAY_MS * 10);
    EXPECT_EQ(screen_.password_dialogs, 0);
}

// ---- the test countdown ----

class TestCountdownTest : public KaironAppTest {
protected:
    // The access with at() makes a test fail with an exception when no countdown was opened, where
    // the plain index operator would read past the end.
    testing::ShownCountdownWindow& window(std::size_t index = 0) { return *screen_.countdowns.countdowns.at(index); }
};

TEST_F(TestCountdownTest, ItCountsTheUnsavedSecondsDownAndCarriesOutTheChosenAction) {
    KaironApp& app = start();
    app.settings().countdown_seconds.set("3");
    app.settings().action_type.set("sleep");
    app.start_test_countdown();
    EXPECT_FALSE(screen_.main_window_visible);
    ASSERT_EQ(screen_.countdowns.countdowns.size(), 1u);
    EXPECT_TRUE(window().content.is_test);
    EXPECT_EQ(window().content.heading, "スリープまで残り:");
    EXPECT_TRUE(window().topmost);
    EXPECT_TRUE(app.is_countdown_active());
    // The first digit appears at once and the others after 1000 and 2000 ms, so at 2999 ms the
    // window has shown 3, 2 and 1. The last millisecond brings the 0 and the action together.
    timers_.advance(2999);
    EXPECT_EQ(window().digits, (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(actions_.sleeps, 0);
    timers_.advance(1);
    EXPECT_EQ(window().digits.back(), "0");
    EXPECT_EQ(actions_.sleeps, 1) << "no rule is tested first";
    EXPECT_EQ(console_.count("Executing System Sleep"), 1u);
    EXPECT_FALSE(window().open);
    EXPECT_TRUE(screen_.main_window_visible);
    EXPECT_FALSE(app.is_countdown_active());
    EXPECT_TRUE(screen_.shown.empty()) << "no message follows the end";
    EXPECT_TRUE(app.settings_changed()) << "the edits made before stay unsaved";
}

TEST_F(TestCountdownTest, TheStopButtonEndsItWithoutActionOrPassword) {
    set_password("pw");
    screen_.typed_entries = {"pw"};
    KaironApp& app = start();
    screen_.auth_messages.clear();
    app.start_test_countdown();
    timers_.advance(2000);
    // A second start during a running countdown is refused with a warning, and the number of
    // windows stays at one.
    app.start_test_countdown();
    ASSERT_NE(screen_.last("警告"), nullptr);
    EXPECT_EQ(screen_.last("警告")->text, "既にカウントダウンが進行中です。");
    EXPECT_EQ(screen_.countdowns.countdowns.size(), 1u);
    app.on_closing();
    EXPECT_EQ(screen_.destroyed, 0) << "a close request during a test is ignored";

    window().press_stop();
    EXPECT_FALSE(window().open);
    EXPECT_TRUE(screen_.main_window_visible);
    // The message does not come from inside the button press but through a timer that is already
    // due, so the timers have to run once before it can be checked.
    timers_.run_due();
    ASSERT_NE(screen_.last("中断"), nullptr);
    EXPECT_EQ(screen_.last("中断")->text, "カウントダウンを中止しました。");
    EXPECT_TRUE(screen_.auth_messages.empty());
    // The default countdown lasts 15 seconds and 2 have passed, so 20 more go well past its end. A
    // tick that survived the stop would lock the computer by now.
    timers_.advance(20000);
    EXPECT_EQ(actions_.locks, 0);
    EXPECT_FALSE(app.is_countdown_active());
}

TEST_F(TestCountdownTest, ATimeSkipEndsItWithoutActionAndShowsTheWindowAgain) {
    KaironApp& app = start();
    clock_.jump_seconds(600);  // a test started long after the manager opened runs its full length
    app.start_test_countdown();
    timers_.advance(3000);
    EXPECT_TRUE(window().open);
    // The wall clock moves by 120 seconds between two ticks, and the next tick adds its own
    // second, hence the 121 in the log. The larger jump before the start does no harm, because the
    // comparison begins with the countdown.
    clock_.jump_seconds(120);
    timers_.advance(1000);
    EXPECT_FALSE(window().open);
    EXPECT_TRUE(screen_.main_window_visible);
    EXPECT_EQ(actions_.locks, 0);
    EXPECT_EQ(console_.count_starting_with("Time skip detected during countdown: 121"), 1u) << console_.lines.back();
    EXPECT_FALSE(app.is_countdown_active());
}

TEST_F(TestCountdownTest, AnEmptyCountdownFieldStartsNothing) {
    KaironApp& app = start();
    // An empty field gives no number to count from. The warning comes before the main window is
    // hidden, so the manager stays in view.
    app.settings().countdown_seconds.set("");
    app.start_test_countdown();
    EXPECT_TRUE(screen_.countdowns.countdowns.empty());
    EXPECT_TRUE(screen_.main_window_visible);
    ASSERT_NE(screen_.last("警告"), nullptr);
}

TEST_F(TestCountdownTest, WithoutTheLockFunctionTheErrorComesOverTheCountdownBeforeItEnds) {
    // The action is left at its default, the lock, so the countdown reaches an action that cannot
    // be carried out. The countdown must end all the same and not stay active after the error.
    actions_.lock_bound = false;
    KaironApp& app = start();
    app.settings().countdown_seconds.set("1");
    app.start_test_countdown();
    timers_.advance(1000);
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "PCロック機能は利用できません。");
    EXPECT_NE(screen_.box_owners.back(), nullptr) << "owned by the countdown window";
    EXPECT_FALSE(app.is_countdown_active());
}

// ---- the holiday refresh prompt's moments ----

TEST_F(HolidayTabTest, ThePromptComes800msAfterTheFirstBuildForAnOutdatedFile) {
    write_settings("{\"holiday_file\": " + nlohmann::json(write_holidays("old.csv", "2026/9/6,x\r\n")).dump() + "}");
    KaironApp& app = start();
    timers_.advance(MANAGER_HOLIDAY_PROMPT_DELAY_MS - 1);
    EXPECT_EQ(screen_.last("祝日ファイル更新の確認"), nullptr);
    // The answer is scripted before the last millisecond, because the prompt opens inside that
    // advance. With a no, nothing is downloaded, but the prompt counts as shown.
    screen_.answers = {MessageResult::no};
    timers_.advance(1);
    ASSERT_NE(screen_.last("祝日ファイル更新の確認"), nullptr);
    EXPECT_TRUE(app.holiday_update_warning_shown());
    EXPECT_TRUE(https_->requests.empty());
}

TEST_F(HolidayTabTest, AChosenOutdatedFileBringsThePrompt100msAfterItsMessage) {
    KaironApp& app = start();
    // The moment after the first build passes here without a prompt. If it set the flag all the
    // same, the prompt for the file chosen below would be held back.
    timers_.advance(MANAGER_HOLIDAY_PROMPT_DELAY_MS);  // no file: no prompt, and the flag stays clear
    EXPECT_FALSE(app.holiday_update_warning_shown());
    screen_.chosen_file = write_holidays("old.csv", "2025/1/1,x\r\n");
    app.select_holiday_file();
    ASSERT_NE(screen_.last("読み込み完了"), nullptr);
    EXPECT_EQ(screen_.last("祝日ファイル更新の確認"), nullptr);
    screen_.answers = {MessageResult::no};
    // The message about the read comes first and the prompt follows by timer, so right after the
    // choice the prompt must still be missing.
    timers_.advance(HOLIDAY_READ_FOLLOW_UP_MS);
    EXPECT_NE(screen_.last("祝日ファイル更新の確認"), nullptr);
}

TEST_F(HolidayTabTest, TheUpdateButtonsDownloadIntoTheHolidayFileAndRefreshTheSummary) {
    KaironApp& app = start();
    const std::vector<std::string> urls = make_holiday_csv_urls();
    // Only the second address has an answer, so the download has to get past the first one. The
    // final message names the source that worked.
    https_->serve(urls[1], "国民の祝日・休日月日,国民の祝日・休日名称\r\n2027/1/1,元日\r\n");
    screen_.answers = {MessageResult::yes};
    app.update_holiday_file_from_cabinet_office();
    EXPECT_TRUE(app.is_updating_holidays());
    // The download runs in the background: the call above has returned while the update is still
    // marked as running. The file, the list and the message follow when the work is completed
    // here.
    background_.finish_all();
    ASSERT_NE(screen_.last("更新完了"), nullptr);
    EXPECT_NE(screen_.last("更新完了")->text.find("取得元: " + urls[1]), std::string::npos);
    EXPECT_EQ(app.holidays().size(), 1u);
    EXPECT_EQ(screen_.summary_refreshes, 1);
    // The served text has no byte order mark and the saved file begins with one; the rest is
    // unchanged. No holiday file was chosen, so the download goes to the default path.
    EXPECT_EQ(read_bytes(config_dir() / "syukujitsu.csv"), "\xEF\xBB\xBF国民の祝日・休日月日,国民の祝日・休日名称\r\n2027/1/1,元日\r\n");
}

}  // namespace
}  // namespace kairon::test
