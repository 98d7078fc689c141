/*
 * Each showing reads the history from disk into one snapshot, the entries and the texts derived
 * from them, and then has the screen draw it. The export writes that snapshot without reading
 * again, so the file holds the entries read last. Clearing goes through the guard or the manager's
 * own writer and ends in a fresh reading. Failures of the export and the clearing are told in a
 * message box.
 */
#include "history_tab.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "paths.h"

namespace kairon {

HistoryTab::HistoryTab(std::filesystem::path folder, HistoryWriter& writer, const HistoryTabServices& services)
    : folder_(std::move(folder)), writer_(writer), services_(services) {}

void HistoryTab::show_history() {
    read();
    screen_([](HistoryTabScreen& screen) { screen.refresh_history(); });
}

// A file that is there but cannot be read (a folder in its place, a lock) shows what the other
// one holds; the reason goes to the diagnostics.
void HistoryTab::read() {
    HistoryReadResult history;
    try {
        // If this throws, nothing is assigned: history keeps its empty start plus the error, and
        // the tab is filled as for an empty history.
        history = read_history(folder_, services_.storage);
    } catch (const std::exception& error) {
        history.errors.push_back(error.what());
    }
    for (const std::string& error : history.errors) services_.console.print_line("Could not read the history: " + error);
    entries_ = std::move(history.entries);
    content_.warning = history_unwritable() ? std::optional<std::string>(HISTORY_UNWRITABLE_TEXT) : std::nullopt;
    // The first entry is the newest because the entries run newest first. The empty check must
    // stay, since front() on an empty vector is undefined.
    content_.newest = history_newest_text(entries_.empty() ? std::nullopt : std::optional<HistoryTime>(entries_.front().time));
    content_.summary = history_summary_lines(
        summarize_history(entries_, static_cast<std::int64_t>(services_.clock.unix_seconds())));
    content_.rows = history_rows(entries_);
    content_.since = history_since_text(history.oldest);
    content_.unreadable = unreadable_lines_text(history.unreadable_lines);
}

// A history that cannot be appended to loses the monitor's lines without a sign: the tab says so.
bool HistoryTab::history_unwritable() {
    ErrorText error;
    try {
        error = services_.storage.check_append(writer_.history_path());
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (error) services_.console.print_line("The history cannot be appended to: " + *error);
    // A check that passes now does not lift the warning while the writer's own last append stands
    // as failed.
    return error.has_value() || writer_.last_append_failed();
}

// "利用履歴_20261216.csv", with today's date.
std::string HistoryTab::suggested_export_name() const {
    const Date today = services_.clock.now().date();
    // In UTF-8 the name takes 25 bytes with a four-digit year (12 + 1 + 8 + 4) and one more for
    // the terminator.
    char name[64];
    std::snprintf(name, sizeof name, "利用履歴_%04d%02d%02d.csv", today.year, today.month, today.day);
    return name;
}

void HistoryTab::export_history() {
    std::optional<std::string> chosen;
    screen_([&](HistoryTabScreen& screen) { chosen = screen.ask_history_export_file(suggested_export_name()); });
    if (!chosen) return;
    ErrorText error;
    try {
        // An exception from the path conversion or the CSV text ends in the same message as a
        // returned error.
        error = replace_file_atomically(path_from_utf8(*chosen), history_csv(entries_), services_.file_steps);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (error) {
        services_.console.print_line("Could not export the history: " + *error);
        services_.messages.show_message(nullptr, MessageKind::error, "エラー",
                                        "利用履歴の書き出しに失敗しました。\n\n保存先: " + *chosen + "\nエラー: " + *error);
        return;
    }
    services_.messages.show_message(nullptr, MessageKind::information, "書き出し完了",
                                    "利用履歴を書き出しました。\n\n保存先: " + *chosen);
}

void HistoryTab::clear_history() {
    if (!may_clear()) return;
    if (services_.messages.show_message(nullptr, MessageKind::yes_no_default_no, "履歴の消去",
                                        "利用履歴をすべて消去しますか？") != MessageResult::yes) {
        return;
    }
    if (const ErrorText error = services_.clear ? services_.clear() : writer_.clear()) {
        services_.messages.show_message(nullptr, MessageKind::error, "エラー", "利用履歴の消去に失敗しました。\nエラー: " + *error);
    }
    // Runs after a failed clearing too, so the tab shows what the storage holds now.
    show_history();
}

}  // namespace kairon
