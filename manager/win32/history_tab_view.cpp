/*
 * Builds the history tab's controls once and refills them from the tab's content on each refresh.
 * The constructor binds the view to the tab's screen slot, then creates the summary labels and the
 * virtual list with its buttons. A refresh writes the label texts and gives the list its row
 * count; the list asks for rows through two callbacks, one creating a line control for a slot, the
 * other filling that slot with the event at an index. Button clicks go straight to the tab, which
 * can come back here for an export path.
 */
#include "history_tab_view.h"

#include <algorithm>

#include "os/win32/win32_util.h"
#include "ui/button.h"
#include "ui/dpi.h"
#include "ui/file_dialog.h"
#include "ui/gdi_handles.h"
#include "ui/layout.h"
#include "ui/window.h"

namespace kairon {
namespace {
// The status texts' error colour.
constexpr const char* HISTORY_ERROR_COLOR = "#c62828";
// The per-user history's five counts leave the sixth place (the second column's foot) to the time
// of the newest line.
constexpr std::size_t PER_USER_NEWEST_SLOT = 5;
}  // namespace

// One row of the list, drawn: a date header in bold, or an event's time and text in the colour
// of its kind. Its window text is what it shows, as a screen reader and the tests read it.
class HistoryLineView : public ui::Control {
public:
    bool create(ui::Container& parent) {
        return create_own_control(parent, L"KaironHistoryLine", 0, 0, ui::theme().label.font);
    }

    // A slot is filled again and again as the list scrolls, so an unchanged row returns early
    // without a new window text or repaint. `shown_` is tested first because a fresh control's
    // empty `row_` could equal the row passed in and would then never be drawn.
    void show(const HistoryRow& row) {
        if (shown_ && row.is_header == row_.is_header && row.style == row_.style && row.time == row_.time &&
            row.text == row_.text) {
            return;
        }
        row_ = row;
        shown_ = true;
        const std::wstring text = row.is_header ? to_wide(row.text) : to_wide(row.time + " " + row.text);
        ::SetWindowTextW(hwnd(), text.c_str());
        ::InvalidateRect(hwnd(), nullptr, FALSE);
    }

protected:
    // The width is left at 0 because the row's box stretches the line across the list. The height
    // is one text line plus 4 units scaled to the DPI, the same for headers and events, although
    // headers are drawn in bold.
    ui::Size natural_size(int dpi) override {
        const ui::Size line = text_extent(L"0", dpi);
        return {0, line.height + ui::scale(4, dpi)};
    }

    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (ui::paint_message(hwnd(), message, wparam, [this](HDC dc) { paint(dc); })) return 0;
        // Reports the background as erased: `paint` fills the whole client area itself, and a
        // separate erase before it would flicker.
        if (message == WM_ERASEBKGND) return 1;
        return default_handling(message, wparam, lparam);
    }

private:
    static COLORREF color_of(HistoryLineStyle style) {
        switch (style) {
            case HistoryLineStyle::error: return ui::color(HISTORY_ERROR_COLOR).colorref();
            case HistoryLineStyle::warning: return ui::color("#b36b00").colorref();
            case HistoryLineStyle::normal: break;
        }
        return ::GetSysColor(COLOR_WINDOWTEXT);
    }

    void paint(HDC dc) {
        RECT client{};
        ::GetClientRect(hwnd(), &client);
        // Text is drawn transparently over this fill, so the fill must come first and cover
        // whatever the slot showed before.
        const ui::Color back = parent() ? parent()->background() : ui::system_color(COLOR_BTNFACE);
        ::FillRect(dc, &client, ui::brush_for(back));
        if (!shown_) return;
        const int dpi = this->dpi();
        ::SetBkMode(dc, TRANSPARENT);
        RECT area = client;
        area.left += ui::scale(4, dpi);
        if (row_.is_header) {
            ui::FontSpec bold = font();
            bold.bold = true;
            const ui::selected_object selected(dc, ui::font_for(bold, dpi));
            ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
            draw(dc, row_.text, area);
            return;
        }
        const ui::selected_object selected(dc, current_font(dpi));
        ::SetTextColor(dc, color_of(row_.style));
        // The time gets a column six characters wide, cut off at the control's right edge, and the
        // text starts 8 scaled units after it. The texts of successive events therefore line up
        // whatever their times are.
        RECT time = area;
        time.right = std::min(area.right, area.left + characters_width(6, dpi));
        draw(dc, row_.time, time);
        area.left = time.right + ui::scale(8, dpi);
        draw(dc, row_.text, area);
    }

