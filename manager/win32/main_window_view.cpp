/*
 * Builds the main window's content and keeps it in step with the application. build() drops the
 * previous content, takes a snapshot of the sidebar's values, creates the holiday summary and then
 * registers five pages, each filled by its own builder inside a shared shell with the sidebar.
 * Controls write straight into the editable settings through bindings, while buttons call the
 * application's parts. The save bar and holiday summary are views that the application calls back
 * to refresh labels they hold by pointer, so they are released before the window's widgets are
 * cleared.
 */
#include "main_window_view.h"

#include <shellapi.h>

#include <utility>

#include "bindings.h"

#include "os/win32/win32_util.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/check_box.h"
#include "ui/entry.h"
#include "ui/file_dialog.h"
#include "ui/frame.h"
#include "ui/layout.h"

namespace kairon {
namespace {

constexpr ui::Size MAIN_WINDOW_SIZE{1020, 720};
// Must match the position of the history page in the add_page calls of build(): basic 0, rules 1,
// holidays 2, history 3, about 4. Moving a page without changing this would reload the history on
// the wrong tab.
constexpr std::size_t HISTORY_TAB_INDEX = 3;

// Starts from a copy of the theme's label style, so padding and the rest follow the theme. The
// foreground is replaced even when none is given, which discards any colour the theme had set.
ui::LabelStyle label_style(int points, bool bold = false, std::optional<ui::Color> foreground = std::nullopt) {
    ui::LabelStyle style = ui::theme().label;
    style.font = ui::FontSpec{L"Meiryo UI", points, bold};
    style.foreground = foreground;
    return style;
}

// Card notes, small notes, the hint and the save bar's indicator.
ui::LabelStyle small_note_style(std::optional<ui::Color> foreground = std::nullopt) {
    ui::LabelStyle style = ui::theme().label;
    style.font = ui::FontSpec{L"Meiryo UI", 10, false};
    style.foreground = foreground.value_or(ui::color("#555555"));
    style.padding = ui::Insets::all(3);
    return style;
}

// The fixed texts are drawn by the page; only what the user acts on is a window.
ui::DrawnText& add_label(ui::Canvas& canvas, const std::wstring& text, ui::LabelStyle style, int wrap_width = 0) {
    return canvas.draw_text(ui::DrawnTextArgs{.text = text, .style = style, .wrap_width = wrap_width});
}

// The parent owns the button; the reference returned stays good only until the window is cleared
// by the next build.
ui::Button& add_button(ui::Container& parent, const std::wstring& text, std::function<void()> on_click = {},
                       int width_chars = 0) {
    ui::ButtonArgs args;
    args.text = text;
    args.on_click = std::move(on_click);
    args.width_chars = width_chars;
    return parent.add<ui::Button>(args);
}

// Shared by the lines of a card: aligned at the start, with no margin of its own.
const ui::BoxItemOptions left{.align = ui::Alignment::Start};

}  // namespace

// Only keeps the two references, which must outlive the view; the window stays as it is until
// build() is called.
MainWindowView::MainWindowView(ui::Window& window, MainWindowContent& app) : window_(window), app_(app) {}

// Before the first build there is no tab control and the answer is 0, the same index build() falls
// back to.
std::size_t MainWindowView::selected_tab_index() const { return notebook_ ? notebook_->selected() : 0; }

// The binding is made before the body runs, while status_ is still null. A refresh uses the label
// without a check, so none may arrive until the constructor has created it.
SaveBarView::SaveBarView(ui::Canvas& bar, ChangeTracker& changes, std::function<void()> save)
    : changes_(changes), binding_(changes.screen(), *this) {
    auto& line = bar.set_layout(ui::horizontal_box());
    const ColoredText state = changes_.dirty_indicator_state();
    // The label starts with the tracker's current state, so a bar built while changes are pending
    // shows them without waiting for a refresh.
    status_ = &add_label(bar, to_wide(state.text), small_note_style(ui::color(state.color)));
    line.add(*status_, {.margin = {10, 0, 10, 0}, .expand = 1});
    line.add(add_button(bar, L"保存して監視を開始", std::move(save)), {.margin = {10, 0, 10, 0}});
}

// Asks the tracker for its state each time instead of being told it, so text and colour come from
// the same reading and repeated calls do no harm.
void SaveBarView::refresh_dirty_indicator() {
    const ColoredText state = changes_.dirty_indicator_state();
    status_->set_foreground(ui::color(state.color));
    status_->set_text(to_wide(state.text));
}



// The texts are read before the binding is made, as the members are declared in that order. The
// tab builders can therefore take them from here at once, and a refresh finds every member already
// initialised.
HolidaySummaryView::HolidaySummaryView(ui::Window& window, HolidayTab& tab)
    : window_(window),
      tab_(tab),
      status_(tab.get_holiday_status()),
      count_(tab.get_holiday_count_text()),
      years_(tab.get_holiday_year_text()),
      binding_(tab.screen(), *this) {}

// Renews the stored texts first and the labels after them. A tab that has not been made yet has no
// label here, but will start from the stored texts when it is.
void HolidaySummaryView::refresh_holiday_summary() {
    status_ = tab_.get_holiday_status();
    count_ = tab_.get_holiday_count_text();
    years_ = tab_.get_holiday_year_text();
    const ui::Color color = ui::color(status_.color);
    // There can be several status labels, since the basic and the holiday tab each register one.
    // Count and years have one label each, and it is null until the holiday tab has been made.
    for (ui::DrawnText* status : status_labels_) {
        status->set_foreground(color);
        status->set_text(to_wide(status_.text));
    }
    if (count_label_) count_label_->set_text(to_wide(count_));
    if (years_label_) years_label_->set_text(to_wide(years_));
}

// Nothing is stored here: the chosen path goes back to the caller as UTF-8, and a dialog closed
// without a choice gives an empty result.
std::optional<std::string> HolidaySummaryView::ask_holiday_file() {
    ui::OpenFileArgs args;
    args.owner = window_.hwnd();
    args.title = L"祝日CSVファイルの選択";
    args.filters = {{L"CSVファイル", L"*.csv"}};
    args.default_extension = L"csv";
    const std::optional<std::wstring> chosen = ui::ask_open_file(args);
    if (!chosen) return std::nullopt;
    return to_utf8(*chosen);
}

// The folder is handed to the shell as a folder, not as a command: nothing in its name can
// make it start a program.
ErrorText HolidaySummaryView::open_folder(const std::filesystem::path& folder) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The class flag makes the shell use lpClass instead of working out the type from the name.
    // The no-UI flag keeps the shell from showing its own error box, so the returned text is the
    // only report of a failure.
    info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI;
    info.hwnd = window_.hwnd();
    info.lpVerb = L"open";
    // Borrowed from the path, which lives until the call below has returned.
    info.lpFile = folder.c_str();
    info.lpClass = L"Folder";
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return windows_error_text(::GetLastError());
    return std::nullopt;
}

