#include "ovix_holiday_refresh.h"

#include <exception>

#include "paths.h"

namespace kairon {
namespace {

constexpr const char* ERROR_TITLE = "祝日ファイル更新エラー";
constexpr int PROMPT_DELAY_MS = 300;

}  // namespace

std::filesystem::path OvixAppHolidayHost::holiday_target_path() const {
    const std::string& setting = app_.settings().holiday_file;
    return setting.empty() ? app_.default_csv_path() : path_from_utf8(setting);
}

OvixHolidayRefresh::OvixHolidayRefresh(OvixHolidayRefreshHost& host, Clock& clock, MessageBoxes& messages,
                                       HolidayUpdateServices services)
    : host_(host), clock_(clock), messages_(messages), timers_(services.timers), update_(std::move(services)) {
    prompt_timer_ = timers_.start_timer(PROMPT_DELAY_MS, [this] {
        prompt_timer_ = 0;
        check_holiday_file_update_needed_on_startup();
    });
}

OvixHolidayRefresh::~OvixHolidayRefresh() {
    if (prompt_timer_ != 0) timers_.cancel_timer(prompt_timer_);
}

void OvixHolidayRefresh::check_holiday_file_update_needed_on_startup() {
    if (holiday_update_warning_shown_) return;
    holiday_update_warning_shown_ = true;
    if (!holiday_refresh_due(host_.holidays(), clock_.now().date())) return;
    // Over the hidden main window; the rule checks and a countdown go on while it waits.
    if (messages_.show_message(nullptr, MessageKind::yes_no, HOLIDAY_REFRESH_PROMPT_TITLE,
                               holiday_refresh_prompt_text()) == MessageResult::yes) {
        update_holiday_file_from_cabinet_office();
    }
}

void OvixHolidayRefresh::update_holiday_file_from_cabinet_office(std::function<void(bool written)> done) {
    if (update_.running()) return;
    update_.start(nullptr, host_.holiday_target_path(),
                  [this, done = std::move(done)](const HolidayUpdateOutcome& outcome) { update_finished(outcome, done); });
}

void OvixHolidayRefresh::update_finished(const HolidayUpdateOutcome& outcome, const std::function<void(bool)>& done) {
    bool written = false;
    switch (outcome.kind) {
        case HolidayUpdateOutcome::Kind::cancelled: break;
        case HolidayUpdateOutcome::Kind::download_failed:
            messages_.show_message(nullptr, MessageKind::error, ERROR_TITLE,
                                   "祝日CSVのダウンロードまたは読み込みに失敗しました。\n\n" + outcome.error);
            break;
        case HolidayUpdateOutcome::Kind::save_failed:
            messages_.show_message(nullptr, MessageKind::error, ERROR_TITLE,
                                   "祝日CSVの保存中にエラーが発生しました。\n\n" + outcome.error);
            break;
        case HolidayUpdateOutcome::Kind::written:
            try {
                // The reader reports its own failures as diagnostics; its set is empty then.
                host_.load_holiday_file();
                messages_.show_message(nullptr, MessageKind::information, "祝日ファイル更新",
                                       "祝日ファイルを更新しました。\n監視を継続します。");
                written = true;
            } catch (const std::exception& failure) {
                messages_.show_message(nullptr, MessageKind::error, ERROR_TITLE,
                                       std::string("祝日CSVの保存中にエラーが発生しました。\n\n") + failure.what());
            }
            break;
    }
    if (done) done(written);
}

}  // namespace kairon