    static void draw(HDC dc, const std::string& text, RECT& area) {
        const std::wstring wide = to_wide(text);
        ::DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &area,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }

    HistoryRow row_;
    bool shown_ = false;
};

namespace {

const ui::BoxItemOptions history_left{{}, ui::Alignment::Start, 0};

// The cast is unchecked: both cards must arrive with a `ui::Box` as their layout.
ui::Box& stack_of(ui::LabelledFrame& card) { return *static_cast<ui::Box*>(card.layout()); }

ui::Label& add_history_label(ui::Container& parent, const std::wstring& text = L"") {
    ui::LabelArgs args;
    args.text = text;
    return parent.add<ui::Label>(args);
}

}  // namespace

// `binding_` is initialised before the body creates any control, and `refresh_history` uses the
// labels and the list without null checks, so no refresh may arrive until both build calls are
// done. As the last member declared, the binding is also the first one destroyed.
HistoryTabView::HistoryTabView(HistoryTab& tab, ui::LabelledFrame& summary_card, ui::LabelledFrame& list_card)
    : tab_(tab), binding_(tab.screen(), *this) {
    build_summary(summary_card);
    build_list(list_card);
}

// The warning of a history that cannot be written above all; then two columns: the counts of
// what happened, then those of what should not have, with the time of the newest line under them.
// A guard's history has two counts more: the forced ends at the foot of the second column, the
// changes of the clock at the foot of the first.
void HistoryTabView::build_summary(ui::LabelledFrame& card) {
    warning_ = &add_history_label(card);
    warning_->set_foreground(ui::color(HISTORY_ERROR_COLOR));
    stack_of(card).add(*warning_, history_left);
    auto& grid = stack_of(card).add(std::make_unique<ui::Grid>(), {{0, 4, 0, 0}, ui::Alignment::Fill, 0});
    grid.set_column_weight(0, 1).set_column_weight(1, 1);
    // Slots 0 to 2 fill the first column, 3 to 5 the second, and slot 6 goes to row 3 of the
    // first. Slot 4, for example, lands in row 1, column 1. `refresh_history` relies on this
    // placing when it chooses a slot for the newest time.
    for (std::size_t line = 0; line < summary_.size(); ++line) {
        summary_[line] = &add_history_label(card);
        const int row = static_cast<int>(line < 3 ? line : line < 6 ? line - 3 : 3);
        const int column = line < 3 || line == 6 ? 0 : 1;
        grid.add(*summary_[line], {row, column, 1, 1, {}, ui::Alignment::Start, ui::Alignment::Center});
    }
    // Under the counts of the second column; in a guard's history the time of the newest line goes
    // one row down.
    newest_ = &add_history_label(card);
    grid.add(*newest_, {3, 1, 1, 1, {}, ui::Alignment::Start, ui::Alignment::Center});
}

void HistoryTabView::build_list(ui::LabelledFrame& card) {
    ui::VirtualRowsArgs args;
    // Keeps a pointer to the line control under its slot number for `show_row`. Slots need not be
    // created in order: a gap stays null until its own turn comes. The row's frame holds the
    // control; `lines_` only refers to it.
    args.make_row = [this](ui::Frame& row, std::size_t slot) {
        if (lines_.size() <= slot) lines_.resize(slot + 1, nullptr);
        lines_[slot] = &row.add<HistoryLineView>();
        row.set_layout(ui::horizontal_box()).add(*lines_[slot], {{}, ui::Alignment::Fill, 1});
    };
    args.show_item = [this](ui::Frame&, std::size_t slot, std::size_t index) { show_row(slot, index); };
    rows_ = &card.add<ui::VirtualRows>(args);
    stack_of(card).add(*rows_, {{0, 4, 0, 0}, ui::Alignment::Fill, 1});

    unreadable_ = &add_history_label(card);
    unreadable_->set_foreground(ui::color(HISTORY_ERROR_COLOR));
    stack_of(card).add(*unreadable_, history_left);

    auto& line = stack_of(card).add(ui::horizontal_box(), {{0, 4, 0, 0}, ui::Alignment::Fill, 0});
    since_ = &add_history_label(card);
    line.add(*since_, {{}, ui::Alignment::Center, 1});
    ui::ButtonArgs export_button;
    export_button.text = L"CSVに書き出す";
    export_button.on_click = [this] { tab_.export_history(); };
    line.add(card.add<ui::Button>(export_button), {{6, 0, 0, 0}, ui::Alignment::Center, 0});
    ui::ButtonArgs clear_button;
    clear_button.text = L"履歴を消去";
    clear_button.on_click = [this] { tab_.clear_history(); };
    auto& clear = card.add<ui::Button>(clear_button);
    line.add(clear, {{6, 0, 0, 0}, ui::Alignment::Center, 0});
    // Asked once, while the card is built: a later change of the permission does not reach this
    // button until the view is built anew.
    if (!tab_.may_clear()) {
        clear.set_enabled(false);
        stack_of(card).add(add_history_label(card, to_wide(HISTORY_CLEAR_NEEDS_TICKET_TEXT)), {{0, 2, 0, 0}, ui::Alignment::End, 0});
    }
}