// Both "祝日ファイル更新" buttons ask before they download.
void MainWindowView::update_holidays() { app_.holiday_tab().refresh().update_holiday_file_from_cabinet_office(true); }

// The order matters: old content out, snapshot taken, holiday summary made, pages registered, tab
// selected, save bar added below. The page builders read the snapshot and the summary, so both
// must be in place before any page is made.
void MainWindowView::build(std::size_t selected_tab_index) {
    // Holds back layout until the function ends, so the many additions below do not each lay the
    // window out.
    ui::Window::LayoutBatch batch(window_);
    // The old build goes first: its widgets refer to the values they were bound to.
    notebook_ = nullptr;
    // These two hold pointers to labels inside the window and can be called by the application, so
    // they go before clear() destroys the labels. The radio group goes after it, because the
    // buttons made through it are among the widgets being cleared.
    save_bar_.reset();
    holidays_.reset();
    window_.clear();
    rule_list_.reset();
    history_.reset();
    history_just_built_ = false;
    action_group_.reset();

    // Read once for all five sidebars, so they agree with each other even when some pages are made
    // later than others.
    snapshot_ = Snapshot{app_.get_status_label(), app_.count_enabled_rules(), app_.get_next_limit_text(),
                         app_.current_hint_message()};
    // Made before the pages, because the basic and holiday builders take their texts from it and
    // register their labels with it.
    holidays_ = std::make_unique<HolidaySummaryView>(window_, app_.holiday_tab());

    auto& column = window_.set_layout(ui::vertical_box());
    notebook_ = &window_.add<ui::Tabs>();
    column.add(*notebook_, {.margin = {10, 8, 10, 0}, .align = ui::Alignment::Fill, .expand = 1});
    const ui::Insets page_margin = ui::Insets::all(8);
    // Wraps a content builder so that the page gets the shared shell around it. The inner function
    // copies the member pointer, as a page may be made after this call has returned and the
    // parameter is gone.
    auto shell = [this](Content content) {
        return [this, content](ui::Canvas& page) { build_tab_shell(page, content); };
    };
    // The order of these calls sets the page indexes, which HISTORY_TAB_INDEX and the callers'
    // selected index rely on.
    notebook_->add_page(L"基本設定", page_margin, shell(&MainWindowView::build_basic_content));
    notebook_->add_page(L"制限ルール設定", page_margin, shell(&MainWindowView::build_rules_content));
    notebook_->add_page(L"祝日設定", page_margin, shell(&MainWindowView::build_holiday_content));
    notebook_->add_page(L"利用履歴", page_margin, shell(&MainWindowView::build_history_content));
    notebook_->add_page(L"バージョン情報", page_margin, shell(&MainWindowView::build_about_content));
    // The history is read again each time its tab is shown.
    notebook_->on_change = [this](std::size_t index) {
        // Each tab change clears the flag, whichever tab it leads to. On the first showing the
        // page's builder has read the history and set the flag, so the reading here is skipped; on
        // the next visit the flag is false and the history is read again.
        const bool just_built = std::exchange(history_just_built_, false);
        if (index == HISTORY_TAB_INDEX && !just_built) app_.history_tab().show_history();
    };
    // Only indexes 0 to 4 exist, so a 5 falls back to the first tab. The handler above is already
    // set, so a change reported by this selection is handled like a click.
    notebook_->select(selected_tab_index < notebook_->page_count() ? selected_tab_index : 0);
    build_save_bar(column);

    window_.set_client_size(MAIN_WINDOW_SIZE);
    // A window that keeps its size gets no WM_SIZE: the new content is laid out all the same
    // (once, when the build is done).
    window_.relayout();
}

