// The password change on its own, with a dialog of its own: the question for the current
// password, setting, changing and removing it in the store at once, the first-launch offer's
// flag file, and the history lines of each change.
#include "password_change.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_crypto.h"
#include "history_support.h"
#include "holiday_fakes.h"
#include "manager_fakes.h"
#include "password.h"
#include "scratch_dir.h"

namespace kairon::test {
namespace {

class PasswordChangeDialog : public PasswordChangeScreen, public ScriptedPasswordDialog {
public:
    // Hands the handlers to the scripted dialog, which plays the test's entries through them in
    // place of a person.
    void run_password_change_dialog(const PasswordDialogHandlers& handlers) override { run(handlers); }
};

// The person types the entries one after the other, then cancels. Each check runs as the
// background work it is, before the next entry.
class TypedPasswordQuestion : public AuthDialogs {
public:
    // Returns true at the first entry that passes and leaves the later ones untried. When the list
    // runs out, or is empty, it returns false, as a cancelled question does.
    bool run_auth_dialog(const DialogOwner*, const std::string& message, const PasswordAttempt& attempt) override {
        questions.push_back(message);
        for (const std::string& entry : typed_entries) {
            // Stays empty if the attempt never reports back, and an empty answer counts as a
            // refusal below.
            std::optional<bool> answer;
            attempt(std::make_shared<SecretText>(entry), [&answer](const AttemptOutcome& outcome) { answer = outcome.passed; });
            // The callback holds a reference to answer, a local of this loop round, so the check
            // has to finish before the round ends.
            background->finish_all();
            if (answer.value_or(false)) return true;
        }
        return false;
    }
    // Not owned. It must be set before the first question with an entry; the fixture's constructor
    // points it at its own tasks.
    testing::FakeBackgroundTasks* background = nullptr;
    std::vector<std::string> typed_entries;
    std::vector<std::string> questions;
};

// Remembers only that something was marked as changed. It never goes back to false by itself, so a
// test that runs several cases clears it.
class ChangeFlag : public ChangeMarker {
public:
    void set_changed() override { settings_changed = true; }
    void watch_rule(EditableRule&) override {}
    bool settings_changed = false;
};

// Wires a real PasswordChange to fakes. Two copies of the hash matter: the one in the store,
// passwords_.hash, and the one in the editable settings, password_hash_. After each dialog the
// tests check that both moved together or both stayed.
class PasswordChangeAloneTest : public ::testing::Test {
protected:
    // The folder has to exist before the flag is placed in it. Both dialogs share one task queue
    // with PasswordChange, so either can finish the work it is waiting for.
    PasswordChangeAloneTest() {
        std::filesystem::create_directories(folder());
        dialog_.background = &background_;
        question_.background = &background_;
    }

    std::filesystem::path folder() const { return scratch_.path() / "Kairon"; }
    std::filesystem::path flag() const { return folder() / "first_launch_prompt.flag"; }
    // The tests look only at whether this file exists, never at its content.
    void place_flag() const { std::ofstream(flag()) << ""; }
    // The store and the editable settings hold the same hash, as after the manager's start-up.
    void set_password(const std::string& password) {
        // Put straight into the store without a save, so it leaves no history line and is not
        // affected by save_error.
        passwords_.hash = *make_password_hash(password, crypto_);
        // Copied instead of hashed a second time, so the two are equal whatever salt was used.
        password_hash_ = passwords_.hash;
    }
    std::vector<HistoryEvent> recorded() const { return recorded_events(folder()); }

