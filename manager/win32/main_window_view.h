// The content of the manager's main window: four tabs, each with the status sidebar, and the
// save bar. Built from the application's state, bound to its editable settings; rebuilt whole
// after every save.
#pragma once

#include <cstddef>

#include "history_tab_view.h"
#include "kairon_app.h"
#include "rule_list_view.h"
#include "ui/label.h"
#include "ui/radio_group.h"
#include "ui/tabs.h"
#include "ui/window.h"

namespace kairon {

// The save bar: the unsaved-changes indicator and "保存して監視を開始"; the change tracker's view
// while it exists.
class SaveBarView final : public DirtyIndicatorScreen {
public:
    SaveBarView(ui::Frame& bar, ChangeTracker& changes, std::function<void()> save);
    void refresh_dirty_indicator() override;

private:
    ChangeTracker& changes_;
    ui::Label* status_ = nullptr;
    PortBinding<DirtyIndicatorScreen> binding_;
};

class MainWindowView {
public:
    MainWindowView(ui::Window& window, KaironApp& app);

    // Replaces whatever the window holds with a new build, with the tab of that index in front.
    void build(std::size_t selected_tab_index);
    std::size_t selected_tab_index() const;
    void refresh_holiday_summary();

private:
    // What the sidebars and the holiday summary show, fixed when the window is built, so that a
    // tab whose controls are made later shows what it would have shown at the build.
    struct Snapshot {
        std::string status_word;
        std::size_t enabled_rules = 0;
        std::string next_limit;
        std::string hint;
        ColoredText holiday_status;
        std::string holiday_count;
        std::string holiday_years;
    };

    void build_tab_shell(ui::Frame& page, void (MainWindowView::*content)(ui::Frame&));
    ui::LabelledFrame& create_status_sidebar(ui::Container& parent);
    ui::LabelledFrame& create_card(ui::Container& parent, const wchar_t* title, const wchar_t* description = L"");
    ui::Frame& create_notice(ui::Container& parent);
    void build_basic_content(ui::Frame& content);
    void build_rules_content(ui::Frame& content);
    void build_holiday_content(ui::Frame& content);
    void build_history_content(ui::Frame& content);
    void build_about_content(ui::Frame& content);
    void build_save_bar(ui::Box& column);
    void update_holidays();

    ui::Window& window_;
    KaironApp& app_;
    Snapshot snapshot_;
    ui::Tabs* notebook_ = nullptr;
    ui::Label* basic_holiday_status_label_ = nullptr;
    ui::Label* holiday_count_label_ = nullptr;
    ui::Label* holiday_year_label_ = nullptr;
    ui::Label* holiday_status_label_ = nullptr;
    std::unique_ptr<SaveBarView> save_bar_;
    std::unique_ptr<RuleListView> rule_list_;
    std::unique_ptr<HistoryTabView> history_;
    // The history tab's first showing has just read the history: the click that showed it reads
    // it no second time.
    bool history_just_built_ = false;
    std::unique_ptr<ui::RadioGroup<std::string>> action_group_;
};

}  // namespace kairon
