// The manager's holiday file: its reading with the messages of a chosen file, the holiday tab's
// buttons and summary texts, and the manager's side of the refresh from the Cabinet Office (the
// question before a button's download, the download's dates taken as the holiday set, the
// setting pointed at the written file).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "change_tracking.h"
#include "editable_settings.h"
#include "errors.h"
#include "history_file.h"
#include "holiday_refresh.h"
#include "holidays.h"
#include "port_slot.h"
#include "ports.h"
#include "ui_ports.h"

namespace kairon {

// The refresh prompt's moments: after the main window's first build, and after a read that
// showed its completion message, once that has been closed.
inline constexpr int MANAGER_HOLIDAY_PROMPT_DELAY_MS = 800;
inline constexpr int HOLIDAY_READ_FOLLOW_UP_MS = 100;

class HolidayTabScreen {
public:
    virtual ~HolidayTabScreen() = default;
    // Sets the holiday summary lines (count, years, status on both tabs) that exist.
    virtual void refresh_holiday_summary() = 0;
    // The file-open dialog for a holiday file; the chosen path (UTF-8), or nothing when cancelled.
    virtual std::optional<std::string> ask_holiday_file() = 0;
    // Opens the folder in the file explorer; the error's text on failure.
    virtual ErrorText open_folder(const std::filesystem::path& folder) = 0;
};

// In protected mode the holiday file is the guard's, in the data folder: the guard writes the
// text it is handed when the strict reader takes it, and records the update itself.
using GuardHolidaySave = std::function<ErrorText(const std::string& text)>;

struct HolidayTabServices {
    Clock& clock;
    MessageBoxes& messages;
    HolidayUpdateServices update;
    HistoryWriter& history;
    GuardHolidaySave guard_save = nullptr;  // protected mode only
};

class HolidayTab final : private HolidayRefreshOwner {
public:
    // `default_csv_path` stands in for an empty setting; a relative setting's folder is taken
    // as `app_base_path`.
    HolidayTab(EditableSettings& settings, ChangeMarker& changes, std::filesystem::path default_csv_path,
               std::filesystem::path app_base_path, HolidayTabServices services);
    HolidayTab(const HolidayTab&) = delete;
    HolidayTab& operator=(const HolidayTab&) = delete;

    // Reads the file of the setting into the holiday set; `silent` shows no message. A read with
    // its completion message brings the refresh prompt after it.
    bool load_holiday_file(bool silent);
    // "参照": the chosen file becomes the setting and is read, with its messages. In protected
    // mode the guard copies it into the data folder, and the setting names the copy.
    void select_holiday_file();
    // "フォルダを開く": the setting's folder, created when missing.
    void open_holiday_folder();
    // The file that is read: the setting's, or in protected mode the data folder's.
    std::filesystem::path holiday_path() const;

    ColoredText get_holiday_status() const;
    std::string get_holiday_count_text() const;
    std::string get_holiday_year_text() const;

    const HolidaySet& holidays() const override { return holidays_; }
    // The tab's view, while the window exists.
    PortSlot<HolidayTabScreen>& screen() { return screen_; }
    // The "祝日ファイル更新" buttons and the refresh prompt.
    HolidayRefresh& refresh() { return refresh_; }
    const std::filesystem::path& default_csv_path() const { return default_csv_path_; }

private:
    std::filesystem::path holiday_target_path() const override;
    Expected<std::string> take_written_file(const HolidayUpdateOutcome& outcome) override;
    void show_read_error(const HolidayFileRead& read, const std::string& path);
    void show_format_error(const std::string& error);
    void copy_in_through_guard(const std::string& chosen);

    EditableSettings& settings_;
    ChangeMarker& changes_;
    std::filesystem::path default_csv_path_;
    std::filesystem::path app_base_path_;
    Clock& clock_;
    MessageBoxes& messages_;
    PortSlot<HolidayTabScreen> screen_;
    HistoryWriter& history_;
    GuardHolidaySave guard_save_;
    HolidaySet holidays_;
    HolidayRefresh refresh_;
};

}  // namespace kairon
