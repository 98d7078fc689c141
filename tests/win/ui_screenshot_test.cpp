// A demo window with the main widgets and Japanese texts, saved as a PNG for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "e2e/driver.h"
#include "e2e/png_writer.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/entry.h"
#include "ui/frame.h"
#include "ui/gdi_handles.h"
#include "ui/label.h"
#include "ui/radio_group.h"
#include "ui/tabs.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

// An image as three bytes per pixel, red first, in rows from the top with no padding between them.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    // In an image 10 wide, pixel (2, 1) starts at (1 * 10 + 2) * 3 = 36. The position is not
    // checked, so it must lie inside the image; count_in() sees to that by clipping.
    Color at(int x, int y) const {
        auto offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return {rgb[offset], rgb[offset + 1], rgb[offset + 2]};
    }
    // Counts the pixels of `area` that pass `test`. The area is cut to the image first, so parts
    // outside add nothing and one wholly outside gives 0.
    int count_in(const Rect& area, bool (*test)(Color)) const {
        int count = 0;
        for (int y = std::max(0, area.y); y < std::min(height, area.bottom()); ++y) {
            for (int x = std::max(0, area.x); x < std::min(width, area.right()); ++x) count += test(at(x, y)) ? 1 : 0;
        }
        return count;
    }
};

// The window's client area as it is on the screen.
Capture capture_client(const Window& window) {
    Capture capture;
    Size size = test::client_size_on_screen(window.hwnd());
    // BitBlt reads from the screen's DC, so it needs the client area's corner in screen
    // coordinates.
    Point origin = window.client_origin_on_screen();
    capture.width = size.width;
    capture.height = size.height;
    // Copying from the screen gives what a person would see, child windows included, but also
    // anything that covers the window; the test therefore makes the window topmost first.
    unique_window_dc screen(nullptr);
    unique_memory_dc memory(::CreateCompatibleDC(screen.get()));
    unique_hbitmap bitmap(::CreateCompatibleBitmap(screen.get(), size.width, size.height));
    {
        // Lives in a block of its own so that the bitmap is out of the DC again before GetDIBits,
        // which requires that.
        selected_object selection(memory.get(), bitmap.get());
        ::BitBlt(memory.get(), 0, 0, size.width, size.height, screen.get(), origin.x, origin.y, SRCCOPY);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size.width;
    info.bmiHeader.biHeight = -size.height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    // With 32 bits a pixel each row is already a multiple of four bytes, so the rows follow one
    // another without filler.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4);
    ::GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(size.height), bgra.data(), &info, DIB_RGB_COLORS);
    capture.rgb.reserve(bgra.size() / 4 * 3);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        // The bitmap stores blue, green, red and an unused byte; the colours are turned round to
        // red first and the fourth byte is dropped.
        capture.rgb.push_back(bgra[i + 2]);
        capture.rgb.push_back(bgra[i + 1]);
        capture.rgb.push_back(bgra[i]);
    }
    return capture;
}

// The folder for the picture, or nothing if the variable is unset, empty or too long for the
// buffer.
std::optional<std::filesystem::path> screens_folder() {
    wchar_t buffer[MAX_PATH] = {};
    DWORD length = ::GetEnvironmentVariableW(L"KAIRON_SCREENS_DIR", buffer, MAX_PATH);
    // When the value does not fit, the call returns the size it needs, which is at least MAX_PATH;
    // the buffer is then not to be used.
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    return std::filesystem::path(std::wstring(buffer, length));
}

// The limits let through shades of red as well as pure red, since smoothed glyph edges blend into
// the background. The panel's #F0F0F0 fails on its green of 240.
bool is_red(Color c) { return c.red > 180 && c.green < 90 && c.blue < 90; }
// All three parts must be low, so red digits do not count as dark.
bool is_dark(Color c) { return c.red < 100 && c.green < 100 && c.blue < 100; }

