// The manager's application object with fakes for everything it reaches: a screen that records
// what would be shown and answers as a test tells it, a registry, a launcher, a clock.
#pragma once

#include <deque>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "fake_crypto.h"
#include "fakes.h"
#include "history_support.h"
#include "holiday_fakes.h"
#include "kairon_app.h"
#include "manager_fakes.h"
#include "password.h"
#include "paths.h"
#include "scratch_dir.h"
#include "unlock_token.h"

namespace kairon::test {

struct Shown {
    MessageKind kind;
    std::string title;
    std::string text;
};

// One object plays several screens, so that events holds their calls in a single sequence and a
// test can check the order across them. Calls are recorded and answered at once from the fields
// below; nothing is drawn.
class FakeKaironScreen : public KaironScreen,
                         public RuleListScreen,
                         public HistoryTabScreen,
                         public DirtyIndicatorScreen,
                         public HolidayTabScreen,
                         public ScriptedPasswordDialog {
public:
    MessageResult show_message(const DialogOwner* owner, MessageKind kind, const std::string& title,
                               const std::string& text) override {
        shown.push_back({kind, title, text});
        box_owners.push_back(owner);
        events.push_back("box " + title);
        // Runs after the box is recorded and before an answer is taken, so the callback can still
        // add the answer for this very box.
        if (while_box_open) while_box_open(shown.back());
        // Without a prepared answer a yes/no/cancel box counts as cancelled and other kinds as
        // confirmed, so an unexpected question does not go ahead with yes.
        if (answers.empty()) return kind == MessageKind::yes_no_cancel ? MessageResult::cancel : MessageResult::ok;
        const MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The person types the entries one after the other, then cancels. Each check runs as the
    // background work it is, before the next entry. `while_auth_open` runs first, as the event
    // loop would while the dialog waits.
    bool run_auth_dialog(const DialogOwner*, const std::string& message, const PasswordAttempt& attempt) override {
        auth_messages.push_back(message);
        events.push_back("auth");
        if (while_auth_open) while_auth_open();
        if (destroyed > 0) return false;  // the dialog went with the main window
        for (const std::string& entry : typed_entries) {
            // Stays empty until the check reports back. finish_all() runs the queued work now,
            // while this variable still exists; if no answer has come by then, the entry counts as
            // failed and the next one is tried.
            std::optional<bool> answer;
            attempt(std::make_shared<SecretText>(entry), [&answer](const AttemptOutcome& outcome) { answer = outcome.passed; });
            if (background) background->finish_all();
            if (answer.value_or(false)) return true;
        }
        return false;
    }
    void create_main_gui(std::size_t selected_tab_index) override {
        builds.push_back(selected_tab_index);
        events.push_back("build");
        tab = selected_tab_index;
    }
    std::size_t selected_tab_index() const override { return tab; }
    void refresh_dirty_indicator() override { ++dirty_refreshes; }
    void destroy_main_window() override {
        ++destroyed;
        events.push_back("destroy");
    }
    // Nothing in this class lowers the count, so after the first destroy the window stays gone
    // even if create_main_gui is called again.
    bool main_window_exists() const override { return destroyed == 0; }
    void open_web_address(const std::string& url) override { opened.push_back(url); }

    void hide_main_window() override {
        main_window_visible = false;
        events.push_back("hide");
    }
    void show_main_window() override {
        main_window_visible = true;
        events.push_back("show");
    }
    std::unique_ptr<CountdownWindow> create_countdown_window(const CountdownWindowContent& content,
                                                             const CountdownButtons& buttons) override {
        events.push_back("countdown window");
        return countdowns.open(content, buttons);
    }
    std::unique_ptr<DownloadProgress> open_download_progress(const DialogOwner* owner,
                                                             std::function<void()> on_cancel) override {
        return progress.open_download_progress(owner, std::move(on_cancel));
    }

    void draw_rules() override {
        ++rule_draws;
        events.push_back("draw rules");
    }
    void scroll_rules_to_end() override { events.push_back("scroll to end"); }
    void refresh_holiday_summary() override { ++summary_refreshes; }
    std::optional<std::string> ask_holiday_file() override {
        events.push_back("file dialog");
        return chosen_file;
    }
    std::optional<std::string> ask_history_export_file(const std::string& suggested_name) override {
        events.push_back("export dialog " + suggested_name);
        return export_file;
    }
    void refresh_history() override {
        ++history_refreshes;
        events.push_back("refresh history");
    }
    ErrorText open_folder(const std::filesystem::path& folder) override {
        opened_folders.push_back(folder);
        return folder_error;
    }
    void run_password_change_dialog(const PasswordDialogHandlers& handlers) override {
        events.push_back("password dialog");
        run(handlers);
    }

    bool main_window_visible = true;
    testing::FakeScreen countdowns;
    testing::FakeDownloadProgressScreen progress;
    int rule_draws = 0;
    int summary_refreshes = 0;
    std::optional<std::string> chosen_file;
    std::optional<std::string> export_file;
    int history_refreshes = 0;
    std::vector<std::filesystem::path> opened_folders;
    ErrorText folder_error;
    // Filled together with shown: the same index gives the owner of that box.
    std::vector<const DialogOwner*> box_owners;

    // Searches from the newest box backwards and returns null when none has that title. The
    // pointer goes into shown, so use it before another box is recorded.
    const Shown* last(const std::string& title) const {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            if (it->title == title) return &*it;
        }
        return nullptr;
    }

    std::vector<Shown> shown;
    // Used up from the front, one for each box.
    std::deque<MessageResult> answers;
    // Not used up: each authentication dialog starts again with the first entry.
    std::vector<std::string> typed_entries;
    std::function<void()> while_auth_open;
    std::function<void(const Shown&)> while_box_open;
    std::vector<std::string> auth_messages;
    std::vector<std::size_t> builds;
    std::vector<std::string> events;
    std::vector<std::string> opened;
    std::size_t tab = 0;
    int dirty_refreshes = 0;
    int destroyed = 0;
};

class FakeKeyboard : public Keyboard {
public:
    std::optional<bool> is_control_key_down() override { return control; }
    std::optional<bool> control = false;
};

class FakeRandom : public Random {
public:
    // Repeats the prepared draws in a circle and folds each into range: with 3 and 8, below(10)
    // gives 3, 8, 3, and below(5) gives 3 each time. With draws present the count must not be
    // zero, since it is the divisor of a remainder.
    std::size_t below(std::size_t count) override { return draws.empty() ? 0 : draws[next++ % draws.size()] % count; }
    std::vector<std::size_t> draws = {3, 8};
    std::size_t next = 0;
};

// Fails the write of the new file halfway, as a full disk would.
class HalfwayFailingSteps : public FileReplacementSteps {
public:
    // Half of the bytes really reach the disk, so 101 bytes leave a temporary file of 50. A
    // genuine write error is passed on in place of the made-up one.
    ErrorText write_new_file(const std::filesystem::path& temporary, std::string_view bytes) override {
        if (auto error = system_file_replacement_steps().write_new_file(temporary, bytes.substr(0, bytes.size() / 2))) {
            return error;
        }
        return std::string("There is not enough space on the disk");
    }
    // Moving and removing stay real, so a test can see on disk whether the half-written file was
    // removed or ended up over the target.
    ErrorText move_over(const std::filesystem::path& temporary, const std::filesystem::path& target) override {
        return system_file_replacement_steps().move_over(temporary, target);
    }
    void remove(const std::filesystem::path& temporary) override { system_file_replacement_steps().remove(temporary); }
};

// Holds the fakes and a scratch folder for one test. A test sets the members first and then calls
// construct() or start(), because the services are put together there.
class KaironAppTest : public ::testing::Test {
protected:
    KaironAppTest() {
        // The folder that config_dir() names lies under this value, so settings stay inside the
        // scratch folder. Only the application folder is created here; the settings folder appears
        // when write_settings() or the code under test makes it.
        environment_.variables["LOCALAPPDATA"] = scratch_.path().string();
        std::filesystem::create_directories(app_dir());
    }
    ~KaironAppTest() override {
        rule_list_view_.reset();
        history_view_.reset();
        save_bar_view_.reset();
        app_.reset();
    }

