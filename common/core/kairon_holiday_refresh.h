// The manager's holiday file refresh: the "祝日ファイル更新" buttons' flow and the refresh prompt.
// KaironApp owns one and wires its buttons and prompt timers to it; what belongs to the manager
// (its main window, holiday set, settings and summary labels) is reached through the host.
#pragma once

#include <filesystem>
#include <string>

#include "holiday_download.h"
#include "holidays.h"
#include "ports.h"
#include "ui_ports.h"

namespace kairon {

class KaironHolidayRefreshHost {
public:
    virtual ~KaironHolidayRefreshHost() = default;
    // The owner of the message boxes and of the progress window.
    virtual const Window* main_window() const = 0;
    virtual HolidaySet& holidays() = 0;
    // The holiday file path of the editable settings (UTF-8), and its change.
    virtual std::string holiday_file_setting() const = 0;
    virtual void set_holiday_file_setting(const std::string& path) = 0;
    virtual void set_changed() = 0;
    virtual void _refresh_holiday_summary_labels() = 0;
    virtual std::filesystem::path default_csv_path() const = 0;
};

class KaironHolidayRefresh {
public:
    KaironHolidayRefresh(KaironHolidayRefreshHost& host, Clock& clock, MessageBoxes& messages,
                         HolidayUpdateServices services);

    // The buttons "祝日ファイル更新" call it with the confirmation question, the refresh prompt
    // without. Returns at once: the transfer runs in the background behind a progress window,
    // and the rest follows on the event loop. Does nothing while an update is under way.
    void update_holiday_file_from_cabinet_office(bool ask_confirmation = true);

    // The refresh prompt: 800 ms after the main window is first built, and 100 ms after a
    // non-silent holiday read once its completion message has been closed. At most once per run.
    void check_holiday_file_update_needed();

    bool holiday_update_warning_shown() const { return holiday_update_warning_shown_; }
    bool is_updating() const { return update_.running(); }
    // Ends an update under way as its cancel button does (the manager closing, say).
    void cancel_update() { update_.cancel(); }

private:
    void update_finished(const HolidayUpdateOutcome& outcome);
    void show_error(const std::string& text);

    KaironHolidayRefreshHost& host_;
    Clock& clock_;
    MessageBoxes& messages_;
    HolidayFileUpdate update_;
    bool holiday_update_warning_shown_ = false;
};

}  // namespace kairon
