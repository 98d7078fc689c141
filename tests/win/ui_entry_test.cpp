/*
 * Drives a real Entry window with the messages that typing, the clipboard and other programs
 * produce, and checks which texts are proposed to its validator, which changes are reported and
 * what the control then shows. The fixture logs proposals in `seen` and reported changes in
 * `changes`, and a test can swap the rule in `accept` at any time. Tests put a starting text in
 * place with set_text, which is neither judged nor reported and so leaves both logs alone. The
 * masked and the bound entry are tested in windows of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/entry.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

// Digits only, at most two of them, as the hour and minute entries of the rule list want.
bool at_most_two_digits(const std::wstring& text) {
    // Length is judged first, so "152" is refused although it holds only digits. Empty text passes
    // both checks, so under this rule an entry may be cleared.
    if (text.size() > 2) return false;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

class UiEntry : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so the logs start empty and the digits rule
    // is back in force.
    void SetUp() override {
        ASSERT_TRUE(window.create({.title = L"entry", .client_size = {300, 100}}));
        EntryArgs args;
        args.width_chars = 6;
        // Logs before judging, so refused proposals show up in `seen` too. `accept` is looked up
        // at each call, which lets a test replace it after the entry exists.
        args.validator = [this](const std::wstring& proposed) {
            seen.push_back(proposed);
            return accept(proposed);
        };
        args.on_change = [this](const std::wstring& text) { changes.push_back(text); };
        entry = &window.add<Entry>(args);
    }

    // SendMessageW returns only after the entry has handled the character, so a test can check the
    // result on the next line. Control characters such as Backspace take this way too.
    void type(wchar_t c) { ::SendMessageW(entry->hwnd(), WM_CHAR, c, 1); }
    // A selection that starts and ends at the same position is empty and so just places the caret.
    void caret_at(int position) { ::SendMessageW(entry->hwnd(), EM_SETSEL, position, position); }
    // Positions are those of EM_SETSEL: 0 and -1 select the whole text.
    void select(int start, int end) { ::SendMessageW(entry->hwnd(), EM_SETSEL, start, end); }
    // Asks the window itself and not the Entry object, so it sees what the control really holds.
    // The buffer takes 63 characters and the null; longer text would be cut.
    std::wstring shown() const {
        wchar_t buffer[64] = {};
        ::GetWindowTextW(entry->hwnd(), buffer, 64);
        return buffer;
    }

    Window window;
    Entry* entry = nullptr;
    std::function<bool(const std::wstring&)> accept = at_most_two_digits;
    std::vector<std::wstring> seen;
    std::vector<std::wstring> changes;
};

TEST_F(UiEntry, TypedCharactersAreJudgedAsTheWholeProposedText) {
    type(L'1');
    type(L'2');
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"1", L"12"}));
    EXPECT_EQ(shown(), L"12");
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"1", L"12"}));

    // With the caret between "1" and "2", the 5 goes in the middle: the proposal is "152", three
    // characters, and is refused. A check of the single character would have let it through.
    caret_at(1);
    type(L'5');
    EXPECT_EQ(seen.back(), L"152");
    EXPECT_EQ(shown(), L"12");
}

TEST_F(UiEntry, ARefusedKeystrokeLeavesTextAndCaretUnchanged) {
    entry->set_text(L"4");
    caret_at(1);
    type(L'x');
    // "4x" is short enough, so it is the letter that gets it refused.
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"4x"}));
    EXPECT_EQ(shown(), L"4");
    EXPECT_TRUE(changes.empty());
    // EM_GETSEL fills in both ends; equal values mean a bare caret, here still behind the "4".
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(entry->hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 1u);
}

TEST_F(UiEntry, TypingOverASelectionProposesTheReplacement) {
    entry->set_text(L"59");
    // With both digits selected the 7 replaces them. A proposal that ignored the selection would
    // have three characters and be refused.
    select(0, -1);
    type(L'7');
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"7"}));
    EXPECT_EQ(shown(), L"7");
}

TEST_F(UiEntry, DeleteAndBackspaceProposeTheTextWithoutTheCharacter) {
    entry->set_text(L"12");
    // The edit control acts on Delete when the key goes down but on Backspace when its character
    // arrives, hence the two kinds of message in this test.
    caret_at(0);
    ::SendMessageW(entry->hwnd(), WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(seen.back(), L"2");
    EXPECT_EQ(shown(), L"2");

    entry->set_text(L"34");
    caret_at(2);
    type(L'\b');
    EXPECT_EQ(seen.back(), L"3");
    EXPECT_EQ(shown(), L"3");
    // Only the two deletions are reported; the set_text calls between them are not.
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"2", L"3"}));
}

TEST_F(UiEntry, ARefusedDeletionKeepsTheText) {
    // The default rule accepts empty text, so refusing a deletion of the only character needs a
    // rule of its own.
    accept = [](const std::wstring& text) { return !text.empty(); };
    entry->set_text(L"8");
    caret_at(0);
    ::SendMessageW(entry->hwnd(), WM_KEYDOWN, VK_DELETE, 0);
    caret_at(1);
    type(L'\b');
    // Delete before the "8" and Backspace behind it both propose the empty text; each is logged,
    // and neither takes effect.
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"", L""}));
    EXPECT_EQ(shown(), L"8");
}

// Keys that change nothing reach neither the validator (which counts what it accepts as an edit)
// nor the change handler.
TEST_F(UiEntry, KeysThatChangeNothingAreNoEdit) {
    entry->set_text(L"12");
    // Empties the clipboard so that the paste cases below have nothing to insert.
    ASSERT_TRUE(::OpenClipboard(window.hwnd()));
    ::EmptyClipboard();
    ::CloseClipboard();
    // Each caret position is chosen so that its key finds nothing to act on: 0 has no character
    // before it, 2 has none after it.
    const struct {
        const char* what;
        int caret;
        std::function<void()> press;
    } keys[] = {
        {"Backspace at the start", 0, [this] { type(L'\b'); }},
        {"Delete at the end", 2, [this] { ::SendMessageW(entry->hwnd(), WM_KEYDOWN, VK_DELETE, 0); }},
        {"Ctrl+V of an empty clipboard", 1, [this] { type(0x16); }},
        {"Ctrl+X of nothing selected", 1, [this] { type(0x18); }},
        {"WM_PASTE of an empty clipboard", 1, [this] { ::SendMessageW(entry->hwnd(), WM_PASTE, 0, 0); }},
        {"WM_CUT of nothing selected", 1, [this] { ::SendMessageW(entry->hwnd(), WM_CUT, 0, 0); }},
    };
    // The logs are not cleared between keys, so one that is wrongly judged makes the later checks
    // fail too; the first failure names the key at fault.
    for (const auto& key : keys) {
        caret_at(key.caret);
        key.press();
        EXPECT_TRUE(seen.empty()) << key.what;
        EXPECT_TRUE(changes.empty()) << key.what;
        EXPECT_EQ(shown(), L"12") << key.what;
    }
}

TEST_F(UiEntry, PasteProposesTheClipboardTextUpToItsFirstLineBreak) {
    auto set_clipboard = [this](const std::wstring& text) {
        ASSERT_TRUE(::OpenClipboard(window.hwnd()));
        ::EmptyClipboard();
        // SetClipboardData wants movable memory. After it succeeds the system owns the block, so
        // it is not freed here.
        HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        auto* chars = static_cast<wchar_t*>(::GlobalLock(memory));
        // The extra character copied is the terminating null that c_str() guarantees.
        std::copy(text.c_str(), text.c_str() + text.size() + 1, chars);
        ::GlobalUnlock(memory);
        ::SetClipboardData(CF_UNICODETEXT, memory);
        ::CloseClipboard();
    };

    // The entry is empty, so the proposal is just the first line, "34"; the break and "rest" are
    // left out.
    set_clipboard(L"34\r\nrest");
    ::SendMessageW(entry->hwnd(), WM_PASTE, 0, 0);
    EXPECT_EQ(seen.back(), L"34");
    EXPECT_EQ(shown(), L"34");

    set_clipboard(L"ab");
    // Selects the "3" of "34", so pasting "ab" proposes "ab4", which the digits rule refuses.
    select(0, 1);
    ::SendMessageW(entry->hwnd(), WM_PASTE, 0, 0);
    EXPECT_EQ(seen.back(), L"ab4");
    EXPECT_EQ(shown(), L"34");
}

// Another program may put a block without a terminating null on the clipboard; what lies behind
// the block must not be read.
TEST_F(UiEntry, PasteReadsNoFurtherThanTheClipboardBlock) {
    // Sixty-four digits would fail the default rule; here the proposed length matters, not the
    // verdict.
    accept = [](const std::wstring&) { return true; };
    ASSERT_TRUE(::OpenClipboard(window.hwnd()));
    ::EmptyClipboard();
    const std::wstring text(64, L'7');
    // Room for exactly 64 characters, 128 bytes, with none requested for a null.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, text.size() * sizeof(wchar_t));
    auto* chars = static_cast<wchar_t*>(::GlobalLock(memory));
    std::copy(text.begin(), text.end(), chars);
    ::GlobalUnlock(memory);
    ::SetClipboardData(CF_UNICODETEXT, memory);
    ::CloseClipboard();

    ::SendMessageW(entry->hwnd(), WM_PASTE, 0, 0);
    // Stops the test here if nothing was proposed, since back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    const std::size_t size = seen.back().size();
    EXPECT_LE(size, text.size());
    EXPECT_GE(size, text.size() - 1) << "a clipboard that adds a null may end the text one character early";
}

TEST_F(UiEntry, ReplacementsFromOutsideAreJudgedButTheProgramsOwnAreNot) {
    entry->set_text(L"ab");  // the program may show anything
    EXPECT_EQ(shown(), L"ab");
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(changes.empty());

    ::SendMessageW(entry->hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"xyz"));
    EXPECT_EQ(shown(), L"ab");
    // Selects everything, so EM_REPLACESEL proposes "42" alone and not "42" joined to the old
    // text.
    select(0, -1);
    ::SendMessageW(entry->hwnd(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"42"));
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"xyz", L"42"}));
    EXPECT_EQ(shown(), L"42");
}

TEST_F(UiEntry, AnEditThatWasNotJudgedBeforehandIsUndoneWhenRefused) {
    // Refuses only the empty text, which is what undoing the first typed character leads back to.
    accept = [](const std::wstring& text) { return !text.empty(); };
    entry->set_text(L"");
    type(L'5');
    ASSERT_EQ(shown(), L"5");
    // Drops the proposal of "5", so that what remains in the log comes from the undo alone.
    seen.clear();
    // Undo is not predicted; the change notification judges its result.
    ::SendMessageW(entry->hwnd(), WM_UNDO, 0, 0);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L""}));
    EXPECT_EQ(shown(), L"5");
}

TEST_F(UiEntry, ReturnCallsOnReturnAndChangesNothing) {
    int returns = 0;
    // Set after the entry was created: the handler is a public member, not one of the creation
    // arguments.
    entry->on_return = [&] { ++returns; };
    entry->set_text(L"1");
    type(L'\r');
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(shown(), L"1");
    EXPECT_TRUE(seen.empty());
}

TEST(UiMaskedEntry, ShowsAsterisksWhileItsTextIsTheTypedOne) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"masked", .client_size = {300, 100}}));
    Entry& entry = window.add<Entry>(EntryArgs{.masked = true});
    // Each character of this text is a single UTF-16 unit, so one WM_CHAR per wchar_t carries a
    // whole character.
    for (wchar_t c : std::wstring(L"pässw0rd 秘密")) ::SendMessageW(entry.hwnd(), WM_CHAR, c, 1);
    // An edit control without masking would answer 0 here.
    EXPECT_EQ(::SendMessageW(entry.hwnd(), EM_GETPASSWORDCHAR, 0, 0), L'*');
    EXPECT_TRUE(entry.is_masked());
    EXPECT_EQ(entry.text(), L"pässw0rd 秘密");
}

TEST(UiBoundEntry, FollowsItsObservableBothWays) {
    Window window;
    ASSERT_TRUE(window.create({.title = L"bound", .client_size = {300, 100}}));
    Observable<std::wstring> hour(L"22");
    int writes = 0;
    auto watch = hour.watch([&](const std::wstring&) { ++writes; });
    Entry& entry = window.add<Entry>(EntryArgs{.width_chars = 2, .centered = true, .value = Binding<std::wstring>::to(hour)});
    EXPECT_EQ(entry.text(), L"22");
    ::SendMessageW(entry.hwnd(), EM_SETSEL, 2, 2);
    ::SendMessageW(entry.hwnd(), WM_CHAR, L'\b', 1);
    EXPECT_EQ(hour.get(), L"2");
    // One write in all: showing the initial "22" wrote nothing back, and the Backspace wrote once.
    EXPECT_EQ(writes, 1);
    // The other direction: a value set on the observable appears in the entry.
    hour.set(L"05");
    EXPECT_EQ(entry.text(), L"05");
}

}  // namespace
}  // namespace kairon::ui
