/*
 * Checks how a modal dialog ends, where it opens and what becomes of its owner. Calling run builds
 * the dialog, shows it and returns when it has ended, so a timer started beforehand has to act
 * while run is waiting. The answer comes from a button's handler through end, or is the value
 * given to run when the dialog is closed in another way. A dialog whose build fails must come back
 * by itself, without being shown.
 */
#include <gtest/gtest.h>

#include "ui/dialog.h"
#include "ui/entry.h"
#include "ui/label.h"
#include "ui/message_loop.h"
#include "ui/ui_timers.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

// The tests hand closed to run as the answer for a dialog that no button ended; the other two come
// from the buttons.
enum Result { closed = 1, applied = 2, cancelled = 3 };

// A dialog of an entry and two buttons; a timer acts as the person in front of it.
class SampleDialog : public Dialog {
public:
    Entry* entry = nullptr;
    Button* apply = nullptr;
    Button* cancel = nullptr;
    // Noted while the dialog is open, because the focus has moved on by the time run returns.
    HWND focus_when_shown = nullptr;

protected:
    void build() override {
        auto& column = window().set_layout(vertical_box(4));
        entry = &window().add<Entry>(EntryArgs{});
        apply = &window().add<Button>(ButtonArgs{.text = L"適用", .on_click = [this] { end(applied); }});
        cancel = &window().add<Button>(ButtonArgs{.text = L"キャンセル", .on_click = [this] { end(cancelled); }});
        column.add(*entry);
        column.add(*apply);
        column.add(*cancel);
        // Return and Escape work through these two buttons, so the answers in the cases below come
        // from the same handlers as a click.
        set_default_button(*apply);
        set_cancel_button(*cancel);
    }
    void on_shown() override {
        entry->focus();
        focus_when_shown = ::GetFocus();
    }
};

struct Owner {
    Owner() {
        window.create({.title = L"owner", .client_size = {600, 400}, .placement = Placement::Explicit, .position = {40, 40}});
        window.show();
    }
    Window window;
};

TEST(UiDialog, ReturnEscapeAndTheCloseButtonGiveTheirResults) {
    Owner owner;
    UiTimers timers;
    struct Case {
        const char* label;
        std::function<void(SampleDialog&)> act;
        int result;
    };
    const Case cases[] = {
        {"Return in the entry", [](SampleDialog& d) { ::PostMessageW(d.entry->hwnd(), WM_KEYDOWN, VK_RETURN, 1); }, applied},
        {"Escape", [](SampleDialog& d) { ::PostMessageW(d.entry->hwnd(), WM_KEYDOWN, VK_ESCAPE, 1); }, cancelled},
        {"close button", [](SampleDialog& d) { ::PostMessageW(d.window().hwnd(), WM_CLOSE, 0, 0); }, closed},
        {"owner destroyed", [&](SampleDialog&) { owner.window.close(); }, closed},
    };
    // The cases share one owner, so the one that destroys it has to stay last: the others need its
    // window.
    for (const Case& c : cases) {
        SampleDialog dialog;
        // Starts as true so that the check below fails if the timer never fires.
        bool owner_enabled_while_open = true;
        timers.start_timer(50, [&] {
            // Read before the case acts, since the last case destroys the owner.
            owner_enabled_while_open = owner.window.hwnd() && ::IsWindowEnabled(owner.window.hwnd());
            c.act(dialog);
        });
        EXPECT_EQ(dialog.run({.title = L"dialog", .client_size = {240, 120}, .owner = owner.window.hwnd()}, closed), c.result)
            << c.label;
        EXPECT_FALSE(dialog.is_open()) << c.label;
        EXPECT_FALSE(owner_enabled_while_open) << c.label << ": the owner takes no input while the dialog is open";
        if (owner.window.hwnd()) { EXPECT_TRUE(::IsWindowEnabled(owner.window.hwnd())) << c.label; }
    }
}

// A control of its build cannot be made (here: one meant for a window that does not exist).
class UnbuildableDialog : public Dialog {
public:
    bool shown = false;

protected:
    void build() override {
        window().add<Label>(LabelArgs{.text = L"made"});
        // Throws after the first label was made, so the build ends halfway.
        nowhere_.add<Label>(LabelArgs{});
    }
    void on_shown() override { shown = true; }

private:
    Window nowhere_;
};

TEST(UiDialog, ADialogThatCannotBeBuiltWholeEndsClosedWithoutShowing) {
    Owner owner;
    UnbuildableDialog dialog;
    // No timer is set to close this dialog, so run has to return without help.
    EXPECT_EQ(dialog.run({.title = L"unbuildable", .owner = owner.window.hwnd()}, closed), closed);
    EXPECT_FALSE(dialog.shown);
    EXPECT_FALSE(dialog.is_open());
    EXPECT_TRUE(::IsWindowEnabled(owner.window.hwnd()));
}

TEST(UiDialog, ItOpensCentredOnItsOwnerWithTheFocusGiven) {
    Owner owner;
    UiTimers timers;
    SampleDialog dialog;
    RECT dialog_rect{};
    timers.start_timer(50, [&] {
        ::GetWindowRect(dialog.window().hwnd(), &dialog_rect);
        // The position was read first, as there is no window to ask after the close.
        dialog.window().close();
    });
    dialog.run({.title = L"centred", .client_size = {240, 120}, .owner = owner.window.hwnd()}, closed);
    RECT owner_rect{};
    ::GetWindowRect(owner.window.hwnd(), &owner_rect);
    // Left plus right is twice the centre, which avoids halves: a window from 40 to 640 and one
    // from 220 to 460 both give 680. The 2 allowed below is therefore one pixel of the centre.
    const LONG dx = (dialog_rect.left + dialog_rect.right) - (owner_rect.left + owner_rect.right);
    const LONG dy = (dialog_rect.top + dialog_rect.bottom) - (owner_rect.top + owner_rect.bottom);
    EXPECT_LE(std::abs(dx), 2);
    EXPECT_LE(std::abs(dy), 2);
    EXPECT_NE(dialog.focus_when_shown, nullptr);
}

}  // namespace
}  // namespace kairon::ui
