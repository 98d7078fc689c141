#include "ui/entry.h"

#include <algorithm>
#include <utility>

#include "os/win32/win32_util.h"
#include "ui/dpi.h"

namespace kairon::ui {
namespace {

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A single-line edit pastes the clipboard's text up to its first line break.
std::wstring clipboard_text(HWND owner) {
    std::wstring text;
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT)) return text;
    const unique_clipboard clipboard(::OpenClipboard(owner) ? 1 : 0);
    if (!clipboard) return text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            const unique_global_lock locked(data);
            // Another program's block need not end with a null: read no further than its size.
            const std::size_t most = ::GlobalSize(data) / sizeof(wchar_t);
            text.assign(chars, std::find(chars, chars + most, L'\0'));
        }
    }
    auto line_end = text.find_first_of(L"\r\n");
    if (line_end != std::wstring::npos) text.resize(line_end);
    return text;
}

bool key_down(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

// Restores a flag when the scope ends, also when it ends early.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag), previous_(std::exchange(flag, true)) {}
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    ~FlagScope() { flag_ = previous_; }

private:
    bool& flag_;
    bool previous_;
};

}  // namespace

bool Entry::create(Container& parent, const EntryArgs& args) {
    width_chars_ = args.width_chars;
    read_only_ = args.read_only;
    validator = args.validator;
    on_change = args.on_change;
    on_return = args.on_return;
    value_ = args.value;
    DWORD style = ES_AUTOHSCROLL | WS_TABSTOP;
    if (args.masked) style |= ES_PASSWORD;
    if (args.read_only) style |= ES_READONLY;
    if (args.centered) style |= ES_CENTER;
    std::wstring initial = value_ ? value_.get() : args.text;
    FlagScope programmatic(programmatic_);
    if (!create_system_control(parent, L"EDIT", initial, style, WS_EX_CLIENTEDGE, args.style.font)) return false;
    // Version 6 of the controls masks with a dot; the programs show '*'.
    if (args.masked) ::SendMessageW(hwnd(), EM_SETPASSWORDCHAR, L'*', 0);
    accepted_text_ = initial;
    if (value_ && value_.watch) watch_ = value_.watch([this] { show_bound_value(); });
    return true;
}

void Entry::bind(Binding<std::wstring> value) {
    watch_.reset();
    value_ = std::move(value);
    if (value_ && value_.watch) watch_ = value_.watch([this] { show_bound_value(); });
    show_bound_value();
}

void Entry::show_bound_value() {
    if (value_) set_text(value_.get());
}

void Entry::set_text(const std::wstring& text) {
    if (!hwnd()) return;
    FlagScope programmatic(programmatic_);
    if (text != this->text()) ::SetWindowTextW(hwnd(), text.c_str());
    accepted_text_ = text;
    expected_text_.reset();
}

void Entry::select_all() {
    if (hwnd()) ::SendMessageW(hwnd(), EM_SETSEL, 0, -1);
}

void Entry::wipe() {
    if (hwnd()) {
        FlagScope programmatic(programmatic_);
        // The same length again writes over the characters in the control's own buffer.
        const int length = ::GetWindowTextLengthW(hwnd());
        if (length > 0) ::SetWindowTextW(hwnd(), std::wstring(static_cast<std::size_t>(length), L' ').c_str());
        ::SetWindowTextW(hwnd(), L"");
        ::SendMessageW(hwnd(), EM_EMPTYUNDOBUFFER, 0, 0);
    }
    ::SecureZeroMemory(accepted_text_.data(), accepted_text_.capacity() * sizeof(wchar_t));
    accepted_text_.clear();
    if (expected_text_) ::SecureZeroMemory(expected_text_->data(), expected_text_->capacity() * sizeof(wchar_t));
    expected_text_.reset();
}

bool Entry::is_masked() const { return hwnd() && ::SendMessageW(hwnd(), EM_GETPASSWORDCHAR, 0, 0) != 0; }

Size Entry::natural_size(int dpi) {
    Size line = text_extent(L"", dpi);
    int border = system_metric(SM_CXEDGE, dpi) * 2 + scale(2, dpi) * 2;
    return {characters_width(width_chars_, dpi) + border, line.height + border};
}

Entry::Selection Entry::selection() const {
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    std::size_t length = text().size();
    Selection result{std::min<std::size_t>(start, length), std::min<std::size_t>(end, length)};
    if (result.start > result.end) std::swap(result.start, result.end);
    return result;
}

std::wstring Entry::replaced_selection(std::wstring_view replacement) const {
    std::wstring current = text();
    Selection range = selection();
    return current.substr(0, range.start) + std::wstring(replacement) + current.substr(range.end);
}

std::optional<std::wstring> Entry::proposed_by_char(wchar_t character) const {
    std::wstring current = text();
    Selection range = selection();
    if (character == L'\b') {
        if (key_down(VK_CONTROL)) return std::nullopt;  // the edit ignores it
        if (range.start != range.end) return replaced_selection(L"");
        if (range.start == 0) return current;
        std::size_t from = range.start - 1;
        if (from > 0 && is_low_surrogate(current[from]) && is_high_surrogate(current[from - 1])) --from;
        return current.erase(from, range.start - from);
    }
    if (character == 0x16) return replaced_selection(clipboard_text(hwnd()));  // Ctrl+V
    if (character == 0x18) return replaced_selection(L"");                    // Ctrl+X
    if (character < L' ' ) return std::nullopt;  // Ctrl+A, Ctrl+C, Tab, Escape: no edit
    return replaced_selection(std::wstring(1, character));
}