// The page is one canvas: the sidebar at the left, the tab's content at the right.
void MainWindowView::build_tab_shell(ui::Canvas& canvas, Content content) {
    // Only column 1 has a weight: extra width goes to the content and the sidebar keeps its own.
    // The row's weight lets both reach the full height of the page.
    auto& grid = canvas.set_layout(std::make_unique<ui::Grid>());
    grid.set_column_weight(1, 1).set_row_weight(0, 1);
    grid.add(create_status_sidebar(canvas), {.row = 0, .column = 0, .margin = {0, 0, 8, 0},
                                             .horizontal = ui::Alignment::Start, .vertical = ui::Alignment::Fill});
    // The content gets its own grid, so its builder can number rows and columns from 0 without
    // regard to the sidebar. Controls and drawings still belong to the canvas; the grid only
    // places them.
    auto& inner = grid.add(std::make_unique<ui::Grid>(), {.row = 0, .column = 1, .horizontal = ui::Alignment::Fill,
                                                          .vertical = ui::Alignment::Fill});
    (this->*content)(canvas, inner);
}

// Called for each page, so every tab has its own copy. Nothing registers these labels for
// refreshing: a changed status, rule count or hint appears only after the next build.
ui::DrawnGroup& MainWindowView::create_status_sidebar(ui::Canvas& canvas) {
    auto& sidebar = canvas.draw<ui::DrawnGroup>(
        ui::DrawnGroupArgs{.caption = L"現在の状態", .inner_margin = ui::Insets::all(12), .width = 170});
    auto& stack = sidebar.set_layout(ui::vertical_box());
    // Meiryo UI has no shield sign: it comes from the emoji font that Windows has.
    stack.add(canvas.draw<ui::DrawnSign>(
                  ui::SignLabelArgs{.text = L"\U0001F6E1", .font = ui::FontSpec{L"Segoe UI Emoji", 26, false}}),
              {.margin = {0, 0, 0, 4}});
    stack.add(add_label(canvas, to_wide(snapshot_.status_word), label_style(10, true, ui::color("#2e7d32"))),
              {.margin = {0, 0, 0, 12}});
    // The line is left out entirely in the ordinary mode and the rule count moves up; no gap is
    // kept for it.
    if (app_.protected_mode()) {
        ui::LabelStyle mode = ui::theme().label;
        mode.foreground = ui::color("#2e7d32");
        stack.add(add_label(canvas, L"保護モード：有効", mode), {.margin = {0, 0, 0, 8}, .align = ui::Alignment::Start});
    }
    stack.add(add_label(canvas, L"有効ルール：" + std::to_wstring(snapshot_.enabled_rules) + L"件", ui::theme().label), left);
    stack.add(add_label(canvas, L"次の制限：" + to_wide(snapshot_.next_limit), ui::theme().label), left);
    // A group within a group: both are drawn on the same canvas, and the hint's place comes from
    // being added to the sidebar's stack.
    auto& hint = canvas.draw<ui::DrawnGroup>(ui::DrawnGroupArgs{.caption = L"ヒント", .inner_margin = ui::Insets::all(8)});
    stack.add(hint, {.margin = {0, 16, 0, 0}, .align = ui::Alignment::Fill});
    // The wrap width is chosen to fit the sidebar: even if its 170 includes the margins, 12 on
    // each side leave 146 and the hint group's 8 on each side leave 130. The text's 120 with the
    // note's padding of 3 on each side takes 126. Widening either margin means lowering the 120.
    hint.set_layout(ui::vertical_box()).add(add_label(canvas, to_wide(snapshot_.hint), small_note_style(), 120), left);
    return sidebar;
}

