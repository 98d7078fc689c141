#pragma once

#include <functional>
#include <vector>

#include "ui/control.h"
#include "ui/canvas.h"
#include "ui/theme.h"

namespace kairon::ui {

struct TabsArgs {
    TabStyle style = theme().tab;
};

// A tab control with one page container per tab; only the selected page is shown. A page is a
// canvas, which may draw its fixed texts itself.
class Tabs : public Control, public Container {
public:
    bool create(Container& parent, const TabsArgs& args = {});
    HWND container_hwnd() const override { return hwnd(); }

    Canvas& add_page(const std::wstring& caption, const Insets& inner_margin = {});
    // A page whose window and controls are made when it is first shown (by select() or a click on
    // its tab), so that a window with many tabs opens with only the one in front built.
    void add_page(const std::wstring& caption, const Insets& inner_margin, std::function<void(Canvas&)> fill);
    std::size_t page_count() const { return pages_.size(); }
    // The page's canvas; none for a page that has not been shown yet.
    Canvas* page(std::size_t index) const { return pages_.at(index).canvas; }
    std::size_t selected() const;
    void select(std::size_t index);

    void place(const Rect& bounds, int dpi) override;
    void relayout() override;

    std::function<void(std::size_t)> on_change{};

protected:
    Size natural_size(int dpi) override;
    bool keeps_measure() const override { return false; }
    LRESULT on_notify(const NMHDR& header) override;

private:
    struct Page {
        Insets inner_margin;
        Canvas* canvas = nullptr;
        std::function<void(Canvas&)> fill{};  // until the page is made
    };
    void insert_item(const std::wstring& caption);
    void make_page(Page& page);
    void show_selected();
    std::vector<Page> pages_;
};

}  // namespace kairon::ui