std::optional<std::wstring> Entry::proposed_by_delete_key() const {
    bool shift = key_down(VK_SHIFT);
    bool control = key_down(VK_CONTROL);
    if (shift && control) return std::nullopt;
    std::wstring current = text();
    Selection range = selection();
    if (range.start != range.end) return replaced_selection(L"");
    if (shift) {  // the character on the left
        if (range.start == 0) return current;
        return current.erase(range.start - 1, 1);
    }
    if (control) return current.substr(0, range.start);  // to the end of the line
    if (range.start >= current.size()) return current;
    std::size_t count = 1;
    if (is_high_surrogate(current[range.start]) && range.start + 1 < current.size() &&
        is_low_surrogate(current[range.start + 1])) {
        count = 2;
    }
    return current.erase(range.start, count);
}

bool Entry::accepts(const std::wstring& proposed) {
    if (read_only_) return true;  // the edit itself refuses every change
    // A key that changes nothing (Backspace at the start, Delete at the end, an empty paste, a cut
    // of nothing) is no edit: the validator, which counts every proposal it accepts as a change,
    // never hears of it.
    if (proposed == text()) return true;
    if (validator && !validator(proposed)) return false;
    expected_text_ = proposed;
    return true;
}

LRESULT Entry::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETDLGCODE:
            return dialog_code(wparam, lparam);
        case WM_CHAR:
            return on_char(wparam, lparam);
        case WM_DESTROY:
            // A typed password goes with the window that held it, while the window is still there.
            if (is_masked()) wipe();
            break;
        case WM_KEYDOWN:
            if (wparam == VK_DELETE && follows_edits()) {
                auto proposed = proposed_by_delete_key();
                if (proposed && !accepts(*proposed)) return 0;
            }
            break;
        case WM_PASTE:
            if (follows_edits() && !accepts(replaced_selection(clipboard_text(hwnd())))) return 0;
            break;
        case WM_CUT:
        case WM_CLEAR:
            if (follows_edits() && !accepts(replaced_selection(L""))) return 0;
            break;
        case EM_REPLACESEL:
            if (!programmatic_ && follows_edits()) {
                const auto* replacement = reinterpret_cast<const wchar_t*>(lparam);
                if (!accepts(replaced_selection(replacement ? replacement : L""))) return 0;
            }
            break;
        case WM_SETTEXT:
            if (!programmatic_ && follows_edits()) {
                const auto* replacement = reinterpret_cast<const wchar_t*>(lparam);
                if (!accepts(replacement ? replacement : L"")) return FALSE;
            }
            break;
        default:
            break;
    }
    return default_handling(message, wparam, lparam);
}

// An entry with a Return handler takes Return itself, before the dialog keys do.
LRESULT Entry::dialog_code(WPARAM wparam, LPARAM lparam) {
    LRESULT code = default_handling(WM_GETDLGCODE, wparam, lparam);
    const auto* pending = reinterpret_cast<const MSG*>(lparam);
    if (on_return && pending && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
    return code;
}

// A typed character: Return, or an edit that the validator judges before the control makes it.
LRESULT Entry::on_char(WPARAM wparam, LPARAM lparam) {
    const auto character = static_cast<wchar_t>(wparam);
    if (character == L'\r' || character == L'\n') {
        if (on_return) on_return();
        return 0;
    }
    if (!follows_edits()) return default_handling(WM_CHAR, wparam, lparam);
    if (is_high_surrogate(character)) {
        pending_high_surrogate_ = character;
        return 0;
    }
    if (is_low_surrogate(character) && pending_high_surrogate_) {
        std::wstring pair{pending_high_surrogate_, character};
        pending_high_surrogate_ = 0;
        if (!accepts(replaced_selection(pair))) return 0;
        default_handling(WM_CHAR, pair[0], lparam);
        return default_handling(WM_CHAR, wparam, lparam);
    }
    const auto proposed = proposed_by_char(character);
    if (proposed && !accepts(*proposed)) return 0;
    return default_handling(WM_CHAR, wparam, lparam);
}

void Entry::on_command(WORD code) {
    if (code != EN_CHANGE || !hwnd() || !follows_edits()) return;
    std::wstring now = text();
    if (programmatic_) {
        accepted_text_ = now;
        return;
    }
    if (now == accepted_text_) {
        expected_text_.reset();
        return;
    }
    // Edits that were not judged beforehand (an input method, undo) are judged now, and undone
    // when refused.
    bool judged = expected_text_ && *expected_text_ == now;
    expected_text_.reset();
    if (!judged && !read_only_ && validator && !validator(now)) {
        Selection before = selection();
        set_text(accepted_text_);
        std::size_t caret = std::min(before.start, accepted_text_.size());
        ::SendMessageW(hwnd(), EM_SETSEL, caret, caret);
        return;
    }
    accepted_text_ = now;
    // The binding's echo of this write finds the text already shown and changes nothing.
    if (value_ && value_.set) value_.set(now);
    if (on_change) on_change(now);
}

}  // namespace kairon::ui
