/*
 * Runs at most one holiday file update at a time as a chain of steps: make the folder, fetch an
 * address in the background, decode and validate the body on the event loop, then write it or go
 * on to the next address. The state of a running update lives in one Attempt, and attempt_ being
 * set is what marks an update as under way. Both finish() and cancel() move the Attempt out before
 * they call `done`, so the callback finds the object idle and may start another update. A flag
 * shared with the transfer cuts off a completion that arrives after its attempt has ended.
 */
#include "holiday_download.h"

#include <system_error>
#include <utility>

#include "paths.h"
#include "text.h"

namespace kairon {
namespace {

constexpr const char* TRANSFER_ENDED_TEXT = "the transfer ended unexpectedly";

// The portable wording of a file-system error, rather than the system's text in its ANSI code
// page, which would not survive as UTF-8.
std::string error_words(const std::error_code& error) {
    // Maps the system's code to the portable condition where one exists: access denied on Windows
    // (5) becomes permission_denied. A code without a counterpart stays in its own category, and
    // only its number is reported.
    const std::error_condition condition = error.default_error_condition();
    if (condition.category() == std::generic_category()) return std::generic_category().message(condition.value());
    return "error " + std::to_string(error.value());
}

ErrorText create_target_folder(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    // A bare file name has no parent folder, so there is nothing to create.
    if (folder.empty()) return std::nullopt;
    std::error_code error;
    // An error of this test is not reported: create_directories then runs and puts its own result
    // into `error`.
    if (std::filesystem::is_directory(folder, error)) return std::nullopt;
    std::filesystem::create_directories(folder, error);
    if (!error) return std::nullopt;
    return "Cannot create the folder '" + path_to_utf8(folder) + "': " + error_words(error);
}

// Also the base of the `written` outcome: fetched() sets the remaining fields on top.
HolidayUpdateOutcome unwritten(HolidayUpdateOutcome::Kind kind, const std::filesystem::path& target,
                               std::string error = {}) {
    HolidayUpdateOutcome outcome;
    outcome.kind = kind;
    outcome.target = target;
    outcome.error = std::move(error);
    return outcome;
}

}  // namespace

std::vector<std::string> make_holiday_csv_urls(std::string_view host) {
    std::vector<std::string> urls;
    for (const std::string_view path : HOLIDAY_CSV_PATHS) urls.push_back("https://" + std::string(host) + std::string(path));
    return urls;
}

std::string format_holiday_error_list(const std::vector<FailedAddress>& failures) {
    std::string list;
    for (const FailedAddress& failure : failures) {
        // The separator goes in front of each entry but the first, so the list does not end in a
        // blank line.
        if (!list.empty()) list += "\n\n";
        list += failure.url + "\n  " + failure.error;
    }
    return list;
}

std::string holiday_refresh_prompt_text() {
    return "現在の祝日ファイルには、今日から" + std::to_string(HOLIDAY_UPDATE_LOOKAHEAD_DAYS) +
           "日先までの祝日が登録されていません。\n祝日ファイルが古くなっている可能性があります。\n\n"
           "内閣府のホームページから最新の祝日CSVファイルをダウンロードして更新しますか？";
}

bool holiday_refresh_due(const HolidaySet& holidays, const Date& today) {
    // Both ends of the span count. With today 2026/01/01 the last day looked at is 2026/04/01: a
    // holiday on that day keeps the prompt away, while a set that ends in 2025 makes it due.
    return !holidays.empty() && !has_holiday_within_days(holidays, today, HOLIDAY_UPDATE_LOOKAHEAD_DAYS);
}

std::string holiday_file_bytes(std::string_view text) { return std::string(utf8_bom) + std::string(text); }

// Lives from start() until finish(), cancel() or the destructor. `progress` may be null, so its
// users test it first; `failures` gets one entry for each address that gave no valid file.
struct HolidayFileUpdate::Attempt {
    std::filesystem::path target;
    std::function<void(HolidayUpdateOutcome)> done;
    // Shared with the transfer: set when the attempt ends early, so that a transfer still under
    // way stops at its next step and its completion is dropped.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<DownloadProgress> progress;
    std::vector<FailedAddress> failures;
};

HolidayFileUpdate::HolidayFileUpdate(HolidayUpdateServices services) : services_(std::move(services)) {}

HolidayFileUpdate::~HolidayFileUpdate() {
    // The transfer's completion holds `this`. With the flag set it returns before touching the
    // destroyed object, and `done` is not called.
    if (attempt_) attempt_->cancelled->store(true);
}

bool HolidayFileUpdate::start(const DialogOwner* owner, const std::filesystem::path& target,
                              std::function<void(HolidayUpdateOutcome)> done) {
    if (attempt_) return false;
    // Done before an Attempt exists, so on this path there is no window to close and `done`
    // already finds running() false.
    if (ErrorText error = create_target_folder(target)) {
        done(unwritten(HolidayUpdateOutcome::Kind::save_failed, target, *error));
        return true;
    }
    attempt_ = std::make_unique<Attempt>();
    attempt_->target = target;
    attempt_->done = std::move(done);
    attempt_->progress = services_.progress_screen.open_download_progress(owner, [this] { cancel(); });
    fetch(0);
    return true;
}

void HolidayFileUpdate::cancel() {
    // A cancel after the update has ended does nothing.
    if (!attempt_) return;
    // Taken out first, so that `done` may start a new update. The flag set next belongs to this
    // attempt alone and does not stop the new one's transfer.
    std::unique_ptr<Attempt> attempt = std::move(attempt_);
    attempt->cancelled->store(true);
    if (attempt->progress) {
        // The cancel button's handler is still running: the window goes off the screen now and
        // its object once the event loop has come back.
        attempt->progress->close();
        // A lambda holding a shared_ptr can be copied, as std::function requires, which one
        // holding a unique_ptr cannot. The window is destroyed with the last copy.
        std::shared_ptr<DownloadProgress> closed(std::move(attempt->progress));
        services_.timers.start_timer(0, [closed] {});
    }
    attempt->done(unwritten(HolidayUpdateOutcome::Kind::cancelled, attempt->target));
}

void HolidayFileUpdate::fetch(std::size_t index) {
    const std::vector<std::string>& urls = services_.urls;
    // Reached when each address has failed, or at once when the list is empty; the error list is
    // then empty too.
    if (index >= urls.size()) {
        finish(unwritten(HolidayUpdateOutcome::Kind::download_failed, attempt_->target,
                         format_holiday_error_list(attempt_->failures)));
        return;
    }
    const std::string url = urls[index];
    if (attempt_->progress) attempt_->progress->show_address(url);
    // Both lambdas hold the flag itself and not the attempt, which may be gone by the time they
    // run. The background one uses nothing but its own copies, so it does not depend on this
    // object's lifetime.
    std::shared_ptr<std::atomic<bool>> cancelled = attempt_->cancelled;
    run_in_background<Expected<std::string>>(
        services_.background,
        [client = services_.client, url, limits = services_.limits, cancelled] {
            if (!client) return Expected<std::string>::failure(TRANSFER_ENDED_TEXT);
            return client->get(url, limits, *cancelled);
        },
        [this, index, cancelled](Expected<std::string> body) {
            // Must stay ahead of any use of `this`: after a cancel attempt_ may be empty or belong
            // to a newer update, and after destruction the object no longer exists.
            if (cancelled->load()) return;
            fetched(index, std::move(body));
        },
        Expected<std::string>::failure(TRANSFER_ENDED_TEXT));
}

void HolidayFileUpdate::fetched(std::size_t index, Expected<std::string> body) {
    const std::string& url = services_.urls[index];
    // Notes the error and tries the next address. With two addresses, a failure at index 0 leads
    // to fetch(1), and one at index 1 to fetch(2), which ends the update with both errors listed.
    auto failed = [&](std::string error) {
        attempt_->failures.push_back({url, std::move(error)});
        fetch(index + 1);
    };
    if (!body) return failed(body.error());
    Expected<std::string> text = decode_holiday_csv_bytes(*body);
    if (!text) return failed(text.error());
    HolidayParse parse = parse_holiday_csv_text(*text);
    if (!parse.ok) return failed(parse.error);

    FileReplacementSteps& steps = services_.file_steps ? *services_.file_steps : system_file_replacement_steps();
    // The writer gets the plain text, while the direct replacement adds the byte-order mark
    // itself.
    const ErrorText error = services_.writer ? services_.writer(attempt_->target, *text)
                                             : replace_file_atomically(attempt_->target, holiday_file_bytes(*text), steps);
    // A failed write ends the update without trying further addresses: the text was valid, and the
    // target would be the same.
    if (error) {
        finish(unwritten(HolidayUpdateOutcome::Kind::save_failed, attempt_->target, *error));
        return;
    }
    HolidayUpdateOutcome written = unwritten(HolidayUpdateOutcome::Kind::written, attempt_->target);
    written.text = std::move(*text);
    written.source_url = url;
    written.parse = std::move(parse);
    finish(std::move(written));
}

void HolidayFileUpdate::finish(HolidayUpdateOutcome outcome) {
    // The local owner keeps `done` alive while it runs, even if it starts another update and so
    // fills attempt_ again.
    std::unique_ptr<Attempt> attempt = std::move(attempt_);
    // Closed before the program's message box, so that its owner takes input again.
    attempt->progress.reset();
    attempt->done(std::move(outcome));
}

}  // namespace kairon
