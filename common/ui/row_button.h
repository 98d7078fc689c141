// A push button of a list row that the row draws ("削除"), so that its window text can name the
// row it acts on for screen readers. The Delete key presses it as Space does. It is the row's last
// control (see TabEdge).
#pragma once

#include <optional>

#include "ui/button.h"
#include "ui/tab_edge.h"

namespace kairon::ui {

class RowButton : public Button {
public:
    bool create(Container& parent, TabEdgeOwner& list, const ButtonArgs& args);

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    std::optional<TabEdge> edge_;
};

}  // namespace kairon::ui