    ScratchDir scratch_;
    FakeClock clock_{start_time};
    FakeConsole console_;
    testing::FakeBackgroundTasks background_;
    std::shared_ptr<testing::FakeCrypto> crypto_holder_ = std::make_shared<testing::FakeCrypto>();
    // Refers to the object held by crypto_holder_ and so has to be declared after it.
    testing::FakeCrypto& crypto_ = *crypto_holder_;
    FakePasswordStore passwords_;
    testing::FakeMessageBoxes messages_;
    PasswordChangeDialog dialog_;
    TypedPasswordQuestion question_;
    HistoryWriter history_{folder(), clock_, console_};
    // PasswordChange works on this very string, which is why tests find the new hash here after a
    // dialog.
    std::string password_hash_;
    ChangeFlag changes_;
    // Declared last because it is built from the members above; it is also the first to be
    // destroyed.
    PasswordChange change_{password_hash_, changes_, flag(),
                           PasswordChangeServices{messages_, dialog_,
                                                  AuthServices{question_, background_, crypto_holder_, passwords_, console_},
                                                  history_}};
};

TEST_F(PasswordChangeAloneTest, SettingAPasswordStoresTheSaltedHashAtOnce) {
    // The first pair does not match and brings the error; the dialog stays open, so the second
    // pair can be entered and is stored.
    dialog_.password_entries = {{"一", "二"}, {"合言葉", "合言葉"}};
    change_.show_password_change_dialog();
    EXPECT_TRUE(question_.questions.empty()) << "no password yet: no question first";
    ASSERT_NE(messages_.last("エラー"), nullptr);
    EXPECT_EQ(messages_.last("エラー")->text, "新しいパスワードと確認用パスワードが一致しません。");
    ASSERT_NE(messages_.last("成功"), nullptr);
    EXPECT_EQ(messages_.last("成功")->text, "パスワードが設定されました。");
    EXPECT_TRUE(passwords_.hash.starts_with("pbkdf2-sha256$600000$")) << passwords_.hash;
    EXPECT_EQ(password_hash_, passwords_.hash);
    // Checks the stored hash against the password itself, so a hash of the wrong text would not
    // pass.
    EXPECT_TRUE(verify_password("合言葉", passwords_.hash, crypto_));
    EXPECT_TRUE(changes_.settings_changed);
    for (const testing::ShownMessage& box : messages_.messages) {
        EXPECT_EQ(box.owner, &dialog_.dialog_window) << "the dialog owns its boxes";
    }
}

TEST_F(PasswordChangeAloneTest, ChangingAsksForTheCurrentPasswordFirst) {
    set_password("古い");
    // A single wrong entry, after which the question is cancelled.
    question_.typed_entries = {"違う"};
    change_.show_password_change_dialog();
    EXPECT_EQ(question_.questions, std::vector<std::string>{"設定を変更するにはパスワードを入力してください。"});
    EXPECT_EQ(dialog_.password_dialogs, 0) << "a refused password opens nothing";

    // The list is replaced, not continued: each question walks through it from its first entry.
    question_.typed_entries = {"古い"};
    dialog_.password_entries = {{"新しい", "新しい"}};
    change_.show_password_change_dialog();
    EXPECT_EQ(dialog_.password_dialogs, 1);
    EXPECT_TRUE(verify_password("新しい", passwords_.hash, crypto_));
}

// Two runs with the same entries and the same current password; only the answer to the
// confirmation box differs, so that answer alone decides between keeping and removing.
TEST_F(PasswordChangeAloneTest, TwoEmptyEntriesRemoveASetPasswordOnlyWhenConfirmed) {
    set_password("古い");
    question_.typed_entries = {"古い"};
    // Taken before the first run, to show that the answer no leaves the stored hash exactly as it
    // was.
    const std::string stored = passwords_.hash;
    dialog_.password_entries = {{"", ""}};
    messages_.next_answer = MessageResult::no;
    change_.show_password_change_dialog();
    EXPECT_EQ(messages_.last("パスワード解除")->text, "現在のパスワード設定を解除しますか？");
    EXPECT_EQ(passwords_.hash, stored);
    EXPECT_FALSE(changes_.settings_changed);

    messages_.next_answer = MessageResult::yes;
    change_.show_password_change_dialog();
    EXPECT_EQ(passwords_.hash, "");
    EXPECT_EQ(password_hash_, "");
    EXPECT_EQ(messages_.last("成功")->text, "パスワードが解除されました。");
    EXPECT_TRUE(changes_.settings_changed);
}

// With no password to remove there is no confirmation, only a notice, and the settings are not
// marked as changed.
TEST_F(PasswordChangeAloneTest, TwoEmptyEntriesWithoutAPasswordChangeNothing) {
    dialog_.password_entries = {{"", ""}};
    change_.show_password_change_dialog();
    EXPECT_EQ(messages_.last("情報")->text, "パスワードは変更されていません。");
    EXPECT_FALSE(changes_.settings_changed);
    EXPECT_EQ(passwords_.hash, "");
}

// A store that refuses the write keeps its password, and so does the manager: the write's error
// is shown instead of a success, and the dialog stays open.
TEST_F(PasswordChangeAloneTest, AFailedRegistryWriteIsReportedAndTheOldPasswordStays) {
    struct Case {
        const char* label;
        std::string old_password;
        std::pair<std::string, std::string> entries;
    };
    // Setting, changing and removing each reach the store on their own path, so each is made to
    // fail once.
    for (const Case& c : {Case{"set", "", {"pw", "pw"}}, Case{"change", "古い", {"新しい", "新しい"}},
                          Case{"remove", "古い", {"", ""}}}) {
        // Store, settings, boxes and change mark are all brought back first, so nothing left by
        // one case can decide the next.
        passwords_.save_error.reset();
        passwords_.hash.clear();
        password_hash_.clear();
        if (!c.old_password.empty()) set_password(c.old_password);
        // What both copies must still hold after the failed write; in the first case that is the
        // state without a password.
        const std::string stored = passwords_.hash;
        messages_.messages.clear();
        changes_.settings_changed = false;
        question_.typed_entries = {c.old_password};
        place_flag();
        passwords_.save_error = "Access is denied";
        dialog_.password_entries = {c.entries};
        // A failed write leaves the dialog open, so the script has to close it. The close button
        // leaves the first-launch flag in place, which the last check of the loop relies on.
        dialog_.close_button_at_end = true;
        // Needed by the removal, which asks for confirmation before it tries to write.
        messages_.next_answer = MessageResult::yes;
        change_.show_password_change_dialog(c.old_password.empty());
        const testing::ShownMessage* error = messages_.last("エラー");
        ASSERT_NE(error, nullptr) << c.label;
        EXPECT_EQ(error->text, "パスワードハッシュの保存に失敗しました。レジストリ書き込み権限を確認してください。\nエラー: Access is denied")
            << c.label;
        EXPECT_EQ(messages_.last("成功"), nullptr) << c.label;
        EXPECT_EQ(password_hash_, stored) << c.label;
        EXPECT_EQ(passwords_.hash, stored) << c.label;
        EXPECT_FALSE(changes_.settings_changed) << c.label;
        EXPECT_TRUE(std::filesystem::exists(flag())) << c.label << ": the offer is not used up";
    }
    // The console is not cleared between the cases, so the three failures add up to one line each.
    EXPECT_EQ(console_.count("Error saving password hash to registry: Access is denied"), 3u);
}

// The hash is made off the event loop; when the dialog has gone by the time it comes (its owner
// was closed), the password is still stored, but nothing is shown over the dialog that is no more.
TEST_F(PasswordChangeAloneTest, AHashThatComesAfterTheDialogHasGoneShowsNothingOverIt) {
    dialog_.password_entries = {{"合言葉", "合言葉"}};
    // Runs while the hash is still being made. The dialog is marked as gone first and the work
    // finished after that, so the result arrives with no dialog to show it on.
    dialog_.while_hashing = [this] {
        dialog_.dialog_gone = true;
        background_.finish_all();
    };
    change_.show_password_change_dialog();
    EXPECT_TRUE(verify_password("合言葉", passwords_.hash, crypto_));
    for (const testing::ShownMessage& box : messages_.messages) EXPECT_NE(box.owner, &dialog_.dialog_window);
    EXPECT_EQ(messages_.last("成功"), nullptr);
}

// Setting a password, leaving it empty and cancelling all use up the offer, also after a mismatch.
TEST_F(PasswordChangeAloneTest, TheFirstLaunchOfferDeletesTheFlagWhenLeftThroughItsButtons) {
    struct Case {
        const char* label;
        // The pairs entered one after the other; when they run out, the dialog is cancelled.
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
        // Placed again for every case, because the case before has deleted it.
        place_flag();
        passwords_.hash.clear();
        password_hash_.clear();
        dialog_.password_entries = c.entries;
        change_.show_initial_password_prompt();
        EXPECT_EQ(std::filesystem::exists(flag()), c.flag_kept) << c.label;
    }
}

TEST_F(PasswordChangeAloneTest, PasswordsSetChangedRemovedAndRefusedAreRecordedWithoutThemselves) {
    dialog_.password_entries = {{"合言葉", "合言葉"}};
    change_.show_password_change_dialog();
    // The wrong entry is recorded as refused although the next one passes, so this one dialog adds
    // two events: the refusal, then the change.
    question_.typed_entries = {"違う", "合言葉"};
    dialog_.password_entries = {{"新しい", "新しい"}};
    change_.show_password_change_dialog();
    question_.typed_entries = {"新しい"};
    dialog_.password_entries = {{"", ""}};
    messages_.next_answer = MessageResult::yes;
    change_.show_password_change_dialog();
    // The next step relies on this: without a password the dialog opens with no question, so no
    // further refusal can enter the history.
    ASSERT_EQ(passwords_.hash, "");

    // A store that refuses the write: nothing changed, nothing recorded.
    passwords_.save_error = "Access is denied";
    dialog_.password_entries = {{"pw", "pw"}};
    dialog_.close_button_at_end = true;
    change_.show_password_change_dialog();

    // The order is that of the steps above, and the failed write at the end adds no fifth event.
    const std::vector<HistoryEvent> expected{history::PasswordSet{}, history::PasswordRefused{PasswordPlace::change},
                                             history::PasswordChanged{}, history::PasswordRemoved{}};
    EXPECT_EQ(recorded(), expected);
    // The first three are passwords typed in this test, the refused one included; the last is how
    // a stored hash begins, so finding it would mean that a hash was written.
    for (const char* text : {"合言葉", "新しい", "違う", "pbkdf2"}) {
        // Searches the raw bytes of the file, not the parsed events, so the text would be found in
        // any field.
        EXPECT_EQ(read_bytes(folder() / "history.jsonl").find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace kairon::test
