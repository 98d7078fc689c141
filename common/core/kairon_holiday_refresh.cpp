/*
 * Runs the holiday file update from the question to the final message. A start settles the target
 * path and hands it to the background update, whose outcome comes back through a callback; only a
 * written file leads on to replacing the host's holiday set, refreshing its labels and storing the
 * path. The refresh prompt is a second way into the same flow. The running state of the update
 * keeps both entries from overlapping.
 */
#include "kairon_holiday_refresh.h"

#include <exception>

#include "paths.h"

namespace kairon {

KaironHolidayRefresh::KaironHolidayRefresh(KaironHolidayRefreshHost& host, Clock& clock, MessageBoxes& messages,
                                           HolidayUpdateServices services)
    : host_(host), clock_(clock), messages_(messages), update_(std::move(services)) {}

void KaironHolidayRefresh::update_holiday_file_from_cabinet_office(bool ask_confirmation) {
    // Checked ahead of the question, so that a click during an update opens no box.
    if (update_.running()) return;
    if (ask_confirmation &&
        messages_.show_message(host_.main_window(), MessageKind::yes_no, "祝日ファイル更新",
                               "内閣府のホームページから祝日CSVファイルをダウンロードして、現在の祝日ファイルを更新します。"
                               "\n\n現在の祝日ファイルは上書きされます。実行しますか？") != MessageResult::yes) {
        return;
    }
    const std::string setting = host_.holiday_file_setting();
    const std::filesystem::path target = setting.empty() ? host_.default_csv_path() : path_from_utf8(setting);
    // The callback keeps a plain `this`, so this object must stay alive and in place for as long
    // as the callback can still be run.
    update_.start(host_.main_window(), target, [this](const HolidayUpdateOutcome& outcome) { update_finished(outcome); });
}

void KaironHolidayRefresh::update_finished(const HolidayUpdateOutcome& outcome) {
    switch (outcome.kind) {
        case HolidayUpdateOutcome::Kind::cancelled: return;
        case HolidayUpdateOutcome::Kind::download_failed:
            show_error("内閣府CSVのダウンロードまたは読み込みに失敗しました。\n\n" + outcome.error);
            return;
        case HolidayUpdateOutcome::Kind::save_failed:
            show_error("祝日CSVの保存中にエラーが発生しました。\n\n" + outcome.error);
            return;
        case HolidayUpdateOutcome::Kind::written: break;
    }
    // The follow-up of a written file; whatever fails in it is reported as the save error.
    try {
        const HolidayParse parse = parse_holiday_csv_text(outcome.text);
        if (!parse.ok) {
            show_error("祝日CSVの保存中にエラーが発生しました。\n\n" + parse.error);
            return;
        }
        // The old dates are cleared only after the parse has succeeded; a text that fails to parse
        // leaves the set in use as it was.
        HolidaySet& holidays = host_.holidays();
        holidays.clear();
        for (const std::string& date : parse.dates) holidays.add(date);
        host_._refresh_holiday_summary_labels();

        const std::string target = path_to_utf8(outcome.target);
        // Settings are marked as changed only when the path differs. An empty setting thus takes
        // on the path written, and a further update to the same path leaves the settings alone.
        if (host_.holiday_file_setting() != target) {
            host_.set_holiday_file_setting(target);
            host_.set_changed();
        }
        messages_.show_message(host_.main_window(), MessageKind::information, "更新完了",
                               "祝日CSVを更新しました。\n\n保存先: " + target + "\n登録件数: " +
                                   std::to_string(parse.count) + "日分\n対象年: " + std::to_string(parse.min_year) +
                                   "年 - " + std::to_string(parse.max_year) + "年\n取得元: " + outcome.source_url);
    } catch (const std::exception& failure) {
        show_error(std::string("祝日CSVの保存中にエラーが発生しました。\n\n") + failure.what());
    }
}

void KaironHolidayRefresh::show_error(const std::string& text) {
    messages_.show_message(host_.main_window(), MessageKind::error, "更新エラー", text);
}

void KaironHolidayRefresh::check_holiday_file_update_needed() {
    // A download under way brings a new file anyway; the prompt may still come after it.
    if (holiday_update_warning_shown_ || update_.running()) return;
    // When no refresh is due the flag stays unset, so a later call checks again.
    if (!holiday_refresh_due(host_.holidays(), clock_.now().date())) return;
    // Set before the box opens, so that a call arriving while the box waits for its answer shows
    // no second one. Answering no also counts as having been asked.
    holiday_update_warning_shown_ = true;
    if (messages_.show_message(host_.main_window(), MessageKind::yes_no, HOLIDAY_REFRESH_PROMPT_TITLE,
                               holiday_refresh_prompt_text()) == MessageResult::yes) {
        // The prompt was the question already, so the update starts without its own confirmation.
        update_holiday_file_from_cabinet_office(false);
    }
}

}  // namespace kairon