// Creates the card but does not place it: the caller must add it to its grid. Each card gets a
// vertical box as its layout, which card_stack() depends on.
ui::DrawnGroup& MainWindowView::create_card(ui::Canvas& canvas, const wchar_t* title, const wchar_t* description) {
    auto& card = canvas.draw<ui::DrawnGroup>(ui::DrawnGroupArgs{.caption = title, .inner_margin = ui::Insets::all(12)});
    auto& stack = card.set_layout(ui::vertical_box());
    // A null or empty description adds no label, so the first item added by the caller becomes the
    // top line.
    if (description && *description) stack.add(add_label(canvas, description, small_note_style()), left);
    return card;
}

// A card whose content a view of its own makes: a window that holds its controls.
ui::LabelledFrame& MainWindowView::create_card_window(ui::Canvas& canvas, const wchar_t* title) {
    // Added as a child window, where create_card() only draws: controls can have this frame as
    // their parent. card_stack() does not accept it, as it is no drawn group.
    auto& card = canvas.add<ui::LabelledFrame>(ui::LabelledFrameArgs{.caption = title,
                                                                     .inner_margin = ui::Insets::all(12)});
    card.set_layout(ui::vertical_box());
    return card;
}

// The room of the notice line at the top of each tab.
ui::DrawnSpace& MainWindowView::create_notice(ui::Canvas& canvas) {
    // An empty space without text. Each content builder puts it in row 0, which is why their cards
    // begin at row 1.
    return canvas.draw<ui::DrawnSpace>(ui::Insets{10, 6, 10, 6});
}

namespace {

// The content of a tab shell: two columns that share extra width equally, rows from the top.
ui::Grid& two_columns(ui::Grid& grid) {
    // Equal weights split the extra width evenly; rows get no weight here, so a builder that wants
    // one to grow sets it itself.
    grid.set_column_weight(0, 1).set_column_weight(1, 1);
    return grid;
}

// The cast is unchecked. It holds for groups from create_card(), whose layout is a vertical box; a
// group with no layout or with a grid must not be passed.
ui::Box& card_stack(ui::DrawnGroup& card) { return *static_cast<ui::Box*>(card.layout()); }

// The first control below a card's note has a 4 px gap above it.
const ui::BoxItemOptions first_control{.margin = {0, 4, 0, 0}, .align = ui::Alignment::Start};

// In the order left, top, right, bottom: the inner sides of 6 and 6 make a gap of 12 between the
// columns, while the outer sides of 0 keep the cards flush with the notice line. Stacked cards are
// 12 apart in the same way.
const ui::Insets left_card{0, 6, 6, 6};
const ui::Insets right_card{6, 6, 0, 6};

}  // namespace

