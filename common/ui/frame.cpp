/*
 * Draws and lays out two containers that are controls themselves: a plain one, and a group box
 * with an etched edge and a caption. A size change or a call of place() lays the content out
 * again; messages not dealt with here go to route_message() and then to default_handling(). The
 * group box depends on decoration(): natural_size() adds it around the content and content_area()
 * takes it off again, so both must work from the same caption, font and DPI.
 */
#include "ui/frame.h"

#include <algorithm>

#include "ui/dpi.h"
#include "ui/gdi_handles.h"

namespace kairon::ui {
namespace {
constexpr wchar_t FRAME_CLASS[] = L"KaironUiFrame";
constexpr wchar_t LABELLED_FRAME_CLASS[] = L"KaironUiLabelledFrame";
constexpr int BORDER = 2;
constexpr int CAPTION_INDENT = 8;
constexpr int CAPTION_SPACE = 3;
}  // namespace

bool Frame::create(Container& parent, const FrameArgs& args) { return create_frame(parent, FRAME_CLASS, args); }

bool Frame::create_frame(Container& parent, const wchar_t* class_name, const FrameArgs& args) {
    set_parent_container(&parent);
    set_inner_margin(args.inner_margin);
    set_background(args.background);
    // WS_CLIPCHILDREN keeps the frame's painting off its children, and WS_EX_CONTROLPARENT lets
    // Tab navigation reach them.
    return create_own_control(parent, class_name, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, font());
}

Size Frame::natural_size(int dpi) { return measure_content(dpi); }

void Frame::place(const Rect& bounds, int dpi) {
    Control::place(bounds, dpi);
    // WM_SIZE does not come when the size stays, yet the content may have changed.
    relayout();
}

LRESULT Frame::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SIZE) {
        relayout();
        return 0;
    }
    if (message == WM_LBUTTONDOWN && on_click) {
        on_click();
        return 0;
    }
    LRESULT result = 0;
    if (route_message(message, wparam, lparam, result)) return result;
    return default_handling(message, wparam, lparam);
}

bool LabelledFrame::create(Container& parent, const LabelledFrameArgs& args) {
    // Stored before the window exists, so that a layout during its creation already leaves room
    // for this caption.
    caption_ = args.caption;
    FrameArgs frame_args{.background = args.background, .inner_margin = args.inner_margin};
    if (!create_frame(parent, LABELLED_FRAME_CLASS, frame_args)) return false;
    // The frame draws the caption itself; as its window text it serves screen readers.
    ::SetWindowTextW(hwnd(), caption_.c_str());
    set_font(args.font);
    return true;
}

void LabelledFrame::set_caption(const std::wstring& caption) {
    caption_ = caption;
    if (hwnd()) {
        ::SetWindowTextW(hwnd(), caption_.c_str());
        ::InvalidateRect(hwnd(), nullptr, TRUE);
    }
    request_layout();
}

// At 96 DPI the sides and the bottom take 2 + 3 = 5 pixels; a caption 16 high makes the top 16 + 3
// = 19. An empty caption is measured as a space and so still takes a line.
Insets group_box_decoration(const std::wstring& caption, HFONT font, int dpi) {
    const int border = scale(BORDER, dpi) + scale(CAPTION_SPACE, dpi);
    const int caption_height = measure_text(font, caption.empty() ? L" " : caption).height;
    return {border, caption_height + scale(CAPTION_SPACE, dpi), border, border};
}

int group_box_caption_width(const std::wstring& caption, HFONT font, int dpi) {
    return measure_text(font, caption).width + scale(CAPTION_INDENT * 2, dpi);
}

void paint_group_box(HDC dc, const Rect& bounds, const std::wstring& caption, HFONT font, Color background, int dpi) {
    const Size caption_size = measure_text(font, caption.empty() ? L" " : caption);
    // The top edge runs through the middle of the caption: 8 below the top of the bounds when the
    // caption is 16 high.
    RECT border{bounds.x, bounds.y + caption_size.height / 2, bounds.right(), bounds.bottom()};
    ::DrawEdge(dc, &border, EDGE_ETCHED, BF_RECT);
    if (caption.empty()) return;
    // The opaque text background covers the edge behind the caption. Only the font is put back
    // afterwards; the colours and the mode stay set in the DC.
    selected_object selection(dc, font);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkColor(dc, background.colorref());
    ::SetBkMode(dc, OPAQUE);
    const int indent = bounds.x + scale(CAPTION_INDENT, dpi);
    RECT text{indent, bounds.y, indent + caption_size.width + scale(4, dpi), bounds.y + caption_size.height};
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
}

Insets LabelledFrame::decoration(int dpi) const { return group_box_decoration(caption_, current_font(dpi), dpi); }

Size LabelledFrame::natural_size(int dpi) {
    Size content = measure_content(dpi);
    Insets around = decoration(dpi);
    // At 96 DPI, content 40 wide needs 40 + 10 = 50, but a caption 60 wide needs 60 + 16 = 76, so
    // 76 wins.
    return {std::max(content.width + around.horizontal(), group_box_caption_width(caption_, current_font(dpi), dpi)),
            content.height + around.vertical()};
}

Rect LabelledFrame::content_area() const {
    return deflate(Container::content_area(), decoration(dpi()));
}

void LabelledFrame::paint(HDC dc) {
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const int current_dpi = dpi();
    paint_group_box(dc, {0, 0, client.right, client.bottom}, caption_, current_font(current_dpi), background(), current_dpi);
}

LRESULT LabelledFrame::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // BeginPaint has the background erased; a print into another DC has not.
    const auto paint_all = [&](HDC dc) {
        if (message == WM_PRINTCLIENT) paint_background(dc);
        paint(dc);
    };
    if (paint_message(hwnd(), message, wparam, paint_all)) return 0;
    // The edge moves with the window's size, so the old one must be erased too; Frame then lays
    // out the content.
    if (message == WM_SIZE) ::InvalidateRect(hwnd(), nullptr, TRUE);
    return Frame::handle_message(message, wparam, lparam);
}

}  // namespace kairon::ui