// Gives the chosen path in UTF-8, or nothing when the dialog yields no file. The dialog is owned
// by the top-level window around the list.
std::optional<std::string> HistoryTabView::ask_history_export_file(const std::string& suggested_name) {
    ui::SaveFileArgs args;
    args.owner = rows_ ? ::GetAncestor(rows_->hwnd(), GA_ROOT) : nullptr;
    args.title = L"利用履歴の書き出し";
    args.file_name = to_wide(suggested_name);
    args.filters = {{L"CSVファイル", L"*.csv"}};
    args.default_extension = L"csv";
    const std::optional<std::wstring> chosen = ui::ask_save_file(args);
    if (!chosen) return std::nullopt;
    return to_utf8(*chosen);
}

void HistoryTabView::refresh_history() {
    const HistoryTabContent& content = tab_.content();
    // The texts change together: the window is laid out once, afterwards.
    std::optional<ui::Window::LayoutBatch> batch;
    if (ui::Window* window = ui::window_from_hwnd(::GetAncestor(rows_->hwnd(), GA_ROOT))) batch.emplace(*window);
    warning_->set_text(to_wide(content.warning.value_or("")));
    warning_->set_visible(content.warning.has_value());
    std::vector<HistorySummaryLine> lines = content.summary;
    // With five counts, 5 < 6 holds: the list is cut or padded to five and the newest time becomes
    // the sixth entry, at row 2 of the second column, while `newest_` stays empty. With seven
    // counts all the slots are taken and the time goes to `newest_` in row 3. Padding keeps the
    // time in its place even when the summary has fewer lines or none.
    const bool newest_in_grid = lines.size() < summary_.size() - 1;  // the per-user history
    if (newest_in_grid) lines.resize(PER_USER_NEWEST_SLOT);
    if (newest_in_grid) lines.push_back({content.newest.value_or(""), false});
    newest_->set_text(newest_in_grid ? L"" : to_wide(content.newest.value_or("")));
    for (std::size_t line = 0; line < summary_.size(); ++line) {
        const bool present = line < lines.size();
        const bool error = present && lines[line].error;
        // Set on every refresh, also when there is no error, because the labels are reused and one
        // that was red before must return to its default colour.
        summary_[line]->set_foreground(error ? std::optional<ui::Color>(ui::color(HISTORY_ERROR_COLOR)) : std::nullopt);
        summary_[line]->set_text(present ? to_wide(lines[line].text) : L"");
    }
    unreadable_->set_text(to_wide(content.unreadable.value_or("")));
    unreadable_->set_visible(content.unreadable.has_value());
    since_->set_text(to_wide(content.since.value_or("")));
    rows_->scroll_to(0);
    rows_->set_count(content.rows.size());
}

// Reads the tab's current content instead of a copy, so a row scrolled into view later shows what
// was read last. An index past the end or a slot without a control is ignored.
void HistoryTabView::show_row(std::size_t slot, std::size_t index) {
    const std::vector<HistoryRow>& rows = tab_.content().rows;
    if (slot >= lines_.size() || !lines_[slot] || index >= rows.size()) return;
    lines_[slot]->show(rows[index]);
}

}  // namespace kairon