// Two columns of cards: monitoring and action in row 1, test and holidays in row 2, and the
// password card alone at the left of row 3.
void MainWindowView::build_basic_content(ui::Canvas& canvas, ui::Grid& content) {
    auto& grid = two_columns(content);
    grid.add(create_notice(canvas), {.row = 0, .column = 0, .column_span = 2, .margin = {0, 0, 0, 8},
                                     .horizontal = ui::Alignment::Fill, .vertical = ui::Alignment::Fill});
    EditableSettings& settings = app_.settings();

    auto& monitoring = create_card(canvas, L"監視", L"保存後から反映されます。");
    grid.add(monitoring, {.row = 1, .column = 0, .margin = left_card, .horizontal = ui::Alignment::Fill,
                          .vertical = ui::Alignment::Fill});
    ui::CheckBoxArgs log_on;
    log_on.text = L"Windowsログイン時に監視を開始";
    // The box edits the setting in place, so the settings object must outlive the control.
    log_on.value = ui::Binding<bool>::to(settings.auto_start);
    if (app_.protected_mode()) {
        // The guard starts the monitor in each restricted session: nothing here to switch off.
        log_on.value = ui::Binding<bool>{[] { return true; }, [](const bool&) {}};
    }
    auto& log_on_box = canvas.add<ui::CheckBox>(log_on);
    card_stack(monitoring).add(log_on_box, first_control);
    if (app_.protected_mode()) {
        // In this mode the box always reads as ticked and its setter drops what it is given, so
        // the stored auto_start value stays untouched and is not overwritten by what is displayed.
        log_on_box.set_enabled(false);
        card_stack(monitoring).add(add_label(canvas, L"保護モードでは保護サービスが監視を起動します。", small_note_style()), left);
    }

    build_action_card(canvas, grid);

    auto& test = create_card(canvas, L"動作確認", L"テスト用のカウントダウンを開始します。");
    grid.add(test, {.row = 2, .column = 0, .margin = left_card, .horizontal = ui::Alignment::Fill,
                    .vertical = ui::Alignment::Fill});
    card_stack(test).add(add_button(canvas, L"テストカウントダウン開始", [this] { app_.test_countdown().start_test_countdown(); }), first_control);
    card_stack(test).add(add_label(canvas, L"※テストの中止にパスワードは不要です", small_note_style()), left);

    auto& holidays = create_card(canvas, L"祝日ファイル", L"祝日ファイルを更新して、最新の祝日に対応します。");
    grid.add(holidays, {.row = 2, .column = 1, .margin = right_card, .horizontal = ui::Alignment::Fill,
                        .vertical = ui::Alignment::Fill});
    card_stack(holidays).add(add_button(canvas, L"祝日ファイル更新", [this] { update_holidays(); }),
                             first_control);
    // The label starts from the summary's stored text and is then registered, so later refreshes
    // recolour it together with the one on the holiday tab. Without keep_status() it would stay as
    // built.
    const ColoredText& status = holidays_->status();
    ui::DrawnText& basic_status = add_label(canvas, to_wide(status.text), small_note_style(ui::color(status.color)));
    holidays_->keep_status(basic_status);
    card_stack(holidays).add(basic_status, left);

    auto& password = create_card(canvas, L"パスワード", L"設定変更や解除に使用するパスワードです。");
    grid.add(password, {.row = 3, .column = 0, .margin = left_card, .horizontal = ui::Alignment::Fill,
                        .vertical = ui::Alignment::Fill});
    card_stack(password).add(add_button(canvas, L"設定・変更", [this] { app_.password_change().show_password_change_dialog(); }),
                             first_control);
}

