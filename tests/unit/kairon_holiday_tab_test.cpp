// The holiday tab in the manager: the refresh prompt that follows the main window's first build.
#include "kairon_app_fixture.h"

namespace kairon::test {
namespace {

class HolidayTabTest : public KaironAppTest {
protected:
    // Returns the path as UTF-8, ready to be put into the settings.
    std::string write_holidays(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(config_dir());
        std::ofstream(config_dir() / name, std::ios::binary) << content;
        return path_to_utf8(config_dir() / name);
    }
};

TEST_F(HolidayTabTest, ThePromptComes800msAfterTheFirstBuildForAnOutdatedFile) {
    // Both files have to exist before start reads them. dump() quotes the path and escapes its
    // backslashes.
    write_settings("{\"holiday_file\": " + nlohmann::json(write_holidays("old.csv", "2026/9/6,x\r\n")).dump() + "}");
    KaironApp& app = start();
    // Split at the last millisecond: nothing at the delay minus 1, the prompt at the delay itself.
    timers_.advance(MANAGER_HOLIDAY_PROMPT_DELAY_MS - 1);
    EXPECT_EQ(screen_.last("祝日ファイル更新の確認"), nullptr);
    screen_.answers = {MessageResult::no};
    timers_.advance(1);
    ASSERT_NE(screen_.last("祝日ファイル更新の確認"), nullptr);
    EXPECT_TRUE(app.holiday_tab().refresh().holiday_update_warning_shown());
    // The answer was no, so nothing is fetched.
    EXPECT_TRUE(https_->requests.empty());
}

}  // namespace
}  // namespace kairon::test
