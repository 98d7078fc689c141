/*
 * Decides when to ask about an outdated holiday file, has HolidayFileUpdate fetch a new one, and
 * turns the outcome into a message box and a yes or no for the caller. A "yes" to the prompt and a
 * direct call take the same path through update_holiday_file_from_cabinet_office() to report().
 * One flag limits the prompt to once per run, and a running download holds back both the prompt
 * and a second download.
 */
#include "holiday_refresh.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace kairon {
namespace {

constexpr const char* SAVE_ERROR = "祝日CSVの保存中にエラーが発生しました。\n\n";

}  // namespace

HolidayRefresh::HolidayRefresh(HolidayRefreshOwner& owner, const HolidayRefreshOptions& options, Clock& clock,
                               MessageBoxes& messages, HolidayUpdateServices services)
    : owner_(owner),
      options_(options),
      clock_(clock),
      messages_(messages),
      timers_(services.timers),
      update_(std::move(services)) {}

HolidayRefresh::~HolidayRefresh() {
    // The callbacks hold `this`, so none may fire after this point. Timers that have fired took
    // themselves off the list already.
    for (const TimerId timer : prompt_timers_) timers_.cancel_timer(timer);
}

void HolidayRefresh::schedule_prompt(int delay_ms) {
    // The callback needs its own timer's id, which is known only once start_timer has returned.
    // The shared cell is filled then and read when the timer fires.
    auto timer = std::make_shared<TimerId>(0);
    *timer = timers_.start_timer(delay_ms, [this, timer] {
        // Removed before the question opens, so that the list holds only timers still to fire
        // while the box waits.
        std::erase(prompt_timers_, *timer);
        check_holiday_file_update_needed();
    });
    prompt_timers_.push_back(*timer);
}

void HolidayRefresh::check_holiday_file_update_needed() {
    if (!prompt_due()) return;
    // Over the main window (hidden in the monitor); timers keep firing while it waits.
    if (messages_.show_message(owner_.main_window(), MessageKind::yes_no, HOLIDAY_REFRESH_PROMPT_TITLE,
                               holiday_refresh_prompt_text()) == MessageResult::yes) {
        update_holiday_file_from_cabinet_office(false);
    }
}

// Sets the flag in each program's own order: before the due test when considering the prompt
// uses it up, after it when only a shown prompt does.
bool HolidayRefresh::prompt_due() {
    if (holiday_update_warning_shown_) return false;
    // Suppose the first check finds the holidays up to date and a later one finds them outdated.
    // With when_considered the first check sets the flag and the later one stops at the line
    // above; with when_shown the flag is still clear and the later one prompts.
    const bool used_up_when_considered = options_.prompt_once == PromptOnce::when_considered;
    if (used_up_when_considered) holiday_update_warning_shown_ = true;
    if (update_.running() || !holiday_refresh_due(owner_.holidays(), clock_.now().date())) return false;
    // Set before the caller opens the box: timers fire while it waits, and a second prompt must
    // not open over the first.
    holiday_update_warning_shown_ = true;
    return true;
}

void HolidayRefresh::update_holiday_file_from_cabinet_office(bool ask_confirmation,
                                                             std::function<void(bool written)> done) {
    if (update_.running()) return;
    const HolidayRefreshTexts& texts = options_.texts;
    // An owner without a confirmation text gets no question, even when the caller asks for one.
    if (ask_confirmation && texts.confirmation_text &&
        messages_.show_message(owner_.main_window(), MessageKind::yes_no, texts.confirmation_title,
                               texts.confirmation_text) != MessageResult::yes) {
        if (done) done(false);
        return;
    }
    // `done` runs after report(), so after the box has been answered. Holding `this` is sound
    // because update_ is a member, and its destructor drops a pending completion.
    update_.start(owner_.main_window(), owner_.holiday_target_path(),
                  [this, done = std::move(done)](const HolidayUpdateOutcome& outcome) {
                      const bool written = report(outcome);
                      if (done) done(written);
                  });
}

bool HolidayRefresh::report(const HolidayUpdateOutcome& outcome) {
    switch (outcome.kind) {
        // No box, since the person ended the download on purpose.
        case HolidayUpdateOutcome::Kind::cancelled: return false;
        case HolidayUpdateOutcome::Kind::download_failed:
            show_error(options_.texts.download_error + outcome.error);
            return false;
        case HolidayUpdateOutcome::Kind::save_failed:
            show_error(SAVE_ERROR + outcome.error);
            return false;
        case HolidayUpdateOutcome::Kind::written: break;
    }
    // Whatever fails in the owner's follow-up of a written file is reported as the save error.
    try {
        // The file is already replaced here. If the owner refuses it or throws, the result is
        // false all the same, although the new file stays in place.
        const Expected<std::string> completion = owner_.take_written_file(outcome);
        if (!completion) {
            show_error(SAVE_ERROR + completion.error());
            return false;
        }
        messages_.show_message(owner_.main_window(), MessageKind::information, options_.texts.completion_title,
                               *completion);
        return true;
    } catch (const std::exception& failure) {
        show_error(SAVE_ERROR + std::string(failure.what()));
        return false;
    }
}

void HolidayRefresh::show_error(const std::string& text) {
    messages_.show_message(owner_.main_window(), MessageKind::error, options_.texts.error_title, text);
}

}  // namespace kairon