// "制限時の動作": the action and the countdown's seconds.
void MainWindowView::build_action_card(ui::Canvas& canvas, ui::Grid& grid) {
    EditableSettings& settings = app_.settings();
    auto& action = create_card(canvas, L"制限時の動作", L"制限時間になったときの動作を選択してください。");
    grid.add(action, {.row = 1, .column = 1, .margin = right_card, .horizontal = ui::Alignment::Fill,
                      .vertical = ui::Alignment::Fill});
    // Kept in a member because the buttons made through it go on working after this function has
    // returned.
    action_group_ = std::make_unique<ui::RadioGroup<std::string>>(ui::Binding<std::string>::to(settings.action_type));
    auto& choices = card_stack(action).add(ui::horizontal_box(), first_control);
    // The second string of each pair is what the setting stores, the first only what the user
    // reads, so captions can change freely but values cannot. The spelled-out type of the first
    // pair is also the type the braced pairs after it take.
    for (const auto& [caption, value] : {std::pair<const wchar_t*, const char*>{L"PCロック", "lock"},
                                        {L"スリープ", "sleep"},
                                        {L"シャットダウン", "shutdown"}}) {
        choices.add(action_group_->add(canvas, value, ui::RadioButtonArgs{.text = caption}), {.margin = {0, 0, 10, 0}});
    }
    auto& seconds_line = card_stack(action).add(ui::horizontal_box(), {.margin = {0, 8, 0, 0},
                                                                       .align = ui::Alignment::Start});
    seconds_line.add(add_label(canvas, L"カウントダウン終了まで", ui::theme().label), {});
    ui::EntryArgs seconds;
    seconds.width_chars = 6;
    // The setting is narrow text and the entry works with wide text; wide_binding() bridges the
    // two.
    seconds.value = wide_binding(settings.countdown_seconds);
    // Judges the whole text as it would become, not the single key pressed, and converts it first
    // because the check takes UTF-8.
    seconds.validator = [](const std::wstring& proposed) { return validate_countdown_input(to_utf8(proposed)); };
    seconds_line.add(canvas.add<ui::Entry>(seconds), {.margin = {6, 0, 6, 0}});
    seconds_line.add(add_label(canvas, L"秒", ui::theme().label), {});
}

void MainWindowView::build_rules_content(ui::Canvas& canvas, ui::Grid& rows) {
    // A single column, in which only row 2, the list, takes the height that is left; the notice
    // and the button bar keep theirs.
    rows.set_column_weight(0, 1).set_row_weight(2, 1);
    rows.add(create_notice(canvas), {.row = 0, .column = 0, .margin = {0, 0, 0, 8}, .horizontal = ui::Alignment::Fill,
                                     .vertical = ui::Alignment::Fill});

    auto& bar = canvas.draw<ui::DrawnGroup>(ui::DrawnGroupArgs{.caption = L"制限ルール", .inner_margin = ui::Insets::all(10)});
    rows.add(bar, {.row = 1, .column = 0, .margin = {0, 0, 0, 8}, .horizontal = ui::Alignment::Fill,
                   .vertical = ui::Alignment::Fill});
    // The note expands and so pushes the three buttons to the right end of the bar.
    auto& line = bar.set_layout(ui::horizontal_box());
    line.add(add_label(canvas, L"曜日と時間帯を組み合わせて、PC利用を制限します。", small_note_style()),
             {.expand = 1});
    // The sign is the direction in the list: -1 towards the top, +1 towards the bottom. The rule
    // to be moved is not passed, so choosing it is left to the rule list.
    line.add(add_button(canvas, L"上へ", [this] { app_.rule_list().move_rule(-1); }), {.margin = {6, 0, 0, 0}});
    line.add(add_button(canvas, L"下へ", [this] { app_.rule_list().move_rule(+1); }), {.margin = {6, 0, 0, 0}});
    line.add(add_button(canvas, L"+ ルールを追加", [this] { app_.rule_list().add_new_rule_action(); }), {.margin = {6, 0, 0, 0}});

    // A window of its own inside the canvas, so the rule view can keep its controls and their
    // layout apart from the rest of the page.
    auto& list = canvas.add<ui::Frame>();
    rows.add(list, {.row = 2, .column = 0, .horizontal = ui::Alignment::Fill, .vertical = ui::Alignment::Fill});
    rule_list_ = std::make_unique<RuleListView>(list, list.set_layout(ui::vertical_box()), app_.rule_list());
}

