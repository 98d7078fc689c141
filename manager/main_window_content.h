// What the manager's main window is built from: the collaborators its tabs are bound to, the
// sidebar's texts, and the actions that belong to no tab. The application is one; the window
// code sees no more of it than this.
#pragma once

#include <cstddef>
#include <string>

#include "change_tracking.h"
#include "editable_settings.h"
#include "history_tab.h"
#include "holiday_tab.h"
#include "password_change.h"
#include "rule_list_editor.h"
#include "test_countdown.h"

namespace kairon {

// The release, set by the build (the project's version).
inline constexpr const char* APP_VERSION = KAIRON_VERSION_TEXT;

class MainWindowContent {
public:
    virtual ~MainWindowContent() = default;

    virtual EditableSettings& settings() = 0;
    virtual ChangeTracker& changes() = 0;
    virtual RuleListEditor& rule_list() = 0;
    virtual HolidayTab& holiday_tab() = 0;
    virtual HistoryTab& history_tab() = 0;
    virtual PasswordChange& password_change() = 0;
    virtual TestCountdown& test_countdown() = 0;

    // The sidebar: "監視準備中" and the like, the next limit's time, the rules switched on and
    // the hint of this opening.
    virtual std::string get_status_label() const = 0;
    virtual std::string get_next_limit_text() const = 0;
    virtual std::size_t count_enabled_rules() const = 0;
    virtual const std::string& current_hint_message() const = 0;
    // The protected mode: the guard owns the monitors and the holiday file.
    virtual bool protected_mode() const = 0;

    // "匿名アンケート" and "保存して監視を開始".
    virtual bool survey_available() const = 0;
    virtual void open_survey() = 0;
    virtual bool save_settings_and_clear_flag() = 0;
};

}  // namespace kairon
