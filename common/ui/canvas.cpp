/*
 * Draws texts, group boxes and signs as plain items on one window instead of giving each a window
 * of its own. A layout pass measures the items and places them, which stores their bounds and
 * invalidates what changed; painting later draws those that meet the dirty area. While a group
 * places its content, its clip lies on the canvas's stack, and the items placed then keep a copy
 * for painting.
 */
#include "ui/canvas.h"

#include <algorithm>

#include "ui/dpi.h"
#include "ui/font.h"
#include "ui/gdi_handles.h"

namespace kairon::ui {
namespace {

constexpr wchar_t CANVAS_CLASS[] = L"KaironUiCanvas";

RECT to_win_rect(const Rect& rect) { return {rect.x, rect.y, rect.right(), rect.bottom()}; }

}  // namespace

void DrawnItem::place(const Rect& bounds, int) {
    // The clip is taken before the early return: the group around an item may have changed its
    // size while the item itself stayed where it was.
    clip_ = canvas_.group_clip();
    if (bounds == bounds_) return;
    // Both places are invalidated, the old one so that the item disappears there and the new one
    // so that it is drawn.
    canvas_.invalidate(bounds_);
    bounds_ = bounds;
    canvas_.invalidate(bounds_);
}

void DrawnItem::paint_clipped(HDC dc, int dpi) {
    if (!clip_) return paint(dc, dpi);
    // The clip is narrowed for this item only; without saving and restoring the state, the items
    // drawn after it would be cut as well.
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, clip_->x, clip_->y, clip_->right(), clip_->bottom());
    paint(dc, dpi);
    ::RestoreDC(dc, saved);
}

DrawnText::DrawnText(Canvas& canvas, DrawnTextArgs args) : DrawnItem(canvas), args_(std::move(args)) {}

void DrawnText::set_text(const std::wstring& text) {
    // The same text again costs neither a repaint nor a new layout.
    if (text == args_.text) return;
    args_.text = text;
    canvas_.invalidate(bounds_);
    canvas_.texts_changed();
    canvas_.layout_changed();
}

void DrawnText::set_foreground(std::optional<Color> color) {
    args_.style.foreground = color;
    // A colour does not change the size, so a repaint is enough and no layout is asked for.
    canvas_.invalidate(bounds_);
}

Size DrawnText::measure(int dpi) {
    // A wrap width of 0 passes on 0, which leaves the text unwrapped; paint follows the same rule,
    // so that the measured size fits what is drawn.
    const Size text = measure_text(font_for(args_.style.font, dpi), args_.text,
                                   args_.wrap_width > 0 ? scale(args_.wrap_width, dpi) : 0);
    const Insets padding = scale(args_.style.padding, dpi);
    return {text.width + padding.horizontal(), text.height + padding.vertical()};
}