// The file card spans both columns in row 1; the result and the format description share row 2.
void MainWindowView::build_holiday_content(ui::Canvas& canvas, ui::Grid& content) {
    auto& grid = two_columns(content);
    grid.add(create_notice(canvas), {.row = 0, .column = 0, .column_span = 2, .margin = {0, 0, 0, 8},
                                     .horizontal = ui::Alignment::Fill, .vertical = ui::Alignment::Fill});

    auto& file = create_card(canvas, L"祝日ファイル", L"祝日判定に使用するCSVファイルを管理します。");
    grid.add(file, {.row = 1, .column = 0, .column_span = 2, .margin = {0, 6, 0, 6}, .horizontal = ui::Alignment::Fill,
                    .vertical = ui::Alignment::Fill});
    auto& line = card_stack(file).add(ui::horizontal_box(), {.margin = {0, 4, 0, 4}, .align = ui::Alignment::Fill});
    line.add(add_label(canvas, L"現在のファイル", ui::theme().label), {});
    ui::EntryArgs path;
    // Read-only for typing, yet still bound to the setting; the path is chosen with the browse
    // button beside it.
    path.read_only = true;
    path.value = wide_binding(app_.settings().holiday_file);
    if (app_.protected_mode()) {
        // The guard's file in the data folder, whatever the setting names.
        const std::wstring shown = app_.holiday_tab().holiday_path().wstring();
        // The path is copied into the getter, so it stays as it was when the page was made. The
        // setter drops its input, which leaves the stored holiday_file unchanged.
        path.value = ui::Binding<std::wstring>{[shown] { return shown; }, [](const std::wstring&) {}};
    }
    line.add(canvas.add<ui::Entry>(path), {.margin = {6, 0, 6, 0}, .expand = 1});
    line.add(add_button(canvas, L"参照", [this] { app_.holiday_tab().select_holiday_file(); }), {});
    line.add(add_button(canvas, L"フォルダを開く", [this] { app_.holiday_tab().open_holiday_folder(); }), {.margin = {6, 0, 0, 0}});
    line.add(add_button(canvas, L"祝日ファイル更新", [this] { update_holidays(); }), {.margin = {6, 0, 0, 0}});

    auto& result = create_card(canvas, L"読み込み結果");
    grid.add(result, {.row = 2, .column = 0, .margin = left_card, .horizontal = ui::Alignment::Fill,
                      .vertical = ui::Alignment::Fill});
    ui::DrawnText& count = add_label(canvas, to_wide(holidays_->count()), ui::theme().label);
    // The summary holds one count label and one years label; registering another would replace the
    // first, which would then no longer be refreshed.
    holidays_->keep_count(count);
    card_stack(result).add(count, left);
    ui::DrawnText& years = add_label(canvas, to_wide(holidays_->years()), ui::theme().label);
    holidays_->keep_years(years);
    card_stack(result).add(years, left);
    const ColoredText& status = holidays_->status();
    // Uses the theme's label style to match the two lines above it, unlike the small note on the
    // basic tab. Only the colour comes from the status.
    ui::LabelStyle status_style = ui::theme().label;
    status_style.foreground = ui::color(status.color);
    ui::DrawnText& holiday_status = add_label(canvas, to_wide(status.text), status_style);
    holidays_->keep_status(holiday_status);
    card_stack(result).add(holiday_status, left);

    auto& format = create_card(canvas, L"CSV形式と手動追加", L"内閣府の祝日CSV形式で読み込みます。独自の祝日も同じ形式で追記できます。");
    grid.add(format, {.row = 2, .column = 1, .margin = right_card, .horizontal = ui::Alignment::Fill,
                      .vertical = ui::Alignment::Fill});
    card_stack(format).add(add_label(canvas, L"例：2026/1/1,元日", ui::theme().label), left);
    card_stack(format).add(add_label(canvas, L"例：2026/1/12,成人の日", ui::theme().label), left);
    card_stack(format).add(add_label(canvas, L"独自に追加する場合は、1行に「日付,名称」を追加して保存してください。", small_note_style()),
                           {.margin = {0, 8, 0, 0}, .align = ui::Alignment::Start});
    card_stack(format).add(add_label(canvas, L"日付は 2026/5/7 または 2026-05-07 の形式に対応しています。", small_note_style()), left);
}

