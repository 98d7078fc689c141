// A check box or radio button of a list row whose captions the row draws. Its window holds only
// the mark, and its window text is what a screen reader calls it ("ルール3 日"); the caption beside
// the mark ("日") is drawn by the row, in the room the layout keeps for it, and a click on the
// caption counts as one on the mark. The mark is drawn by the ControlPainter that draws the rows
// without windows, never by the system, so that the row of controls and the drawn rows look alike.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "ui/observable.h"
#include "ui/control.h"
#include "ui/deliberate_press.h"
#include "ui/geometry.h"
#include "ui/tab_edge.h"

namespace kairon::ui {

class RowToggle : public Control {
public:
    // `tab_edge`: -1 or +1 when the toggle is the row's first or last control (see TabEdge), else 0.
    bool create(Container& parent, TabEdgeOwner& list, bool radio, std::wstring caption, int tab_edge);

    void bind(Binding<bool> value);
    void set_checked(bool on);
    bool checked() const;
    // As a click: a box turns over, a radio button calls on_press only.
    void press();
    bool is_radio() const { return radio_; }
    const std::wstring& caption() const { return caption_; }
    // The room of the mark and its caption within the row.
    const Rect& slot() const { return slot_; }
    Rect caption_rect(int dpi) const;

    void place(const Rect& bounds, int dpi) override;

    std::function<void()> on_press{};

protected:
    Size natural_size(int dpi) override;
    void on_command(WORD code) override;
    HBRUSH on_color(HDC dc, Color parent_background) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void show_value();
    void paint(HDC dc);
    LRESULT system_handling(UINT message, WPARAM wparam, LPARAM lparam);

    bool radio_ = false;
    std::wstring caption_;
    std::optional<TabEdge> edge_;
    DeliberatePress pressed_;
    Rect slot_;
    Binding<bool> value_;
    Subscription watch_;
};

}  // namespace kairon::ui