// As a static text draws itself: its background on the box less the padding, the text at the
// top left, broken at words only when it has a wrap width.
void DrawnText::paint(HDC dc, int dpi) {
    RECT box = to_win_rect(deflate(bounds_, scale(args_.style.padding, dpi)));
    if (args_.style.background) ::FillRect(dc, &box, brush_for(*args_.style.background));
    const selected_object font(dc, font_for(args_.style.font, dpi));
    ::SetTextColor(dc, args_.style.foreground ? args_.style.foreground->colorref() : ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkMode(dc, TRANSPARENT);
    // Without DT_NOPREFIX an ampersand in the text would be taken as the mark of an underlined
    // letter.
    UINT format = DT_LEFT | DT_EXPANDTABS | DT_NOPREFIX;
    if (args_.wrap_width > 0) format |= DT_WORDBREAK;
    ::DrawTextW(dc, args_.text.c_str(), static_cast<int>(args_.text.size()), &box, format);
}

DrawnGroup::DrawnGroup(Canvas& canvas, DrawnGroupArgs args) : DrawnItem(canvas), args_(std::move(args)) {}

Insets DrawnGroup::decoration(int dpi) const {
    return group_box_decoration(args_.caption, font_for(args_.font, dpi), dpi);
}

Size DrawnGroup::measure(int dpi) {
    const Size content = layout_ ? layout_->measure(dpi) : Size{};
    const Insets margin = scale(args_.inner_margin, dpi);
    const Insets around = decoration(dpi);
    const int caption_width = group_box_caption_width(args_.caption, font_for(args_.font, dpi), dpi);
    // A fixed width wins over everything. Otherwise content of 100 with margins of 20 and a
    // decoration of 4 in all gives 124, but a caption that needs 150 widens the box to 150.
    const int width = args_.width > 0 ? scale(args_.width, dpi)
                                      : std::max(content.width + margin.horizontal() + around.horizontal(), caption_width);
    return {width, content.height + margin.vertical() + around.vertical()};
}

void DrawnGroup::place(const Rect& bounds, int dpi) {
    // The group places itself before its clip is entered, so its own frame is cut only by the
    // groups around it.
    DrawnItem::place(bounds, dpi);
    if (!layout_) return;
    canvas_.enter_group(bounds);
    // Takes off the same decoration and margin that measure added, so the content gets back the
    // room it asked for.
    layout_->place(deflate(deflate(bounds, decoration(dpi)), scale(args_.inner_margin, dpi)), dpi);
    canvas_.leave_group();
}

void DrawnGroup::paint(HDC dc, int dpi) {
    paint_group_box(dc, bounds_, args_.caption, font_for(args_.font, dpi), canvas_.background(), dpi);
}

Size DrawnSign::measure(int dpi) {
    // One measurement is kept together with its DPI, and the sign is measured again only when the
    // DPI differs.
    if (!measured_ || measured_->first != dpi) measured_.emplace(dpi, measure_sign(font_for(args_.font, dpi), args_.text));
    return measured_->second;
}

void DrawnSign::paint(HDC dc, int dpi) { draw_sign(dc, bounds_, args_.text, font_for(args_.font, dpi), args_.foreground); }

Size DrawnSpace::measure(int dpi) {
    const Insets room = scale(room_, dpi);
    return {room.horizontal(), room.vertical()};
}

bool Canvas::create(Container& parent, const FrameArgs& args) { return create_frame(parent, CANVAS_CLASS, args); }

void Canvas::invalidate(const Rect& rect) {
    // Items may change before the window exists; there is nothing to redraw then, nor for an empty
    // rectangle.
    if (!hwnd() || rect.width <= 0 || rect.height <= 0) return;
    const RECT area = to_win_rect(rect);
    ::InvalidateRect(hwnd(), &area, TRUE);
}

// Makes the window's own text the texts of its items, one to a line, so that asking the window for
// its text finds them. Empty ones are left out: "A", "" and "B" give two lines.
void Canvas::texts_changed() {
    if (!hwnd()) return;
    std::wstring all;
    for (const auto& item : drawn_) {
        const std::wstring* text = item->text();
        if (!text || text->empty()) continue;
        if (!all.empty()) all += L'\n';
        all += *text;
    }
    ::SetWindowTextW(hwnd(), all.c_str());
}

void Canvas::layout_changed() { request_layout(); }

void Canvas::enter_group(const Rect& bounds) {
    Rect clip = bounds;
    // A nested group is cut to the one around it: an outer span of 10 to 110 and an inner one of
    // 50 to 200 leave 50 to 110, a width of 60. Groups that do not meet give a width or height of
    // 0, never a negative one.
    if (!clips_.empty()) {
        const Rect& outer = clips_.back();
        const int left = std::max(clip.x, outer.x);
        const int top = std::max(clip.y, outer.y);
        clip = {left, top, std::max(0, std::min(clip.right(), outer.right()) - left),
                std::max(0, std::min(clip.bottom(), outer.bottom()) - top)};
    }
    // An empty clip is pushed too, so that each entry has its match when the group is left.
    clips_.push_back(clip);
}

std::optional<Rect> Canvas::group_clip() const {
    if (clips_.empty()) return std::nullopt;
    return clips_.back();
}

void Canvas::paint(HDC dc, const RECT& dirty) {
    const int dpi = this->dpi();
    // The order of the list is the order of drawing, so a later item covers an earlier one where
    // they overlap.
    for (const auto& item : drawn_) {
        const RECT area = to_win_rect(item->bounds());
        RECT common{};
        if (::IntersectRect(&common, &area, &dirty)) item->paint_clipped(dc, dpi);
    }
}

LRESULT Canvas::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        const window_paint painting(hwnd());
        paint(painting.dc(), painting.area());
        return 0;
    }
    if (message == WM_PRINTCLIENT) {
        const HDC dc = reinterpret_cast<HDC>(wparam);
        // Printing into a foreign device context has to lay down the background itself before the
        // items are drawn.
        paint_background(dc);
        // A control that asks for its parent's background clips the print to its own place:
        // only what lies under it is drawn.
        RECT area{};
        const int clipped = ::GetClipBox(dc, &area);
        // If the clip box cannot be had or is empty, the whole client area is drawn.
        if (clipped == ERROR || clipped == NULLREGION) ::GetClientRect(hwnd(), &area);
        paint(dc, area);
        return 0;
    }
    return Frame::handle_message(message, wparam, lparam);
}

}  // namespace kairon::ui
