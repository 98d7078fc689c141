// The "利用履歴" tab on its own, with a view of its own: what it shows of the history, the export
// and the clearing.
#include "history_tab.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "history_support.h"
#include "holiday_fakes.h"
#include "manager_fakes.h"
#include "paths.h"
#include "scratch_dir.h"
#include "sha256.h"

namespace kairon::test {
namespace {

// Takes the place of the window: it answers the question for a file with a value set beforehand
// and counts how often the tab asks to be redrawn.
class RecordingHistoryView : public HistoryTabScreen {
public:
    std::optional<std::string> ask_history_export_file(const std::string& suggested_name) override {
        suggested_names.push_back(suggested_name);
        return export_file;
    }
    void refresh_history() override { ++refreshes; }

    // Empty until a test sets it, which the tab sees as a cancelled dialog.
    std::optional<std::string> export_file;
    std::vector<std::string> suggested_names;
    int refreshes = 0;
};

// Puts a real writer and a real tab on one scratch folder. The members are built from top to
// bottom and each uses those above it, so their order must be kept.
class HistoryTabTest : public ::testing::Test {
protected:
    // The clock already has its local time; this also sets its UTC time nine hours behind, so that
    // the times the writer records carry the offset +09:00.
    HistoryTabTest() { set_clock(clock_, HistoryTime{start_time, 9 * 60}); }

    // The folder does not exist at first. A test that needs it calls write_history, which creates
    // it.
    std::filesystem::path folder() const { return scratch_.path() / "Kairon"; }
    // Reads the files again, oldest first, so it shows what is on disk and not what the tab holds
    // in memory.
    std::vector<HistoryEvent> recorded() const { return recorded_events(folder()); }
    // Replaces the file's whole content. Binary mode keeps each newline a single byte on Windows,
    // as in the lines the formatter makes.
    void write_history(const std::string& bytes) const {
        std::filesystem::create_directories(folder());
        std::ofstream(folder() / "history.jsonl", std::ios::binary) << bytes;
    }