TEST(UiScreenshot, DemoWindowWithJapaneseTextsIsSavedAsPng) {
    auto folder = screens_folder();
    // Without a folder there is nowhere to save the picture, so the test is skipped, not failed.
    if (!folder) GTEST_SKIP() << "KAIRON_SCREENS_DIR is not set";

    const Color panel = color("#F0F0F0");
    Window window;
    ASSERT_TRUE(window.create({.title = L"ウィジェット見本", .client_size = {1020, 460}, .placement = Placement::Explicit,
                               .position = {20, 20}, .background = panel}));
    auto& columns = window.set_layout(horizontal_box(10));
    columns.set_padding(Insets::all(10));

    // The countdown's arrangement.
    Frame& countdown = window.add<Frame>(FrameArgs{panel, Insets::all(20)});
    Frame& block = countdown.add<Frame>(FrameArgs{panel});
    countdown.set_layout(vertical_box()).add(block);
    // The cast relies on the layout set just above being a vertical box; with another kind of
    // layout there it would be wrong.
    static_cast<Box*>(countdown.layout())->set_justify(Alignment::Center);
    LabelStyle heading_style{FontSpec{L"Meiryo UI", 14, true}};
    LabelStyle digits_style{FontSpec{L"Meiryo UI", 48, true}, Insets::all(3), color("red")};
    LabelStyle message_style{FontSpec{L"Meiryo UI", 10, false}};
    Label& heading = block.add<Label>(LabelArgs{.text = L"PCをロックまで残り:", .style = heading_style});
    Label& digits = block.add<Label>(LabelArgs{.text = L"15", .style = digits_style});
    Label& message = block.add<Label>(LabelArgs{.text = L"延長する場合は延長時間を、設定変更画面へ移動する場合は解除を選んでください。",
                                                .style = message_style, .alignment = TextAlignment::Center,
                                                .wrap_width = 300});
    Frame& buttons = block.add<Frame>();
    // The buttons are children of this frame, and the grid set on the same frame places them.
    auto& button_grid = buttons.set_layout(std::make_unique<Grid>());
    button_grid.set_row_gap(4);
    const wchar_t* captions[] = {L"10分延長", L"30分延長", L"1時間延長", L"解除"};
    for (int i = 0; i < 4; ++i) {
        Button& button = buttons.add<Button>(ButtonArgs{.text = captions[i]});
        // Fills the grid row by row: button 2 goes to row 1, column 0. Fill makes the buttons of a
        // column equally wide whatever their captions.
        button_grid.add(button, {.row = i / 2, .column = i % 2, .margin = {4, 0, 4, 0}, .horizontal = Alignment::Fill});
    }
    auto& stack = block.set_layout(vertical_box());
    stack.add(heading, {.margin = {0, 0, 0, 10}});
    stack.add(digits, {.margin = {0, 10, 0, 10}});
    stack.add(message, {.margin = {0, 0, 0, 5}});
    stack.add(buttons, {.margin = {0, 10, 0, 10}});
    columns.add(countdown, {.align = Alignment::Fill});

    // The manager's kind of content: tabs, cards, check box, radio buttons and entries.
    Tabs& tabs = window.add<Tabs>();
    // Only this first page gets content; the other three are there for their captions on the tab
    // strip.
    Frame& basic = tabs.add_page(L"基本設定", Insets::all(8));
    tabs.add_page(L"制限ルール設定");
    tabs.add_page(L"祝日設定");
    tabs.add_page(L"バージョン情報");
    LabelStyle note_style{FontSpec{L"Meiryo UI", 10, false}, Insets::all(3), color("#555555")};
    auto& cards = basic.set_layout(std::make_unique<Grid>());
    // Equal weights share the spare width evenly between the two columns of cards.
    cards.set_column_weight(0, 1).set_column_weight(1, 1).set_row_gap(6).set_column_gap(12);

    LabelledFrame& watch_card = basic.add<LabelledFrame>(LabelledFrameArgs{.caption = L"監視", .inner_margin = Insets::all(12)});
    Label& watch_note = watch_card.add<Label>(LabelArgs{.text = L"保存後から反映されます。", .style = note_style});
    // Starts as true, so the bound check box appears ticked in the picture.
    Observable<bool> log_on(true);
    CheckBox& log_on_box = watch_card.add<CheckBox>(CheckBoxArgs{.text = L"Windowsログイン時に監視を開始", .value = Binding<bool>::to(log_on)});
    auto& watch_stack = watch_card.set_layout(vertical_box());
    watch_stack.add(watch_note, {.align = Alignment::Start});
    watch_stack.add(log_on_box, {.margin = {0, 4, 0, 0}, .align = Alignment::Start});
    cards.add(watch_card, {.row = 0, .column = 0, .horizontal = Alignment::Fill, .vertical = Alignment::Fill});

    LabelledFrame& action_card = basic.add<LabelledFrame>(LabelledFrameArgs{.caption = L"制限時の動作", .inner_margin = Insets::all(12)});
    Label& action_note = action_card.add<Label>(LabelArgs{.text = L"制限時間になったときの動作を選択してください。", .style = note_style});
    // Equals the value of the first radio button below, which makes that one the selected choice.
    Observable<std::string> action("lock");
    RadioGroup<std::string> action_group(Binding<std::string>::to(action));
    Frame& radio_line = action_card.add<Frame>();
    auto& radios = radio_line.set_layout(horizontal_box());
    // The group creates the button as a child of `radio_line` and hands it back, and the line's
    // layout then places it. Both steps are needed for each choice.
    radios.add(action_group.add(radio_line, "lock", {.text = L"PCロック"}), {.margin = {0, 0, 10, 0}});
    radios.add(action_group.add(radio_line, "sleep", {.text = L"スリープ"}), {.margin = {0, 0, 10, 0}});
    radios.add(action_group.add(radio_line, "shutdown", {.text = L"シャットダウン"}), {.margin = {0, 0, 10, 0}});
    Frame& seconds_line = action_card.add<Frame>();
    auto& seconds = seconds_line.set_layout(horizontal_box());
    seconds.add(seconds_line.add<Label>(LabelArgs{.text = L"カウントダウン終了まで"}));
    seconds.add(seconds_line.add<Entry>(EntryArgs{.text = L"15", .width_chars = 6}), {.margin = {6, 0, 6, 0}});
    seconds.add(seconds_line.add<Label>(LabelArgs{.text = L"秒"}));
    auto& action_stack = action_card.set_layout(vertical_box());
    action_stack.add(action_note, {.align = Alignment::Start});
    action_stack.add(radio_line, {.margin = {0, 4, 0, 0}, .align = Alignment::Start});
    action_stack.add(seconds_line, {.margin = {0, 8, 0, 0}, .align = Alignment::Start});
    cards.add(action_card, {.row = 0, .column = 1, .horizontal = Alignment::Fill, .vertical = Alignment::Fill});

    LabelledFrame& password_card = basic.add<LabelledFrame>(LabelledFrameArgs{.caption = L"パスワード", .inner_margin = Insets::all(12)});
    Frame& password_line = password_card.add<Frame>();
    auto& password_row = password_line.set_layout(horizontal_box());
    password_row.add(password_line.add<Label>(LabelArgs{.text = L"パスワード:", .width_chars = 10}));
    // Created empty; its text is typed in below, once the layout is complete.
    Entry& password = password_line.add<Entry>(EntryArgs{.width_chars = 16, .masked = true});
    password_row.add(password, {.expand = 1});
    // A copy of the theme's style, so the red colour stays with this one label and the theme is
    // unchanged.
    LabelStyle error_style = theme().label;
    error_style.foreground = color("red");
    Label& error_line = password_card.add<Label>(LabelArgs{.text = L"パスワードが違います。", .style = error_style});
    Button& change = password_card.add<Button>(ButtonArgs{.text = L"設定・変更"});
    auto& password_stack = password_card.set_layout(vertical_box());
    password_stack.add(password_line, {.align = Alignment::Fill});
    password_stack.add(error_line, {.margin = {0, 4, 0, 0}, .align = Alignment::Start});
    password_stack.add(change, {.margin = {0, 4, 0, 0}, .align = Alignment::Start});
    // Spans both columns, below the two cards of the first row.
    cards.add(password_card, {.row = 1, .column = 0, .column_span = 2, .horizontal = Alignment::Fill});
    // The tabs expand and the countdown does not, so they take the width the countdown leaves.
    columns.add(tabs, {.align = Alignment::Fill, .expand = 1});

    // Sent as typed characters, the way a user enters a password, so the picture shows the entry's
    // masking at work.
    for (wchar_t c : std::wstring(L"秘密")) ::SendMessageW(password.hwnd(), WM_CHAR, c, 1);
    window.show();
    // The picture is copied from the screen, where another window in front would be captured
    // instead.
    window.set_topmost(true);
    // The windows are painted only while messages are handled, so waiting without pumping would
    // leave them blank.
    test::pump_for(700);
    ::RedrawWindow(window.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The redraw above has painted everything by the time it returns; this pause lets the result
    // reach the screen before it is copied.
    test::pump_for(300);

    Capture capture = capture_client(window);
    // Creates missing parent folders as well, and is content if the folder already exists.
    std::filesystem::create_directories(*folder);
    const auto path = *folder / L"ui_demo.png";
    ASSERT_NO_THROW(e2e::write_file(path, e2e::encode_png(static_cast<std::uint32_t>(capture.width),
                                                          static_cast<std::uint32_t>(capture.height), capture.rgb)));
    // A loose lower limit that catches an empty or truncated file without depending on how well
    // the picture compresses.
    EXPECT_GT(std::filesystem::file_size(path), 1000u);

    // The digits were drawn in red and the heading in dark text, where the layout put them.
    Rect digits_area = test::rect_in(digits.hwnd(), window.hwnd());
    Rect heading_area = test::rect_in(heading.hwnd(), window.hwnd());
    // The pixel counts are low limits that show text is there; they do not pin down the glyphs,
    // which vary with font smoothing.
    EXPECT_GT(capture.count_in(digits_area, is_red), 100);
    EXPECT_GT(capture.count_in(heading_area, is_dark), 50);
    // No red in the heading's area shows that the digits neither overlap it nor pass on their
    // colour.
    EXPECT_EQ(capture.count_in(heading_area, is_red), 0);
    window.close();
}

}  // namespace
}  // namespace kairon::ui
