// The monitor's holiday file refresh: the start-up prompt, 300 ms after start, and the download
// that a "yes" starts. The rule checks and the countdown go on meanwhile; the monitor's next
// check reads the new file, and the flow reads it at once as well.
#pragma once

#include <filesystem>
#include <functional>

#include "holiday_download.h"
#include "holidays.h"
#include "ovix_app.h"
#include "ports.h"
#include "ui_ports.h"

namespace kairon {

// What the refresh needs of the monitor.
class OvixHolidayRefreshHost {
public:
    virtual ~OvixHolidayRefreshHost() = default;
    virtual const HolidaySet& holidays() const = 0;
    // The holiday file setting, or the default holiday file path when it is empty.
    virtual std::filesystem::path holiday_target_path() const = 0;
    // The monitor's reader, which replaces the holiday set.
    virtual bool load_holiday_file() = 0;
};

// OvixApp seen through its public operations.
class OvixAppHolidayHost final : public OvixHolidayRefreshHost {
public:
    explicit OvixAppHolidayHost(OvixApp& app) : app_(app) {}
    const HolidaySet& holidays() const override { return app_.holidays(); }
    std::filesystem::path holiday_target_path() const override;
    bool load_holiday_file() override { return app_.load_holiday_file(); }

private:
    OvixApp& app_;
};

class OvixHolidayRefresh {
public:
    // Schedules the start-up prompt; constructed right after OvixApp, before the event loop runs.
    OvixHolidayRefresh(OvixHolidayRefreshHost& host, Clock& clock, MessageBoxes& messages,
                       HolidayUpdateServices services);
    ~OvixHolidayRefresh();
    OvixHolidayRefresh(const OvixHolidayRefresh&) = delete;
    OvixHolidayRefresh& operator=(const OvixHolidayRefresh&) = delete;

    void check_holiday_file_update_needed_on_startup();

    // Returns at once; `done` gets true once the file has been written and read again, false
    // after an error box or a cancel. Does nothing while an update is under way.
    void update_holiday_file_from_cabinet_office(std::function<void(bool written)> done = {});

    bool holiday_update_warning_shown() const { return holiday_update_warning_shown_; }
    bool is_updating() const { return update_.running(); }

private:
    void update_finished(const HolidayUpdateOutcome& outcome, const std::function<void(bool)>& done);

    OvixHolidayRefreshHost& host_;
    Clock& clock_;
    MessageBoxes& messages_;
    Timers& timers_;
    HolidayFileUpdate update_;
    TimerId prompt_timer_ = 0;
    bool holiday_update_warning_shown_ = false;
};

}  // namespace kairon