    ScratchDir scratch_;
    FakeClock clock_{start_time};
    FakeConsole console_;
    FaultyHistoryStorage storage_;
    testing::FakeMessageBoxes messages_;
    // The writer and the tab share the clock, the console and the storage. An error set in
    // storage_ therefore reaches both the writer's appends and the tab's own check.
    HistoryWriter writer_{folder(), clock_, console_, storage_};
    HistoryTab tab_{folder(), writer_,
                    HistoryTabServices{clock_, console_, messages_, storage_, system_file_replacement_steps()}};
    RecordingHistoryView view_;
    // Connects the recording view to the tab's screen port. Declared last, it is destroyed first,
    // while the tab and the view both still exist.
    PortBinding<HistoryTabScreen> shown_{tab_.screen(), view_};
};

TEST_F(HistoryTabTest, TheTabShowsWhatTheHistoryHoldsEachTimeItIsShown) {
    // The clock stands at 21:00 on 2026-12-15, so these events are from 20:00 and 20:30, with one
    // line between them that is no event.
    write_history(format_history_line(HistoryTime{start_time.plus_minutes(-60), 9 * 60}, history::Extended{10}) +
                  "not an event\n" +
                  format_history_line(HistoryTime{start_time.plus_minutes(-30), 9 * 60},
                                      history::PasswordRefused{PasswordPlace::unlock}));
    tab_.show_history();
    EXPECT_EQ(view_.refreshes, 1);
    const HistoryTabContent& content = tab_.content();
    // One date header and two events, the newer first. The line that is no event gets no row but
    // is counted in the note on unreadable lines.
    ASSERT_EQ(content.rows.size(), 3u);
    EXPECT_TRUE(content.rows[0].is_header);
    EXPECT_EQ(content.rows[0].text, "2026/12/15（火）");
    EXPECT_EQ(content.rows[1].time, "20:30");
    EXPECT_EQ(content.rows[1].text, "パスワードが違います（解除）");
    EXPECT_EQ(content.rows[1].style, HistoryLineStyle::error);
    EXPECT_EQ(content.rows[2].text, "10分延長しました");
    EXPECT_EQ(content.since, "履歴は 2026/12/15 から記録されています。");
    EXPECT_EQ(content.unreadable, "読み込めなかった行：1行");
    ASSERT_EQ(content.summary.size(), 5u);
    EXPECT_EQ(content.summary[1].text, "延長：1回（合計10分）");
    EXPECT_EQ(content.summary[2].text, "パスワードの誤り：1回");

    // A save since is there at the next showing.
    ASSERT_TRUE(writer_.append(history::SettingsSaved{0, sha256("{}")}));
    // The tab does not follow the writer by itself: the new line appears because show_history
    // reads the files again.
    tab_.show_history();
    EXPECT_EQ(view_.refreshes, 2);
    EXPECT_EQ(tab_.content().rows.size(), 4u);
    EXPECT_EQ(tab_.content().rows[1].text, "設定を保存しました（有効ルール0件）");
}

TEST_F(HistoryTabTest, TheExportWritesTheEntriesAsShownIntoTheChosenFile) {
    write_history(format_history_line(HistoryTime{start_time.plus_minutes(-5), 9 * 60}, history::MonitorStarted{}));
    tab_.show_history();
    tab_.export_history();  // cancelled
    // The date in the name is the clock's day. The name is suggested even though the dialog is
    // then cancelled, and a cancelled export shows no message.
    EXPECT_EQ(view_.suggested_names, std::vector<std::string>{"利用履歴_20261215.csv"});
    EXPECT_TRUE(messages_.messages.empty());

    view_.export_file = path_to_utf8(scratch_.path() / "履歴.csv");
    tab_.export_history();
    // The first check ties the file to the entries the tab holds, the second fixes the bytes
    // themselves, so a mistake shared by history_csv and the tab would still show.
    EXPECT_EQ(read_bytes(scratch_.path() / "履歴.csv"), history_csv(tab_.entries()));
    EXPECT_EQ(read_bytes(scratch_.path() / "履歴.csv"),
              "\xEF\xBB\xBF日時,内容\r\n2026/12/15 20:55:00,監視を開始しました\r\n");
    ASSERT_NE(messages_.last("書き出し完了"), nullptr);
    EXPECT_EQ(messages_.last("書き出し完了")->text, "利用履歴を書き出しました。\n\n保存先: " + *view_.export_file);

    // A folder in the way: the file cannot be written, and the person is told why.
    std::filesystem::create_directories(scratch_.path() / "folder.csv");
    view_.export_file = path_to_utf8(scratch_.path() / "folder.csv");
    tab_.export_history();
    const testing::ShownMessage* error = messages_.last("エラー");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, MessageKind::error);
    // Compares the beginning alone, because the reason after it is the system's own text.
    EXPECT_TRUE(error->text.starts_with("利用履歴の書き出しに失敗しました。\n\n保存先: " + *view_.export_file + "\nエラー: "))
        << error->text;
    // The failed export must leave what stood at the path as it was.
    EXPECT_TRUE(std::filesystem::is_directory(scratch_.path() / "folder.csv"));
}

TEST_F(HistoryTabTest, ClearingAsksWithNoAsTheDefaultThenEmptiesBothFiles) {
    write_history(format_history_line(HistoryTime{start_time.plus_minutes(-5), 9 * 60}, history::MonitorStarted{}));
    std::ofstream(folder() / "history.1.jsonl", std::ios::binary)
        << format_history_line(HistoryTime{start_time.plus_minutes(-600), 9 * 60}, history::MonitorStarted{});
    tab_.show_history();
    // Sets the answer that the fake gives to the next question, so it has to come before
    // clear_history.
    messages_.next_answer = MessageResult::no;
    tab_.clear_history();
    ASSERT_NE(messages_.last("履歴の消去"), nullptr);
    EXPECT_EQ(messages_.last("履歴の消去")->kind, MessageKind::yes_no_default_no);
    EXPECT_EQ(messages_.last("履歴の消去")->text, "利用履歴をすべて消去しますか？");
    // One event from each file: after a "no", nothing on disk has changed.
    EXPECT_EQ(recorded().size(), 2u);

    messages_.next_answer = MessageResult::yes;
    tab_.clear_history();
    EXPECT_EQ(recorded(), std::vector<HistoryEvent>{history::HistoryCleared{}});
    EXPECT_EQ(read_bytes(folder() / "history.1.jsonl"), "");
    EXPECT_EQ(tab_.content().rows.size(), 2u) << "shown anew: the header and the clearing";
    EXPECT_EQ(tab_.content().since, "履歴は 2026/12/15 から記録されています。");
    // One from show_history and one from the clearing that was confirmed. The refused one does not
    // redraw.
    EXPECT_EQ(view_.refreshes, 2);
}

// A history that cannot be appended to loses the monitor's lines without a sign: the tab tests it
// at each showing, and tells when its own writer's last line could not be written.
TEST_F(HistoryTabTest, TheTabWarnsWhenTheHistoryCannotBeWrittenAndShowsTheNewestLine) {
    // The lines are from 19:30, 20:30 and 20:00 in this order, so the last line and the latest
    // time are different events.
    write_history(format_history_line(HistoryTime{start_time.plus_minutes(-90), 9 * 60}, history::MonitorStarted{}) +
                  format_history_line(HistoryTime{start_time.plus_minutes(-30), 9 * 60}, history::Extended{10}) +
                  format_history_line(HistoryTime{start_time.plus_minutes(-60), 9 * 60}, history::Unlocked{}));
    tab_.show_history();
    EXPECT_FALSE(tab_.content().warning);
    EXPECT_EQ(tab_.content().newest, "最新の記録：2026/12/15 20:00") << "the last line, whatever its time";

    // A directory in the file's place makes both the check for appending and the reading fail.
    // That is why the warning appears and the note on the newest line goes away.
    std::filesystem::rename(folder() / "history.jsonl", folder() / "kept.jsonl");
    std::filesystem::create_directory(folder() / "history.jsonl");
    tab_.show_history();
    EXPECT_EQ(tab_.content().warning, "⚠ 履歴ファイルに書き込めません。記録が欠けている可能性があります。");
    EXPECT_FALSE(tab_.content().newest);
    EXPECT_EQ(console_.count_starting_with("The history cannot be appended to: "), 1u);

    // Now there is no history file, but the folder is there and a file could be created, so this
    // is no reason to warn.
    std::filesystem::remove(folder() / "history.jsonl");
    tab_.show_history();
    EXPECT_FALSE(tab_.content().warning);

    // The writer's own line is lost: the tab says so even where the check itself passes.
    storage_.append_error = "The disk is full.";
    EXPECT_FALSE(writer_.append(history::SettingsSaved{0, sha256("{}")}));
    // append_error would also make the tab's check fail. Taking it away first leaves the writer's
    // lost line as the one cause of the warning.
    storage_.append_error.reset();
    tab_.show_history();
    EXPECT_TRUE(tab_.content().warning);
    // The warning follows the writer's last attempt, so one successful line ends it, although the
    // earlier line stays lost.
    ASSERT_TRUE(writer_.append(history::SettingsSaved{0, sha256("{}")}));
    tab_.show_history();
    EXPECT_FALSE(tab_.content().warning) << "its next line went in";
}

}  // namespace
}  // namespace kairon::test
