/*
 * Runs a system tab control whose tabs and pages_ entries share the same index. A change of tab,
 * by select() or by a click, ends in show_selected(), which builds the page's canvas if it has
 * none, shows it, hides the others and lays it out. natural_size() and relayout() use
 * TCM_ADJUSTRECT in opposite directions, from the page area to the whole control and back.
 */
#include "ui/tabs.h"

#include <algorithm>
#include <utility>

#include "ui/dpi.h"
#include "ui/window.h"

namespace kairon::ui {

bool Tabs::create(Container& parent, const TabsArgs& args) {
    set_parent_container(&parent);
    if (!create_system_control(parent, WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                               args.style.font)) {
        return false;
    }
    // The message takes one width and one height, so the left and top insets stand for both sides.
    // With no padding set, the control keeps its own.
    if (args.style.padding.horizontal() > 0 || args.style.padding.vertical() > 0) {
        int current_dpi = dpi();
        ::SendMessageW(hwnd(), TCM_SETPADDING, 0,
                       MAKELPARAM(scale(args.style.padding.left, current_dpi), scale(args.style.padding.top, current_dpi)));
    }
    return true;
}

Canvas& Tabs::add_page(const std::wstring& caption, const Insets& inner_margin) {
    Canvas& canvas = add<Canvas>(FrameArgs{.inner_margin = inner_margin});
    pages_.push_back(Page{inner_margin, &canvas});
    insert_item(caption);
    return canvas;
}

void Tabs::add_page(const std::wstring& caption, const Insets& inner_margin, std::function<void(Canvas&)> fill) {
    // The first page is still built before this returns, because insert_item() shows the selected
    // page.
    pages_.push_back(Page{inner_margin, nullptr, std::move(fill)});
    insert_item(caption);
}

void Tabs::insert_item(const std::wstring& caption) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    std::wstring text = caption;
    item.pszText = text.data();
    // Relies on the caller having pushed the page already: the third page gives index 2.
    const auto index = static_cast<int>(pages_.size() - 1);
    ::SendMessageW(hwnd(), TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    show_selected();
}

std::size_t Tabs::selected() const {
    auto index = ::SendMessageW(hwnd(), TCM_GETCURSEL, 0, 0);
    // No selection (-1) also reads as 0, so a caller must still compare the result with the number
    // of pages.
    return index < 0 ? 0 : static_cast<std::size_t>(index);
}

void Tabs::select(std::size_t index) {
    if (index >= pages_.size()) return;
    ::SendMessageW(hwnd(), TCM_SETCURSEL, index, 0);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page is switched here, and on_change is not
    // called.
    show_selected();
}

// The page's window and its controls come at once: the window lays itself out and paints once,
// afterwards. A control that cannot be made leaves the page as far as it was filled; a page
// whose own window cannot be made is tried again when it is next shown.
void Tabs::make_page(Page& page) {
    const auto make = [&] {
        // If add() throws, canvas stays null and fill is kept, which is what allows the next try.
        page.canvas = &add<Canvas>(FrameArgs{.inner_margin = page.inner_margin});
        // Emptied before the call, so a fill that throws is not run a second time.
        if (const auto fill = std::exchange(page.fill, nullptr)) fill(*page.canvas);
    };
    // build_controls() catches ControlNotCreated itself; without a Window at the root it is caught
    // below.
    if (Window* window = window_from_hwnd(::GetAncestor(hwnd(), GA_ROOT))) {
        build_controls(*window, make);
    } else {
        try {
            make();
        } catch (const ControlNotCreated&) {
        }
    }
}

void Tabs::show_selected() {
    const std::size_t current = selected();
    if (current < pages_.size() && !pages_[current].canvas) make_page(pages_[current]);
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i].canvas && pages_[i].canvas->hwnd()) {
            ::ShowWindow(pages_[i].canvas->hwnd(), i == current ? SW_SHOWNA : SW_HIDE);
        }
    }
    // The page in front is also the first of the pages, as the tab stops are ordered.
    if (current < pages_.size() && pages_[current].canvas && pages_[current].canvas->hwnd()) {
        ::SetWindowPos(pages_[current].canvas->hwnd(), HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
    // Must follow the showing: relayout() places only visible canvases.
    relayout();
}

Size Tabs::natural_size(int dpi) {
    Size largest;
    for (const Page& page : pages_) {
        // Pages not built yet count for nothing, so the size can grow as they are shown.
        if (!page.canvas) continue;
        Size size = page.canvas->measure(dpi);
        largest = {std::max(largest.width, size.width), std::max(largest.height, size.height)};
    }
    // The enlarged rectangle may start below zero: a page of 300 x 200 that becomes (-4, -24, 304,
    // 204) needs 308 x 228.
    RECT rect{0, 0, largest.width, largest.height};
    ::SendMessageW(hwnd(), TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void Tabs::place(const Rect& bounds, int dpi) {
    // The window takes its new size first, since relayout() reads the client area.
    Control::place(bounds, dpi);
    relayout();
}

void Tabs::relayout() {
    if (!hwnd()) return;
    RECT display{};
    ::GetClientRect(hwnd(), &display);
    ::SendMessageW(hwnd(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    Rect area{display.left, display.top, std::max(0L, display.right - display.left),
              std::max(0L, display.bottom - display.top)};
    int current_dpi = dpi();
    for (const Page& page : pages_) {
        if (page.canvas && page.canvas->is_visible()) page.canvas->place(area, current_dpi);
    }
}

LRESULT Tabs::on_notify(const NMHDR& header) {
    if (header.code == TCN_SELCHANGE) {
        // The page is built and in front before on_change hears of it.
        show_selected();
        if (on_change) on_change(selected());
    }
    return 0;
}

}  // namespace kairon::ui