    std::filesystem::path app_dir() const { return scratch_.path() / "app"; }
    std::filesystem::path config_dir() const { return scratch_.path() / "Kairon"; }
    std::filesystem::path settings_file() const { return config_dir() / "Kairon.json"; }
    void place_ovix() const { std::ofstream(app_dir() / "Ovix.exe") << "MZ"; }

    void write_settings(const std::string& text) const {
        std::filesystem::create_directories(config_dir());
        // Binary mode keeps the line breaks of the text exactly as the test wrote them.
        std::ofstream(settings_file(), std::ios::binary) << text;
    }
    // Hashes with the same fake crypto object that the application gets and puts the result
    // straight into the store, as if the password had been set in an earlier run.
    void set_password(const std::string& password) { passwords_.hash = *make_password_hash(password, crypto_); }

    // Builds the application without starting it. A second call replaces it while the fakes keep
    // their state, which lets a test play a restart over the same files.
    KaironApp& construct(const std::vector<std::string>& arguments = {}) {
        screen_.background = &background_;
        screen_.countdowns.loop = &loop_;
        // The registry flag and the file steps pointer are read here, so changing them later does
        // not reach an application that is already built.
        KaironServices services{clock_, timers_, console_, environment_, screen_, passwords_, crypto_holder_, launcher_,
                                registry_present_ ? &autostart_ : nullptr, keyboard_, random_, *file_steps_, &actions_,
                                background_, loop_, https_, make_holiday_csv_urls(), survey_url_, history_storage_};
        services.guard = guard_;
        // A fixed zone name keeps the result independent of the machine that runs the test.
        services.time_zone_in_force = [] { return std::string("Tokyo Standard Time"); };
        rule_list_view_.reset();
        history_view_.reset();
        save_bar_view_.reset();
        app_ = std::make_unique<KaironApp>(services, app_dir(), arguments);
        // The fake screen stands in for the rule list's view from the start.
        rule_list_view_.emplace(app_->rule_list().screen(), static_cast<RuleListScreen&>(screen_));
        history_view_.emplace(app_->history_tab().screen(), static_cast<HistoryTabScreen&>(screen_));
        save_bar_view_.emplace(app_->changes().screen(), static_cast<DirtyIndicatorScreen&>(screen_));
        holiday_view_.emplace(app_->holiday_tab().screen(), static_cast<HolidayTabScreen&>(screen_));
        return *app_;
    }
    KaironApp& start(const std::vector<std::string>& arguments = {}) {
        KaironApp& app = construct(arguments);
        app.start_app_sequence();
        return app;
    }
    // Puts a rule straight into the settings and then has it watched for changes. The rule is held
    // by pointer, so the address of the watched object stays the same when the list grows. Ids
    // follow the list length: the first rule gets 1, the second 2.
    void add_rule(KaironApp& app, bool active, const std::string& name = "ルール 1") {
        RuleRecord rule;
        rule.id = static_cast<std::int64_t>(app.settings().rules.size() + 1);
        rule.name = name;
        rule.active = active;
        rule.start_hour = "22";
        rule.end_hour = "05";
        rule.days.fill(true);
        app.settings().rules.push_back(std::make_unique<EditableRule>(rule));
        app.changes().watch_rule(*app.settings().rules.back());
    }

