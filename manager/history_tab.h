// The "利用履歴" tab: the history read anew each time the tab is shown, the summary of the last
// seven days, the rows of the list, the notes under it, the export to a CSV file and the clearing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"
#include "history_file.h"
#include "history_view.h"
#include "ports.h"
#include "port_slot.h"
#include "ui_ports.h"

namespace kairon {

class HistoryTabScreen {
public:
    virtual ~HistoryTabScreen() = default;
    // The file-save dialog "利用履歴の書き出し" with the suggested name; the chosen path (UTF-8), or
    // nothing when cancelled.
    virtual std::optional<std::string> ask_history_export_file(const std::string& suggested_name) = 0;
    // Shows the tab's content as it stands now, when the tab's controls exist.
    virtual void refresh_history() = 0;
};

struct HistoryTabServices {
    const Clock& clock;
    Console& console;
    MessageBoxes& messages;
    HistoryStorage& storage;
    FileReplacementSteps& file_steps;
    // In protected mode the guard empties the history, for a manager with a ticket; otherwise the
    // writer does. The error's text.
    std::function<ErrorText()> clear = nullptr;
    // In protected mode: whether this manager holds the guard's ticket, without which the guard
    // clears nothing.
    std::function<bool()> holds_ticket = nullptr;
};

inline constexpr const char* HISTORY_CLEAR_NEEDS_TICKET_TEXT = "パスワードを入力して開いた場合のみ消去できます。";

// What the tab shows, as of its last reading.
struct HistoryTabContent {
    // HISTORY_UNWRITABLE_TEXT when the history cannot be appended to, or this manager's own last
    // append failed.
    std::optional<std::string> warning;
    std::optional<std::string> newest;  // "最新の記録：…"
    std::vector<HistorySummaryLine> summary;
    std::vector<HistoryRow> rows;          // newest first, under their date headers
    std::optional<std::string> since;      // "履歴は … から記録されています。"
    std::optional<std::string> unreadable;  // "読み込めなかった行：{n}行"
};

class HistoryTab {
public:
    // `folder`: the configuration directory; `writer`: the manager's own history writer.
    HistoryTab(std::filesystem::path folder, HistoryWriter& writer, const HistoryTabServices& services);
    HistoryTab(const HistoryTab&) = delete;
    HistoryTab& operator=(const HistoryTab&) = delete;

    // Reads the history anew, as each showing of the tab does, tries whether it can be appended
    // to, and has the screen show it.
    void show_history();
    const HistoryTabContent& content() const { return content_; }
    // The entries read last, newest first.
    const std::vector<HistoryEntry>& entries() const { return entries_; }

    // The tab's view, while it exists.
    PortSlot<HistoryTabScreen>& screen() { return screen_; }

    // "CSVに書き出す": the entries as the tab shows them, into a file that the person chooses.
    void export_history();
    // "履歴を消去", after its question; the tab shows the history anew. Nothing without the
    // ticket in protected mode (the button is disabled then).
    void clear_history();
    bool may_clear() const { return !services_.holds_ticket || services_.holds_ticket(); }

private:
    void read();
    bool history_unwritable();
    std::string suggested_export_name() const;

    std::filesystem::path folder_;
    HistoryWriter& writer_;
    HistoryTabServices services_;
    PortSlot<HistoryTabScreen> screen_;
    std::vector<HistoryEntry> entries_;
    HistoryTabContent content_;
};

}  // namespace kairon
