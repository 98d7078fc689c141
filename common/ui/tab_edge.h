// Tab along a list that makes real controls for one row only: the first control of that row
// (edge -1: Shift+Tab before it leaves the row) and its last (+1: Tab after it) hand Tab to the
// list when another row lies that way, which takes the row of controls there; otherwise the
// dialog manager moves the focus out of the list as usual.
#pragma once

#include <windows.h>

#include <optional>

namespace kairon::ui {

// What the list does for the edges of its row of controls.
class TabEdgeOwner {
public:
    virtual ~TabEdgeOwner() = default;
    // The list's window.
    virtual HWND list_window() const = 0;
    // Whether a row lies that way (-1 up, +1 down), and the move of the row of controls there
    // with the focus on its first control (down) or its last (up).
    virtual bool can_step(int direction) const = 0;
    virtual void step(int direction) = 0;
    // The focus came into the list from another control of the window, on the row's first control
    // (down the tab order) or its last (up).
    virtual void entered(int direction) = 0;
    // While the list itself puts the focus on a control of the row.
    virtual bool moves_focus() const = 0;
};

class TabEdge {
public:
    TabEdge(TabEdgeOwner& owner, int edge) : owner_(&owner), edge_(edge) {}

    // The answer to the control's messages that concern the edge, `own` giving the control's own
    // answer; nothing for the other messages.
    template <class Own>
    std::optional<LRESULT> handle(HWND self, UINT message, WPARAM wparam, LPARAM lparam, const Own& own) {
        switch (message) {
            case WM_GETDLGCODE:
                return dialog_code(own(), lparam);
            case WM_KEYDOWN:
                if (key_down(wparam)) return 0;
                return std::nullopt;
            case WM_LBUTTONDOWN: {
                // The focus that a click brings is no entry by the keyboard.
                by_mouse_ = true;
                const LRESULT result = own();
                by_mouse_ = false;
                return result;
            }
            case WM_SETFOCUS: {
                const LRESULT result = own();
                focused(self, reinterpret_cast<HWND>(wparam));
                return result;
            }
            default:
                return std::nullopt;
        }
    }

private:
    // WM_GETDLGCODE: the control's own answer, with Tab wanted when the list takes it.
    LRESULT dialog_code(LRESULT code, LPARAM lparam) const {
        const auto* message = reinterpret_cast<const MSG*>(lparam);
        if (message && message->message == WM_KEYDOWN && message->wParam == VK_TAB && direction() == edge_ &&
            owner_->can_step(edge_)) {
            code |= DLGC_WANTTAB;
        }
        return code;
    }
    // True when the key was Tab along the edge and the list took it.
    bool key_down(WPARAM key) const {
        if (key != VK_TAB || direction() != edge_ || !owner_->can_step(edge_)) return false;
        owner_->step(edge_);
        return true;
    }
    // The focus that came from another control of the window by the keyboard enters the list at
    // its first row (down) or its last (up).
    void focused(HWND self, HWND previous) const {
        if (by_mouse_ || owner_->moves_focus() || !previous || ::IsChild(owner_->list_window(), previous)) return;
        if (::GetAncestor(previous, GA_ROOT) != ::GetAncestor(self, GA_ROOT)) return;
        owner_->entered(-edge_);
    }
    static int direction() { return ::GetKeyState(VK_SHIFT) < 0 ? -1 : +1; }

    TabEdgeOwner* owner_;
    int edge_;
    bool by_mouse_ = false;
};

}  // namespace kairon::ui
