// The monitor's side of the holiday file refresh: its texts, its prompt's moment (300 ms after
// start, considered once), and a written file read again by the monitor's own reader. The rule
// checks and the countdown go on while the prompt waits and the transfer runs.
#pragma once

#include <filesystem>

#include "holiday_refresh.h"
#include "ovix_app.h"

namespace kairon {

inline constexpr int MONITOR_HOLIDAY_PROMPT_DELAY_MS = 300;

extern const HolidayRefreshOptions MONITOR_HOLIDAY_REFRESH;

// What the refresh needs of the monitor, without a confirmation question and over its hidden
// main window.
class OvixHolidayRefreshHost : public HolidayRefreshOwner {
public:
    virtual bool load_holiday_file() = 0;
    // holiday_updated in the history, with the number of dates written.
    virtual void record_holiday_update(int days) = 0;
    // The monitor's reader replaces the holiday set; the settings file belongs to the manager.
    Expected<std::string> take_written_file(const HolidayUpdateOutcome& outcome) override;
};

// OvixApp seen through its public operations.
class OvixAppHolidayHost final : public OvixHolidayRefreshHost {
public:
    explicit OvixAppHolidayHost(OvixApp& app) : app_(app) {}
    const HolidaySet& holidays() const override { return app_.holidays(); }
    std::filesystem::path holiday_target_path() const override;
    bool load_holiday_file() override { return app_.load_holiday_file(); }
    // In protected mode the guard records the update it wrote.
    void record_holiday_update(int days) override {
        if (!app_.guarded()) app_.history().record(history::HolidayUpdated{days});
    }

private:
    OvixApp& app_;
};

}  // namespace kairon
