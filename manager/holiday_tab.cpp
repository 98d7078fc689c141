/*
 * Keeps the set of holiday dates in step with a holiday file and derives the tab's summary texts
 * from that set. Dates come in by two ways: a strict read of the file, or the parse that a
 * finished download hands over, which needs no second read. The presence of a guard save function
 * switches the whole class to protected mode, where the default path is the one file read and
 * written and the guard does the writing. The refresh object calls back into this class for the
 * target path and for taking over the result.
 */
#include "holiday_tab.h"

#include <algorithm>
#include <climits>
#include <system_error>
#include <utility>

#include "calendar.h"
#include "paths.h"

namespace kairon {
namespace {

const HolidayRefreshOptions MANAGER_HOLIDAY_REFRESH{
    HolidayRefreshTexts{
        .error_title = "更新エラー",
        .download_error = "内閣府CSVのダウンロードまたは読み込みに失敗しました。\n\n",
        .completion_title = "更新完了",
        .confirmation_title = "祝日ファイル更新",
        .confirmation_text = "内閣府のホームページから祝日CSVファイルをダウンロードして、現在の祝日ファイルを更新します。"
                             "\n\n現在の祝日ファイルは上書きされます。実行しますか？"},
    PromptOnce::when_shown};

constexpr const char* GREEN = "#2e7d32";
constexpr const char* AMBER = "#b36b00";
constexpr const char* RED = "#c62828";

// The years are used unchecked, so callers come here only after their own failure checks. Years
// 2024 and 2026 give "2024年 - 2026年".
std::string years_text(const HolidayParse& parse) {
    return std::to_string(parse.min_year) + "年 - " + std::to_string(parse.max_year) + "年";
}

}  // namespace

// The refresh receives this object while it is still being built. It is declared last in the
// class, so the members its callbacks use exist before it and outlive it.
HolidayTab::HolidayTab(EditableSettings& settings, ChangeMarker& changes, std::filesystem::path default_csv_path,
                       std::filesystem::path app_base_path, HolidayTabServices services)
    : settings_(settings),
      changes_(changes),
      default_csv_path_(std::move(default_csv_path)),
      app_base_path_(std::move(app_base_path)),
      clock_(services.clock),
      messages_(services.messages),
      history_(services.history),
      guard_save_(std::move(services.guard_save)),
      refresh_(*this, MANAGER_HOLIDAY_REFRESH, services.clock, services.messages, std::move(services.update)) {}

bool HolidayTab::load_holiday_file(bool silent) {
    // Cleared before the read, so a failed read leaves an empty set and not the dates of an
    // earlier file; the status text relies on this to report unreadable data.
    holidays_.clear();
    const std::string path = path_to_utf8(holiday_path());
    const HolidayFileRead read = read_holiday_file_strict(holiday_path());
    if (read.status != LoadStatus::loaded) {
        // With silent set, the return value and the empty set are the only signs of a failure.
        if (!silent) show_read_error(read, path);
        return false;
    }
    for (const std::string& date : read.parse.dates) holidays_.add(date);
    if (!silent) {
        messages_.show_message(nullptr, MessageKind::information, "読み込み完了",
                               "祝日ファイルの読み込みが完了しました。\n登録された祝日: " +
                                   std::to_string(read.parse.count) + "日分\n対象年: " + years_text(read.parse));
        refresh_.schedule_prompt(HOLIDAY_READ_FOLLOW_UP_MS);
    }
    return true;
}

void HolidayTab::show_read_error(const HolidayFileRead& read, const std::string& path) {
    if (read.status == LoadStatus::missing) {
        messages_.show_message(nullptr, MessageKind::warning, "ファイルが見つかりません",
                               "指定された祝日ファイルが見つかりません: " + path);
        return;
    }
    show_format_error(read.parse.error);
}

void HolidayTab::show_format_error(const std::string& error) {
    messages_.show_message(nullptr, MessageKind::error, "読み込みエラー",
                           "祝日ファイルの読み込み中にエラーが発生しました。\nファイル形式を確認してください。\nエラー: " + error);
}

// The new setting marks through the watch on its value.
void HolidayTab::select_holiday_file() {
    std::optional<std::string> chosen;
    screen_([&](HolidayTabScreen& screen) { chosen = screen.ask_holiday_file(); });
    if (!chosen) return;
    if (guard_save_) return copy_in_through_guard(*chosen);
    // The setting is changed before the read, so a file that then fails to load stays chosen, with
    // no dates in the set.
    settings_.holiday_file.set(*chosen);
    load_holiday_file(false);
}

// The manager reads the chosen file with the strict reader and hands its text to the guard,
// which checks it again; a refusal, with the reader's reason, changes nothing.
void HolidayTab::copy_in_through_guard(const std::string& chosen) {
    const HolidayFileRead read = read_holiday_file_strict(path_from_utf8(chosen));
    if (read.status != LoadStatus::loaded) return show_read_error(read, chosen);
    if (const ErrorText refused = guard_save_(read.text)) return show_format_error(*refused);
    // From here on the guard's copy counts: the setting names it, and the load below reads it and
    // not the chosen file.
    settings_.holiday_file.set(path_to_utf8(default_csv_path_));
    load_holiday_file(false);
}

std::filesystem::path HolidayTab::holiday_path() const {
    if (guard_save_) return default_csv_path_;
    return path_from_utf8(settings_.holiday_file.get());
}

void HolidayTab::open_holiday_folder() {
    std::filesystem::path folder = holiday_target_path().parent_path();
    // A bare file name such as "holidays.csv" has an empty parent path, and the base path stands
    // in for it.
    if (folder.empty()) folder = app_base_path_;
    std::error_code error;
    // The error_code form does not throw, and a folder that already exists is no error. The folder
    // is opened only when this step succeeded.
    std::filesystem::create_directories(folder, error);
    ErrorText failure = error ? ErrorText(error.message()) : std::nullopt;
    if (!failure) screen_([&](HolidayTabScreen& screen) { failure = screen.open_folder(folder); });
    if (failure) messages_.show_message(nullptr, MessageKind::error, "エラー", "フォルダを開けませんでした: " + *failure);
}

// The order of the checks matters: a file that has gone is reported first, even while its dates
// are still in the set, and an empty set comes before the look ahead, which would otherwise advise
// an update for a file that could not be read.
ColoredText HolidayTab::get_holiday_status() const {
    if (!path_exists(holiday_path())) return {"祝日ファイルが見つかりません", RED};
    if (holidays_.empty()) return {"祝日データを読み込めません", RED};
    if (has_holiday_within_days(holidays_, clock_.now().date(), HOLIDAY_UPDATE_LOOKAHEAD_DAYS)) {
        // The 90 is written into the text, so it has to be changed together with
        // HOLIDAY_UPDATE_LOOKAHEAD_DAYS.
        return {"90日先まで祝日データあり", GREEN};
    }
    return {"祝日ファイルの更新をおすすめします", AMBER};
}

std::string HolidayTab::get_holiday_count_text() const {
    return "登録件数：" + std::to_string(holidays_.size()) + "日分";
}

// Takes the lowest and highest year without relying on the order of the entries, and skips those
// that do not parse. Entries of 2027, 2025 and 2026 give 2025 to 2027. Both values are set by the
// first date that parses, so checking one of them is enough.
std::string HolidayTab::get_holiday_year_text() const {
    std::optional<int> first;
    std::optional<int> last;
    for (const std::string& entry : holidays_.entries()) {
        const auto date = parse_date_iso(entry);
        if (!date) continue;
        if (!first || date->year < *first) first = date->year;
        if (!last || date->year > *last) last = date->year;
    }
    if (!first) return "対象年：祝日データなし";
    return "対象年：" + std::to_string(*first) + "年 - " + std::to_string(*last) + "年";
}

// Differs from holiday_path() for an empty setting: there the empty path is read as it stands,
// here the default path is given so that a download has a place to go.
std::filesystem::path HolidayTab::holiday_target_path() const {
    if (guard_save_) return default_csv_path_;
    const std::string setting = settings_.holiday_file.get();
    return setting.empty() ? default_csv_path_ : path_from_utf8(setting);
}

// The download's own parse gives the dates, their count and their years. A setting that was
// empty now names the written file, and the next save stores it.
Expected<std::string> HolidayTab::take_written_file(const HolidayUpdateOutcome& outcome) {
    const HolidayParse& parse = outcome.parse;
    // Leaves before anything is touched, so a failed parse keeps the present dates and setting.
    if (!parse.ok) return Expected<std::string>::failure(parse.error);
    // The guard records the update it wrote.
    if (!guard_save_) history_.append(history::HolidayUpdated{static_cast<int>(std::min<std::size_t>(parse.count, INT_MAX))});
    holidays_.clear();
    for (const std::string& date : parse.dates) holidays_.add(date);
    screen_([](HolidayTabScreen& screen) { screen.refresh_holiday_summary(); });
    const std::string target = path_to_utf8(outcome.target);
    // A refresh of the file that the setting already names leaves the setting alone and marks no
    // unsaved change here.
    if (settings_.holiday_file.get() != target) {
        settings_.holiday_file.set(target);
        changes_.set_changed();
    }
    return "祝日CSVを更新しました。\n\n保存先: " + target + "\n登録件数: " + std::to_string(parse.count) +
           "日分\n対象年: " + years_text(parse) + "\n取得元: " + outcome.source_url;
}

}  // namespace kairon
