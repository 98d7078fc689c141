// The password change dialog's flow and the first-launch offer.
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

class PasswordDialogTest : public KaironAppTest {
protected:
    std::filesystem::path flag() const { return config_dir() / "first_launch_prompt.flag"; }
    void place_flag() const {
        std::filesystem::create_directories(config_dir());
        std::ofstream(flag()) << "";
    }
};

TEST_F(PasswordDialogTest, SettingAPasswordStoresTheSaltedHashAtOnce) {
    KaironApp& app = start();
    screen_.password_entries = {{"一", "二"}, {"合言葉", "合言葉"}};
    app.password_change().show_password_change_dialog();
    EXPECT_TRUE(screen_.auth_messages.empty()) << "no password yet: no question first";
    ASSERT_NE(screen_.last("エラー"), nullptr);
    EXPECT_EQ(screen_.last("エラー")->text, "新しいパスワードと確認用パスワードが一致しません。");
    ASSERT_NE(screen_.last("成功"), nullptr);
    EXPECT_EQ(screen_.last("成功")->text, "パスワードが設定されました。");
    EXPECT_TRUE(passwords_.hash.starts_with("pbkdf2-sha256$600000$")) << passwords_.hash;
    EXPECT_EQ(app.settings().password_hash, passwords_.hash);
    EXPECT_TRUE(verify_password("合言葉", passwords_.hash, crypto_));
    EXPECT_TRUE(app.changes().settings_changed());
    for (const DialogOwner* owner : screen_.box_owners) EXPECT_EQ(owner, &screen_.dialog_window) << "the dialog owns its boxes";
}

TEST_F(PasswordDialogTest, ChangingAsksForTheCurrentPasswordFirst) {
    set_password("古い");
    screen_.typed_entries = {"古い"};
    KaironApp& app = start();
    screen_.auth_messages.clear();
    screen_.typed_entries = {"違う"};
    app.password_change().show_password_change_dialog();
    EXPECT_EQ(screen_.auth_messages, std::vector<std::string>{"設定を変更するにはパスワードを入力してください。"});
    EXPECT_EQ(screen_.password_dialogs, 0) << "a refused password opens nothing";

    screen_.typed_entries = {"古い"};
    screen_.password_entries = {{"新しい", "新しい"}};
    app.password_change().show_password_change_dialog();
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
    app.password_change().show_password_change_dialog();
    EXPECT_EQ(screen_.last("パスワード解除")->text, "現在のパスワード設定を解除しますか？");
    EXPECT_EQ(passwords_.hash, stored);
    EXPECT_FALSE(app.changes().settings_changed());

    screen_.answers = {MessageResult::yes};
    app.password_change().show_password_change_dialog();
    EXPECT_EQ(passwords_.hash, "");
    EXPECT_EQ(app.settings().password_hash, "");
    EXPECT_EQ(screen_.last("成功")->text, "パスワードが解除されました。");
    EXPECT_TRUE(app.changes().settings_changed());
}

TEST_F(PasswordDialogTest, TwoEmptyEntriesWithoutAPasswordChangeNothing) {
    KaironApp& app = start();
    screen_.password_entries = {{"", ""}};
    app.password_change().show_password_change_dialog();
    EXPECT_EQ(screen_.last("情報")->text, "パスワードは変更されていません。");
    EXPECT_FALSE(app.changes().settings_changed());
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
        passwords_.save_error.reset();
        passwords_.hash.clear();
        if (!c.old_password.empty()) set_password(c.old_password);
        const std::string stored = passwords_.hash;
        screen_ = FakeKaironScreen{};
        screen_.typed_entries = {c.old_password};
        place_flag();
        KaironApp& app = start();
        passwords_.save_error = "Access is denied";
        screen_.password_entries = {c.entries};
        screen_.close_button_at_end = true;
        screen_.answers = {MessageResult::yes};
        app.password_change().show_password_change_dialog(c.old_password.empty());
        const Shown* error = screen_.last("エラー");
        ASSERT_NE(error, nullptr) << c.label;
        EXPECT_EQ(error->text, "パスワードハッシュの保存に失敗しました。レジストリ書き込み権限を確認してください。\nエラー: Access is denied")
            << c.label;
        EXPECT_EQ(screen_.last("成功"), nullptr) << c.label;
        EXPECT_EQ(app.settings().password_hash, stored) << c.label;
        EXPECT_EQ(passwords_.hash, stored) << c.label;
        EXPECT_FALSE(app.changes().settings_changed()) << c.label;
        EXPECT_TRUE(std::filesystem::exists(flag())) << c.label << ": the offer is not used up";
    }
    EXPECT_EQ(console_.count("Error saving password hash to registry: Access is denied"), 3u);
}

// The hash is made off the event loop; when the dialog has gone by the time it comes (its owner
// was closed), the password is still stored, but nothing is shown over the dialog that is no more.
TEST_F(PasswordDialogTest, AHashThatComesAfterTheDialogHasGoneShowsNothingOverIt) {
    KaironApp& app = start();
    screen_.password_entries = {{"合言葉", "合言葉"}};
    screen_.while_hashing = [this] {
        screen_.dialog_gone = true;
        background_.finish_all();
    };
    app.password_change().show_password_change_dialog();
    EXPECT_TRUE(verify_password("合言葉", passwords_.hash, crypto_));
    for (const DialogOwner* owner : screen_.box_owners) EXPECT_NE(owner, &screen_.dialog_window);
    EXPECT_EQ(screen_.last("成功"), nullptr);
}

TEST_F(PasswordDialogTest, TheFirstLaunchOfferComes300msAfterTheWindowWhileTheFlagExists) {
    place_flag();
    start();
    EXPECT_EQ(screen_.password_dialogs, 0);
    timers_.advance(FIRST_LAUNCH_PROMPT_DELAY_MS - 1);
    EXPECT_EQ(screen_.password_dialogs, 0);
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
        passwords_.hash.clear();
        KaironApp& app = start();
        screen_.password_entries = c.entries;
        app.password_change().show_initial_password_prompt();
        EXPECT_EQ(std::filesystem::exists(flag()), c.flag_kept) << c.label;
    }
}

TEST_F(PasswordDialogTest, WithAPasswordSetTheOfferOnlyDeletesTheFlag) {
    set_password("pw");
    screen_.typed_entries = {"pw"};
    place_flag();
    start();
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

}  // namespace
}  // namespace kairon::test
