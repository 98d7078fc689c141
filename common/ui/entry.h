#pragma once

#include <functional>
#include <optional>

#include "ui/control.h"
#include "ui/observable.h"
#include "ui/theme.h"

namespace kairon::ui {

struct EntryArgs {
    std::wstring text{};
    EntryStyle style = theme().entry;
    int width_chars = 20;
    bool masked = false;  // shows '*' for every character
    bool read_only = false;
    bool centered = false;
    // Sees the whole text that a keystroke, deletion or paste would leave; false refuses it and
    // the entry stays as it was.
    std::function<bool(const std::wstring& proposed)> validator{};
    std::function<void(const std::wstring& text)> on_change{};  // after an accepted edit by the user
    std::function<void()> on_return{};
    Binding<std::wstring> value{};  // optional
};

class Entry : public Control {
public:
    bool create(Container& parent, const EntryArgs& args);
    // Sets the text from the program: no validator, no on_change.
    void set_text(const std::wstring& text) override;
    // Shows and edits another value from now on (a row of a list that shows another item).
    void bind(Binding<std::wstring> value);
    void select_all();
    bool is_masked() const;
    // Overwrites the text where the control keeps it, then empties the entry, and wipes the kit's
    // own copies: for a password once it has been checked.
    void wipe();

    std::function<bool(const std::wstring&)> validator{};
    std::function<void(const std::wstring&)> on_change{};
    std::function<void()> on_return{};

protected:
    Size natural_size(int dpi) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    void on_command(WORD code) override;

private:
    struct Selection {
        std::size_t start = 0;
        std::size_t end = 0;
    };
    Selection selection() const;
    std::wstring replaced_selection(std::wstring_view replacement) const;
    std::optional<std::wstring> proposed_by_char(wchar_t character) const;
    std::optional<std::wstring> proposed_by_delete_key() const;
    // True when the edit may go ahead.
    bool accepts(const std::wstring& proposed);
    LRESULT dialog_code(WPARAM wparam, LPARAM lparam);
    LRESULT on_char(WPARAM wparam, LPARAM lparam);
    // Only an entry that validates, reports or binds its text follows its edits; the others (a
    // password entry) keep no copies of what is typed.
    bool follows_edits() const { return validator || on_change || value_; }
    void show_bound_value();

    int width_chars_ = 20;
    bool read_only_ = false;
    bool programmatic_ = false;
    wchar_t pending_high_surrogate_ = 0;
    std::wstring accepted_text_;
    std::optional<std::wstring> expected_text_;
    Binding<std::wstring> value_;
    Subscription watch_;
};

}  // namespace kairon::ui
