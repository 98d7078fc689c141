// The holiday file's refresh in both programs: the refresh prompt, the download that it or a
// button starts, and the boxes that tell its outcome. What differs between the programs comes
// from the owner: its texts, when its prompt counts as done, the question before a download,
// the prompt's moments and what it does with a file that has been written.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "holiday_download.h"
#include "holidays.h"
#include "ports.h"
#include "ui_ports.h"

namespace kairon {

struct HolidayRefreshTexts {
    const char* error_title;       // both error boxes
    const char* download_error;    // put before the error list
    const char* completion_title;  // the box after a written file
    // The question before a download that a button starts; none when the owner has no such button.
    const char* confirmation_title = nullptr;
    const char* confirmation_text = nullptr;
};

// When the prompt counts as done for the rest of the run.
enum class PromptOnce {
    // Once it has been shown: a prompt that was not due may still come after another file is read.
    when_shown,
    // Once it has been considered, whether it was due or not.
    when_considered,
};

struct HolidayRefreshOptions {
    HolidayRefreshTexts texts;
    PromptOnce prompt_once;
};

// What the refresh needs of the program that owns it.
class HolidayRefreshOwner {
public:
    virtual ~HolidayRefreshOwner() = default;
    // The owner of the boxes and of the progress window; null: the program's main window.
    virtual const DialogOwner* main_window() const { return nullptr; }
    virtual const HolidaySet& holidays() const = 0;
    // The holiday file setting, or the default holiday file path when it is empty.
    virtual std::filesystem::path holiday_target_path() const = 0;
    // The file now holds the downloaded text: the owner takes it in. The completion box's text,
    // or the error's text for the save error.
    virtual Expected<std::string> take_written_file(const HolidayUpdateOutcome& outcome) = 0;
};

class HolidayRefresh {
public:
    HolidayRefresh(HolidayRefreshOwner& owner, const HolidayRefreshOptions& options, Clock& clock,
                   MessageBoxes& messages, HolidayUpdateServices services);
    ~HolidayRefresh();
    HolidayRefresh(const HolidayRefresh&) = delete;
    HolidayRefresh& operator=(const HolidayRefresh&) = delete;

    // Runs the refresh prompt on the event loop after `delay_ms`; a refresh that goes first
    // takes its pending prompts with it.
    void schedule_prompt(int delay_ms);

    // The refresh prompt: the question when the holiday set has entries but none in the next 90
    // days, at most once per run; "yes" downloads without the confirmation question. Nothing
    // while an update is under way, which brings a new file anyway.
    void check_holiday_file_update_needed();

    // Returns at once: the transfer runs in the background behind a progress window, and the
    // rest follows on the event loop. `done` gets true once the file has been written and taken
    // in, false after an error box, a cancel or a "no" to the confirmation question. Does
    // nothing while an update is under way.
    void update_holiday_file_from_cabinet_office(bool ask_confirmation, std::function<void(bool written)> done = {});

    bool holiday_update_warning_shown() const { return holiday_update_warning_shown_; }
    bool is_updating() const { return update_.running(); }
    // Ends an update under way as its cancel button does (the program closing, say).
    void cancel_update() { update_.cancel(); }

private:
    bool prompt_due();
    bool report(const HolidayUpdateOutcome& outcome);
    void show_error(const std::string& text);

    HolidayRefreshOwner& owner_;
    HolidayRefreshOptions options_;
    Clock& clock_;
    MessageBoxes& messages_;
    Timers& timers_;
    HolidayFileUpdate update_;
    std::vector<TimerId> prompt_timers_;
    bool holiday_update_warning_shown_ = false;
};

}  // namespace kairon
