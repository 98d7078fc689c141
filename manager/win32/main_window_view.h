// The content of the manager's main window: four tabs, each with the status sidebar, and the
// save bar. Built from the application's state, bound to its editable settings; rebuilt whole
// after every save.
#pragma once

#include <cstddef>

#include "history_tab_view.h"
#include "main_window_content.h"
#include "rule_list_view.h"
#include "ui/canvas.h"
#include "ui/radio_group.h"
#include "ui/tabs.h"
#include "ui/window.h"

namespace kairon {

// The save bar: the unsaved-changes indicator and "保存して監視を開始"; the change tracker's view
// while it exists.
class SaveBarView final : public DirtyIndicatorScreen {
public:
    SaveBarView(ui::Canvas& bar, ChangeTracker& changes, std::function<void()> save);
    void refresh_dirty_indicator() override;

private:
    ChangeTracker& changes_;
    ui::DrawnText* status_ = nullptr;
    PortBinding<DirtyIndicatorScreen> binding_;
};

// The holiday file's summary on the basic and holiday tabs, with the file dialog of "参照" and the
// folder of "フォルダを開く": the holiday tab's view while the window exists.
class HolidaySummaryView final : public HolidayTabScreen {
public:
    HolidaySummaryView(ui::Window& window, HolidayTab& tab);

    // The texts as of the build or the last refresh, for the labels of a tab made later; each
    // label given is kept up to date.
    const ColoredText& status() const { return status_; }
    const std::string& count() const { return count_; }
    const std::string& years() const { return years_; }
    void keep_status(ui::DrawnText& label) { status_labels_.push_back(&label); }
    void keep_count(ui::DrawnText& label) { count_label_ = &label; }
    void keep_years(ui::DrawnText& label) { years_label_ = &label; }

    void refresh_holiday_summary() override;
    std::optional<std::string> ask_holiday_file() override;
    ErrorText open_folder(const std::filesystem::path& folder) override;

private:
    ui::Window& window_;
    HolidayTab& tab_;
    ColoredText status_;
    std::string count_;
    std::string years_;
    std::vector<ui::DrawnText*> status_labels_;
    ui::DrawnText* count_label_ = nullptr;
    ui::DrawnText* years_label_ = nullptr;
    PortBinding<HolidayTabScreen> binding_;
};

class MainWindowView {
public:
    MainWindowView(ui::Window& window, MainWindowContent& app);

    // Replaces whatever the window holds with a new build, with the tab of that index in front.
    void build(std::size_t selected_tab_index);
    std::size_t selected_tab_index() const;

private:
    // What the sidebars and the holiday summary show, fixed when the window is built, so that a
    // tab whose controls are made later shows what it would have shown at the build.
    struct Snapshot {
        std::string status_word;
        std::size_t enabled_rules = 0;
        std::string next_limit;
        std::string hint;
    };

    using Content = void (MainWindowView::*)(ui::Canvas&, ui::Grid&);
    void build_tab_shell(ui::Canvas& page, Content content);
    ui::DrawnGroup& create_status_sidebar(ui::Canvas& canvas);
    ui::DrawnGroup& create_card(ui::Canvas& canvas, const wchar_t* title, const wchar_t* description = L"");
    ui::LabelledFrame& create_card_window(ui::Canvas& canvas, const wchar_t* title);
    ui::DrawnSpace& create_notice(ui::Canvas& canvas);
    void build_basic_content(ui::Canvas& canvas, ui::Grid& content);
    void build_action_card(ui::Canvas& canvas, ui::Grid& grid);
    void build_rules_content(ui::Canvas& canvas, ui::Grid& content);
    void build_holiday_content(ui::Canvas& canvas, ui::Grid& content);
    void build_history_content(ui::Canvas& canvas, ui::Grid& content);
    void build_about_content(ui::Canvas& canvas, ui::Grid& content);
    void build_save_bar(ui::Box& column);
    void update_holidays();

    ui::Window& window_;
    MainWindowContent& app_;
    Snapshot snapshot_;
    ui::Tabs* notebook_ = nullptr;
    std::unique_ptr<SaveBarView> save_bar_;
    std::unique_ptr<HolidaySummaryView> holidays_;
    std::unique_ptr<RuleListView> rule_list_;
    std::unique_ptr<HistoryTabView> history_;
    // The history tab's first showing has just read the history: the click that showed it reads
    // it no second time.
    bool history_just_built_ = false;
    std::unique_ptr<ui::RadioGroup<std::string>> action_group_;
};

}  // namespace kairon