// The summary above, the list below it taking the height that is left.
void MainWindowView::build_history_content(ui::Canvas& canvas, ui::Grid& content) {
    // Rows 0 and 1 keep the height they need.
    auto& grid = two_columns(content);
    grid.set_row_weight(2, 1);
    // Without field names the numbers are row, column, row span and column span: {0, 0, 1, 2} is
    // the top row across both columns.
    grid.add(create_notice(canvas), {0, 0, 1, 2, {0, 0, 0, 8}, ui::Alignment::Fill, ui::Alignment::Fill});
    const ui::Insets spanning{0, 6, 0, 6};
    auto& summary = create_card_window(canvas, L"概要（過去7日間）");
    grid.add(summary, {1, 0, 1, 2, spanning, ui::Alignment::Fill, ui::Alignment::Fill});
    auto& list = create_card_window(canvas, L"履歴");
    grid.add(list, {2, 0, 1, 2, spanning, ui::Alignment::Fill, ui::Alignment::Fill});
    // The view is made before the history is read, so the reading has somewhere to be shown. The
    // flag set in between tells the tab handler in build() that this page is already up to date.
    history_ = std::make_unique<HistoryTabView>(app_.history_tab(), summary, list);
    history_just_built_ = true;
    app_.history_tab().show_history();
}

// All cards here span both columns and follow one another in rows 1 to 3.
void MainWindowView::build_about_content(ui::Canvas& canvas, ui::Grid& content) {
    auto& grid = two_columns(content);
    grid.add(create_notice(canvas), {.row = 0, .column = 0, .column_span = 2, .margin = {0, 0, 0, 8},
                                     .horizontal = ui::Alignment::Fill, .vertical = ui::Alignment::Fill});
    const ui::Insets spanning{0, 6, 0, 6};

    auto& about = create_card(canvas, L"Kairon",
                              L"Windows PC の利用時間を曜日や時間帯別に柔軟に制限・管理できる時間管理ソフトウェアです。");
    grid.add(about, {.row = 1, .column = 0, .column_span = 2, .margin = spanning, .horizontal = ui::Alignment::Fill,
                     .vertical = ui::Alignment::Fill});
    // The heading is set apart by size alone, 14 points and bold; its colour is left unset.
    card_stack(about).add(add_label(canvas, L"Version " + to_wide(APP_VERSION), label_style(14, true)), left);
    card_stack(about).add(add_label(canvas, L"指定した曜日・時間帯にPCロック、スリープ、シャットダウンを実行します。", ui::theme().label),
                          left);

    auto& support = create_card(canvas, L"サポート");
    grid.add(support, {.row = 2, .column = 0, .column_span = 2, .margin = spanning, .horizontal = ui::Alignment::Fill,
                       .vertical = ui::Alignment::Fill});
    ui::Button& survey = add_button(canvas, L"匿名アンケート", [this] { app_.open_survey(); });
    // A build without a survey form sends nobody to a page that does not exist.
    survey.set_enabled(app_.survey_available());
    card_stack(support).add(survey, {.margin = {0, 4, 0, 4}, .align = ui::Alignment::Start});

    auto& history = create_card(canvas, L"更新履歴");
    grid.add(history, {.row = 3, .column = 0, .column_span = 2, .margin = spanning, .horizontal = ui::Alignment::Fill,
                       .vertical = ui::Alignment::Fill});
    // Newest entry first, each string becoming one line of the card. The list is separate from
    // APP_VERSION above, so a release has to change both.
    for (const wchar_t* entry : {L"2026/05/12 ver 1.4 UI変更、表示の変更、軽微な動作改善",
                                 L"2026/03/16 ver 1.3.0 アンケートフォームのリンク追加",
                                 L"2026/02/11 ver 1.2.0 インストール機能の追加",
                                 L"2026/01/14 ver 1.1.0 設定ファイルの保存先を変更",
                                 L"2025/12/03 ver 1.0.0 初版リリース"}) {
        card_stack(history).add(add_label(canvas, entry, ui::theme().label), left);
    }
}

// Called after the tabs have been added, which puts the bar below them. It has no expand factor,
// while the tabs have 1, so the bar keeps its height and the tabs take the rest. Lying outside the
// pages, it stays visible whichever tab is in front.
void MainWindowView::build_save_bar(ui::Box& column) {
    auto& bar = window_.add<ui::Canvas>();
    column.add(bar, {.margin = {10, 8, 10, 8}, .align = ui::Alignment::Fill});
    save_bar_ = std::make_unique<SaveBarView>(bar, app_.changes(), [this] { app_.save_settings_and_clear_flag(); });
}

}  // namespace kairon