    ScratchDir scratch_;
    FakeClock clock_{start_time};
    testing::FakeEventLoop loop_;
    // Takes the clock and the loop declared above; members are built in the order of declaration,
    // so both must stay in front of it.
    FakeTimers timers_{clock_, &loop_};
    FakeConsole console_;
    FakeEnvironment environment_;
    FakeKaironScreen screen_;
    FakePasswordStore passwords_;
    std::shared_ptr<testing::FakeCrypto> crypto_holder_ = std::make_shared<testing::FakeCrypto>();
    // A shorthand for the object in crypto_holder_, which must be declared first.
    testing::FakeCrypto& crypto_ = *crypto_holder_;
    FakeLauncher launcher_;
    FakeAutostart autostart_;
    bool registry_present_ = true;
    FakeKeyboard keyboard_;
    FakeRandom random_;
    // A test of a failed save points this at HalfwayFailingSteps before construct().
    FileReplacementSteps* file_steps_ = &system_file_replacement_steps();
    testing::FakeSystemActions actions_;
    testing::FakeBackgroundTasks background_;
    std::shared_ptr<testing::FakeHttpsClient> https_ = std::make_shared<testing::FakeHttpsClient>();
    std::string survey_url_ = "https://forms.example.org/kairon";
    FaultyHistoryStorage history_storage_;
    std::shared_ptr<GuardChannel> guard_;  // protected mode when set
    std::unique_ptr<KaironApp> app_;
    // Empty until construct() runs, since a binding needs a screen port of an existing
    // application.
    std::optional<PortBinding<RuleListScreen>> rule_list_view_;
    std::optional<PortBinding<HistoryTabScreen>> history_view_;
    std::optional<PortBinding<DirtyIndicatorScreen>> save_bar_view_;
    std::optional<PortBinding<HolidayTabScreen>> holiday_view_;
};

}  // namespace kairon::test
