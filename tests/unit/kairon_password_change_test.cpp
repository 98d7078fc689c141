// The first-launch offer as the manager schedules it after the main window's first build.
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

class PasswordDialogTest : public KaironAppTest {
protected:
    std::filesystem::path flag() const { return config_dir() / "first_launch_prompt.flag"; }
    // The flag file is empty; the tests depend only on whether it exists.
    void place_flag() const {
        std::filesystem::create_directories(config_dir());
        std::ofstream(flag()) << "";
    }
};

TEST_F(PasswordDialogTest, TheFirstLaunchOfferComes300msAfterTheWindowWhileTheFlagExists) {
    place_flag();
    start();
    EXPECT_EQ(screen_.password_dialogs, 0);
    // One millisecond short of the delay nothing may open, so the dialog counted below belongs to
    // the last one.
    timers_.advance(FIRST_LAUNCH_PROMPT_DELAY_MS - 1);
    EXPECT_EQ(screen_.password_dialogs, 0);
    screen_.close_button_at_end = true;
    timers_.advance(1);
    EXPECT_EQ(screen_.password_dialogs, 1);
    EXPECT_TRUE(std::filesystem::exists(flag())) << "the close button leaves the flag";
}

TEST_F(PasswordDialogTest, WithAPasswordSetTheOfferOnlyDeletesTheFlag) {
    set_password("pw");
    // The start-up gate asks for the password first and takes this entry. Its message is the
    // single one expected at the end; a second would mean that the offer had asked as well.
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
    // Ten times the delay, so that an offer that was merely late would show too.
    timers_.advance(FIRST_LAUNCH_PROMPT_DELAY_MS * 10);
    EXPECT_EQ(screen_.password_dialogs, 0);
}

}  // namespace
}  // namespace kairon::test
