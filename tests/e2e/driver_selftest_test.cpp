// The driver proven on windows and programs of the test's own, before it drives the real ones.
#include "driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <stdexcept>

#include "png_writer.h"

namespace e2e {
namespace {

// PNG ------------------------------------------------------------------------------------------

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Three bytes a pixel, rows from the top with neither filter bytes nor padding, so the size is
    // width × height × 3.
    std::vector<std::uint8_t> rgb;
};

// Reads four bytes, highest first: 00 00 01 2C gives 300. Each byte goes through uint8_t before it
// is widened, because a plain char may be signed and a byte from 0x80 up would otherwise fill the
// upper bits with ones. Throws when fewer than four bytes are left.
std::uint32_t big_endian_at(const std::string& bytes, std::size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("PNG cut short");
    return (std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24) | (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(bytes[at + 3])};
}

// Reads back what encode_png writes (RGB, stored deflate blocks, no filter), checking every
// checksum on the way; throws on anything else.
DecodedPng decode_png(const std::string& png) {
    if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("no PNG signature");
    DecodedPng image;
    std::string zlib;
    bool ended = false;
    for (std::size_t at = 8; at < png.size() && !ended;) {
        const std::uint32_t length = big_endian_at(png, at);
        // A chunk is its data plus 12 bytes: length, type and CRC, four each. An IHDR with 13
        // bytes of data takes 25, so the next chunk starts at 8 + 25 = 33.
        if (at + 12 + length > png.size()) throw std::runtime_error("chunk cut short");
        const std::string type = png.substr(at + 4, 4);
        const std::string data = png.substr(at + 8, length);
        // The CRC covers the type and the data but not the length field, hence the start at `at +
        // 4` and the 4 + length bytes.
        if (big_endian_at(png, at + 8 + length) != crc32(png.substr(at + 4, 4 + length))) throw std::runtime_error("bad CRC in " + type);
        if (type == "IHDR") {
            image.width = big_endian_at(data, 0);
            image.height = big_endian_at(data, 4);
            // After the two sizes come bit depth 8, colour type 2 (RGB) and zeros for compression,
            // filter and interlace. The explicit length 5 is needed because the literal contains
            // zero bytes, at which a plain string construction would stop.
            if (data.substr(8) != std::string("\x08\x02\x00\x00\x00", 5)) throw std::runtime_error("not 8-bit RGB");
        } else if (type == "IDAT") {
            // One zlib stream may be spread over several IDAT chunks, so they are joined first and
            // unpacked only after the last chunk.
            zlib += data;
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (!ended) throw std::runtime_error("no IEND");
    // Six bytes are the least possible: two of header and four of Adler-32. The header, read as
    // one big-endian number, must be a multiple of 31; 0x7801 is 30721 = 31 × 991.
    if (zlib.size() < 6 || ((static_cast<std::uint8_t>(zlib[0]) << 8) | static_cast<std::uint8_t>(zlib[1])) % 31 != 0) {
        throw std::runtime_error("bad zlib header");
    }
    std::string raw;
    std::size_t at = 2;
    for (bool final_block = false; !final_block;) {
        // Each stored block begins with five bytes: one with the flags, two with the length and
        // two with its complement.
        if (at + 5 > zlib.size()) throw std::runtime_error("deflate cut short");
        // Bit 0 marks the last block and bits 1 and 2 hold the block type, 0 for stored. Stored
        // data ends on a whole byte, so the next block's flags again start at bit 0.
        final_block = zlib[at] & 1;
        if ((zlib[at] & 6) != 0) throw std::runtime_error("not a stored block");
        // Deflate stores its lengths low byte first, unlike the big-endian fields of PNG and the
        // closing Adler-32.
        const std::size_t length = static_cast<std::uint8_t>(zlib[at + 1]) | (static_cast<std::uint8_t>(zlib[at + 2]) << 8);
        const std::size_t complement = static_cast<std::uint8_t>(zlib[at + 3]) | (static_cast<std::uint8_t>(zlib[at + 4]) << 8);
        if ((length ^ 0xFFFF) != complement) throw std::runtime_error("bad stored length");
        // substr shortens silently when the data is cut off, but `at` still moves by the full
        // length. It then lies past the end, and the check at the top of the loop or the read of
        // the Adler-32 throws.
        raw += zlib.substr(at + 5, length);
        at += 5 + length;
    }
    if (big_endian_at(zlib, at) != adler32(raw)) throw std::runtime_error("bad Adler-32");
    // Each row has one filter byte before its pixels: 2 pixels make 7 bytes, and a 2 × 2 image 14.
    const std::size_t row = std::size_t{image.width} * 3 + 1;
    if (raw.size() != row * image.height) throw std::runtime_error("wrong amount of pixel data");
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (raw[y * row] != 0) throw std::runtime_error("unexpected filter");
        image.rgb.insert(image.rgb.end(), raw.begin() + static_cast<std::ptrdiff_t>(y * row + 1),
                         raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    return image;
}

// The empty inputs pin down the starting values: a CRC-32 of nothing is 0, while Adler-32 starts
// its first sum at 1.
TEST(PngWriter, ChecksumsMatchTheirPublishedCheckValues) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(adler32("Wikipedia"), 0x11E60398u);
    EXPECT_EQ(adler32(""), 1u);
}

TEST(PngWriter, SmallImageReadsBackPixelForPixel) {
    // Red, green, blue and a pixel with three different values, so swapped channels, pixels or
    // rows would all show.
    const std::vector<std::uint8_t> rgb{255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3};
    const DecodedPng image = decode_png(encode_png(2, 2, rgb));
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.rgb, rgb);
}

TEST(PngWriter, LargeImageSpansSeveralStoredBlocks) {
    std::vector<std::uint8_t> rgb(300 * 300 * 3);
    // i * 7 alone repeats every 256 bytes. The slowly growing i / 1000 shifts the pattern along
    // the image, so that a misplaced stretch of data is less likely to go unnoticed.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
    const std::string png = encode_png(300, 300, rgb);
    // The 270300 raw bytes exceed the 65535 that one stored block can hold, so at least five
    // blocks are needed and decode_png has to follow the final flag across them.
    EXPECT_GT(png.size(), 270'300u);  // (300 × 3 + 1) × 300 bytes of raw rows, uncompressed
    EXPECT_EQ(decode_png(png).rgb, rgb);
}

TEST(PngWriter, RefusesSizesThatDoNotMatchThePixels) {
    // 2 × 2 pixels need 12 bytes, and 11 are given. In the next two cases the empty pixel data
    // does match the size of 0, so it is the zero side itself that must be refused.
    EXPECT_THROW(encode_png(2, 2, std::vector<std::uint8_t>(11)), std::invalid_argument);
    EXPECT_THROW(encode_png(0, 1, {}), std::invalid_argument);
    EXPECT_THROW(encode_png(1, 0, {}), std::invalid_argument);
}

// Windows of our own ---------------------------------------------------------------------------

constexpr COLORREF background = RGB(200, 30, 40);
// The ids are passed in the menu parameter when the buttons are created and come back in the low
// word of WM_COMMAND, where procedure() compares them.
constexpr int button_id = 101;
constexpr int disabled_button_id = 102;

// A window on a thread with its own message loop, as another program's window would be.
class TestWindow {
public:
    // Returns only once run() has created the windows, so a test can use the handles at once. The
    // wait also keeps the local promise, which the thread holds by reference, in scope until it is
    // signalled.
    TestWindow() {
        std::promise<void> ready;
        auto created = ready.get_future();
        // Started in the body, when every member already has its initial value. In the initialiser
        // list the thread could set thread_id_ before its default of 0 was written over it, since
        // that member is declared after thread_.
        thread_ = std::thread([this, &ready] { run(ready); });
        created.wait();
    }
    // The windows keep this object's address in their user data, so it must neither be copied nor
    // change its place.
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    // A window can be destroyed only by the thread that created it, so the closing is posted
    // there, and WM_QUIT then ends the message loop. After the join both handles are dead, which
    // GoneWindowGivesFalse relies on. A test may have closed a window before, hence the IsWindow
    // checks.
    ~TestWindow() {
        if (::IsWindow(window)) ::PostMessageW(window, WM_CLOSE, 0, 0);
        if (::IsWindow(hidden)) ::PostMessageW(hidden, WM_CLOSE, 0, 0);
        ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }

    // run() sets the handles before it signals that it is ready and leaves them alone afterwards,
    // so the test thread reads them without a lock.
    HWND window = nullptr;
    HWND hidden = nullptr;
    HWND label = nullptr;
    HWND button = nullptr;
    HWND disabled_button = nullptr;
    HWND edit = nullptr;
    // Counted on the window's thread and read on the test's, therefore atomic.
    std::atomic<int> returns{0};

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // Null until WM_NCCREATE has stored the pointer. Some messages arrive even before that
        // one, so the cases below check `self` before using it.
        auto* self = reinterpret_cast<TestWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
        case WM_NCCREATE:
            ::SetWindowLongPtrW(window, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
            // Goes on to DefWindowProcW, which sets the title and returns TRUE. A return of 0 here
            // would make CreateWindowExW fail.
            break;
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(window, &client);
            // The class has no background brush, so this fill alone gives the window the colour
            // that the screenshot test looks for.
            HBRUSH brush = ::CreateSolidBrush(background);
            ::FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
            ::DeleteObject(brush);
            return 1;
        }
        case WM_COMMAND:
            // The button notifies its parent, and the new label text is the sign by which
            // ClickPressesTheButton knows that the click arrived.
            if (self != nullptr && LOWORD(wparam) == button_id && HIWORD(wparam) == BN_CLICKED) {
                ::SetWindowTextW(self->label, L"押された");
            }
            return 0;
        case WM_KEYDOWN:
            // Only keys that reach the test's own windows are counted; those for the edit go to
            // the edit's own procedure.
            if (self != nullptr && wparam == VK_RETURN) ++self->returns;
            return 0;
        // Posts no WM_QUIT: a test may close one window while the thread must go on serving the
        // other. The destructor ends the loop.
        case WM_DESTROY:
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    void run(std::promise<void>& ready) {
        // Stored before the ready signal, as the destructor needs it to post WM_QUIT to this
        // thread.
        thread_id_ = ::GetCurrentThreadId();
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        // The class stays registered for the life of the process, so from the second TestWindow on
        // the registration fails and the first one serves. That works because procedure() is
        // static and finds its object through the window.
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = instance;
        window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = L"KaironE2ESelfTest";
        ::RegisterClassW(&window_class);
        // A popup without caption or border has a client area as large as its window, so client
        // coordinates are also pixel positions in the 360 × 220 screenshot. Topmost keeps other
        // ordinary windows from covering it in a capture. The last argument, `this`, reaches
        // WM_NCCREATE as lpCreateParams.
        window = ::CreateWindowExW(WS_EX_TOPMOST, L"KaironE2ESelfTest", L"E2E 自己テスト", WS_POPUP | WS_VISIBLE, 100, 120, 360, 220,
                                   nullptr, nullptr, instance, this);
        // The order in which the four controls are created is the order child_texts must return in
        // ReadsTextsStateAndPlace.
        label = ::CreateWindowExW(0, L"STATIC", L"ラベル", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, window, nullptr, instance, nullptr);
        button = ::CreateWindowExW(0, L"BUTTON", L"押す", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 40, 100, 28, window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(button_id)), instance, nullptr);
        disabled_button = ::CreateWindowExW(0, L"BUTTON", L"無効", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, 120, 40, 100,
                                            28, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(disabled_button_id)), instance,
                                            nullptr);
        edit = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 80, 200, 24, window,
                                 nullptr, instance, nullptr);
        // The same class and procedure, but neither visible nor topmost, for the tests that need
        // the opposite of `window`.
        hidden = ::CreateWindowExW(0, L"KaironE2ESelfTest", L"E2E 隠し", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, instance, this);
        ::UpdateWindow(window);
        // Not before all handles are set, because the constructor returns as soon as this is
        // signalled.
        ready.set_value();
        MSG message;
        // Stops at 0, which is WM_QUIT, and also at -1, which GetMessageW returns on an error and
        // which would pass as true without the comparison.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
            if (message.message == WM_CLOSE) ::DestroyWindow(message.hwnd);
        }
        // Windows that are still open when WM_QUIT arrives are destroyed here, on the thread that
        // owns them.
        if (::IsWindow(window)) ::DestroyWindow(window);
        if (::IsWindow(hidden)) ::DestroyWindow(hidden);
    }

    std::thread thread_;
    DWORD thread_id_ = 0;
};

TEST(DriverWindows, FindsAVisibleWindowByTitleProcessAndClass) {
    TestWindow test;
    EXPECT_EQ(wait_for_window(L"E2E 自己テスト", 10s), test.window);
    EXPECT_EQ(wait_for_window(L"E2E 自己テスト", 10s, ::GetCurrentProcessId(), L"KaironE2ESelfTest"), test.window);
    // The title matches but the process does not; the next lines do the same for the class and for
    // a title of which only the beginning fits.
    EXPECT_EQ(find_window(L"E2E 自己テスト", ::GetCurrentProcessId() + 1), nullptr);
    EXPECT_EQ(find_window(L"E2E 自己テスト", 0, L"#32770"), nullptr);
    EXPECT_EQ(find_window(L"E2E 自己"), nullptr);
}

TEST(DriverWindows, FindsAHiddenWindowOnlyWhenAskedTo) {
    TestWindow test;
    EXPECT_EQ(find_window(L"E2E 隠し"), nullptr);
    EXPECT_EQ(find_window(L"E2E 隠し", 0, nullptr, Visibility::any), test.hidden);
    EXPECT_FALSE(is_visible(test.hidden));
}

TEST(DriverWindows, ReadsTextsStateAndPlace) {
    TestWindow test;
    EXPECT_EQ(window_text(test.window), L"E2E 自己テスト");
    // The empty edit must appear as an empty text and not be left out.
    EXPECT_EQ(child_texts(test.window), (std::vector<std::wstring>{L"ラベル", L"押す", L"無効", L""}));
    EXPECT_EQ(find_child_by_text(test.window, L"押す"), test.button);
    EXPECT_EQ(find_child_by_text(test.window, L"押さない"), nullptr);
    EXPECT_TRUE(is_visible(test.window));
    EXPECT_TRUE(is_topmost(test.window));
    EXPECT_FALSE(is_topmost(test.hidden));
    EXPECT_FALSE(is_enabled(test.disabled_button));
    const RECT rect = window_rect(test.window);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 120);
    EXPECT_EQ(rect.right - rect.left, 360);
    EXPECT_EQ(rect.bottom - rect.top, 220);
}

TEST(DriverWindows, ClickPressesTheButton) {
    TestWindow test;
    click(test.button);
    EXPECT_TRUE(poll_until([&] { return window_text(test.label) == L"押された"; }, 10s)) << narrow(window_text(test.label));
}

TEST(DriverWindows, ClickRefusesDisabledHiddenAndMissingButtons) {
    TestWindow test;
    EXPECT_THROW(click(test.disabled_button), std::runtime_error);
    // This window is enabled but not visible, so only the check for visibility can refuse it.
    EXPECT_THROW(click(test.hidden), std::runtime_error);
    EXPECT_THROW(click(nullptr), std::runtime_error);
}

TEST(DriverWindows, TypesTextAndPressesReturn) {
    TestWindow test;
    type_text(test.edit, L"日本語 abc");
    EXPECT_TRUE(poll_until([&] { return window_text(test.edit) == L"日本語 abc"; }, 10s)) << narrow(window_text(test.edit));
    // Sent to the window and not to the edit, because the count is kept in the window's own
    // procedure.
    press_return(test.window);
    EXPECT_TRUE(poll_until([&] { return test.returns.load() == 1; }, 10s));
}

TEST(DriverWindows, NoticesAWindowGoing) {
    TestWindow test;
    EXPECT_FALSE(wait_for_window_gone(test.window, 100ms));
    ::PostMessageW(test.window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(wait_for_window_gone(test.window, 10s));
}

TEST(DriverScreenshots, CaptureTheWindowAsItIsOnTheScreen) {
    TestWindow test;
    const auto folder = make_temp_dir(L"kairon-e2e-shot-");
    // The sub folder does not exist yet; save_screenshot has to create it.
    const auto path = folder / L"sub folder" / L"window.png";
    // The window paints itself on its own thread; wait until the screen shows its colour.
    DecodedPng image;
    const bool painted = poll_until(
        [&] {
            if (!save_screenshot(test.window, path.wstring())) return false;
            image = decode_png(read_file(path));
            // Row 200, column 300 in an image 360 wide: (200 × 360 + 300) × 3 = 216900 is the
            // index of the red byte. The size check in the next line keeps a smaller image from
            // being read past its end.
            const std::size_t pixel = (std::size_t{200} * image.width + 300) * 3;  // inside, clear of the controls
            return image.rgb.size() > pixel + 2 && image.rgb[pixel] == 200 && image.rgb[pixel + 1] == 30 && image.rgb[pixel + 2] == 40;
        },
        10s, 200ms);
    EXPECT_TRUE(painted);
    EXPECT_EQ(image.width, 360u);
    EXPECT_EQ(image.height, 220u);

    // With the variable set, a picture of the screen is also kept outside the temporary folder,
    // which is deleted at the end of the test.
    if (const std::wstring screens = env(L"KAIRON_SCREENS_DIR"); !screens.empty()) {
        EXPECT_TRUE(save_screenshot(nullptr, (std::filesystem::path(screens) / L"driver_selftest_screen.png").wstring()));
    }
    const auto screen_path = folder / L"screen.png";
    ASSERT_TRUE(save_screenshot(nullptr, screen_path.wstring()));
    const DecodedPng screen = decode_png(read_file(screen_path));
    // Null stands for the virtual screen, which spans all monitors and not just the primary one.
    EXPECT_EQ(screen.width, static_cast<std::uint32_t>(::GetSystemMetrics(SM_CXVIRTUALSCREEN)));
    EXPECT_EQ(screen.height, static_cast<std::uint32_t>(::GetSystemMetrics(SM_CYVIRTUALSCREEN)));
    std::filesystem::remove_all(folder);
}

TEST(DriverScreenshots, GoneWindowGivesFalse) {
    HWND gone = nullptr;
    {
        TestWindow test;
        gone = test.window;
    }
    ASSERT_FALSE(::IsWindow(gone));
    const auto folder = make_temp_dir(L"kairon-e2e-gone-");
    EXPECT_FALSE(save_screenshot(gone, (folder / L"x.png").wstring()));
    std::filesystem::remove_all(folder);
}

TEST(DriverMessageBoxes, ReadsTheTextAndPressesTheChosenButton) {
    // MessageBoxW blocks until it is answered, so it needs a thread of its own. Without
    // launch::async the call could be deferred until get(), and the box would not appear while the
    // test waits for it.
    auto answer = std::async(std::launch::async, [] { return ::MessageBoxW(nullptr, L"本文です。\n二行目", L"E2E 確認", MB_YESNO); });
    const HWND box = wait_for_message_box(L"E2E 確認", 20s, ::GetCurrentProcessId());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(message_box_text(box), L"本文です。\n二行目");
    // A box with Yes and No has no OK button. The refused press must leave the box open for the
    // next line.
    EXPECT_THROW(press_message_box_button(box, IDOK), std::runtime_error);
    press_message_box_button(box, IDNO);
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDNO);
}

// Programs -------------------------------------------------------------------------------------

std::wstring recorder() {
    const std::wstring path = env(L"KAIRON_RECORDER_EXE");
    // An unset variable fails the test with a clear message instead of an attempt to launch an
    // empty path.
    if (path.empty()) throw std::runtime_error("KAIRON_RECORDER_EXE is not set");
    return path;
}

TEST(DriverProcess, CollectsOutputAndExitStatusWithTheGivenEnvironment) {
    const auto folder = make_temp_dir(L"kairon-e2e-process-");
    const auto log = folder / L"log.txt";
    ::SetEnvironmentVariableW(L"KAIRON_RECORDER_EXIT", L"9");
    // The arguments cover text outside ASCII, a space and an empty string, each of which must
    // reach the program as one argument of its own.
    Process process = Process::launch(recorder(), {L"一", L"two words", L""},
                                      {{L"KAIRON_RECORDER_LOG", log.wstring()}, {L"kairon_recorder_exit", std::nullopt}});
    ::SetEnvironmentVariableW(L"KAIRON_RECORDER_EXIT", nullptr);
    EXPECT_EQ(process.wait_exit(30s), 0u);  // the variable, removed under another case, was not inherited
    EXPECT_FALSE(process.running());
    // Waits although the program has ended, because the background thread may still be emptying
    // the pipe.
    EXPECT_TRUE(process.wait_for_output("[\"一\",\"two words\",\"\"]\n", 10s)) << process.output();
    EXPECT_EQ(process.count_occurrences("\"two words\""), 1u);
    EXPECT_EQ(process.count_occurrences("nowhere"), 0u);
    EXPECT_EQ(read_file(log), "[\"一\",\"two words\",\"\"]\n");
    EXPECT_NE(process.pid(), 0u);
    std::filesystem::remove_all(folder);
}

TEST(DriverProcess, WaitsTerminatesAndReportsTheStatus) {
    const auto folder = make_temp_dir(L"kairon-e2e-process-");
    Process process = Process::launch(recorder(), {L"waiting"},
                                      {{L"KAIRON_RECORDER_LOG", (folder / L"log.txt").wstring()},
                                       {L"KAIRON_RECORDER_SLEEP_MS", L"120000"},
                                       {L"KAIRON_RECORDER_EXIT", L"5"}});
    // The line shows that the program is up and has done its recording, so what follows tests a
    // running program and not one still starting.
    EXPECT_TRUE(process.wait_for_output("[\"waiting\"]", 30s)) << process.output();
    EXPECT_TRUE(process.running());
    EXPECT_EQ(process.wait_exit(200ms), std::nullopt);
    process.terminate();
    // Asked straight after terminate(), so that call must not return before the program has ended.
    EXPECT_FALSE(process.running());
    // The status comes from terminate(), not the 5 that the recorder was told to return.
    EXPECT_EQ(process.wait_exit(0ms), 1u);
    EXPECT_FALSE(process.wait_for_output("never written", 100ms));
    std::filesystem::remove_all(folder);
}

TEST(DriverProcess, MissingProgramThrows) {
    EXPECT_THROW(Process::launch(L"C:\\no such folder\\missing.exe", {}), std::runtime_error);
}

TEST(DriverProcess, DestructorEndsARunningProgram) {
    DWORD pid = 0;
    {
        Process process = Process::launch(recorder(), {}, {{L"KAIRON_RECORDER_SLEEP_MS", L"120000"}, {L"KAIRON_RECORDER_LOG", L"NUL"}});
        pid = process.pid();
        ASSERT_TRUE(process.running());
    }
    // The id may no longer open once the process is gone, which also counts as success. If another
    // handle keeps the process object alive, it must already be signalled, hence the wait of 0.
    const HANDLE handle = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (handle != nullptr) {
        EXPECT_EQ(::WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
        ::CloseHandle(handle);
    }
}

TEST(DriverSystemTools, PlantedToolRunsByItsFullPathAndTheOriginalComesBack) {
    wchar_t directory[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::filesystem::path shutdown = std::filesystem::path(std::wstring(directory, length)) / L"shutdown.exe";
    const std::string original = read_file(shutdown);
    const auto folder = make_temp_dir(L"kairon-e2e-plant-");
    const auto log = folder / L"log.txt";
    {
        // The constructor throws when the tool cannot be replaced, so the launch below, with real
        // shutdown arguments, is then not reached.
        PlantedSystemTool planted(recorder(), L"shutdown.exe");
        EXPECT_EQ(planted.path(), shutdown);
        Process process = Process::launch(shutdown.wstring(), {L"/s", L"/t", L"0", L"/f"}, {{L"KAIRON_RECORDER_LOG", log.wstring()}});
        EXPECT_EQ(process.wait_exit(30s), 0u);
        EXPECT_EQ(read_file(log), "[\"/s\",\"/t\",\"0\",\"/f\"]\n");
    }
    // Runs after the destructor: the bytes must be the original ones again and the saved copy
    // beside the tool gone.
    EXPECT_EQ(read_file(shutdown), original);
    EXPECT_FALSE(std::filesystem::exists(shutdown.wstring() + L".kairon-original"));
    std::filesystem::remove_all(folder);
}

TEST(DriverSystemTools, PlantedNewToolIsRemovedAfterwards) {
    std::filesystem::path path;
    {
        // No tool of this name is expected in the system directory, so there is nothing to put
        // back and the planted file must simply disappear.
        PlantedSystemTool planted(recorder(), L"kairon-e2e-tool.exe");
        path = planted.path();
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Files and helpers ----------------------------------------------------------------------------

TEST(DriverHelpers, TemporaryFoldersAreNewAndFilesRoundTrip) {
    const auto first = make_temp_dir(L"kairon-e2e-");
    const auto second = make_temp_dir(L"kairon-e2e-");
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::filesystem::is_directory(first));
    EXPECT_TRUE(std::filesystem::is_empty(first));
    // The explicit length carries the string past its zero byte. That byte and the CR LF would
    // expose reading or writing as text.
    const std::string bytes("a\0b\r\n日本", 10);
    write_file(first / L"ファイル.bin", bytes);
    EXPECT_EQ(read_file(first / L"ファイル.bin"), bytes);
    EXPECT_THROW(read_file(first / L"missing"), std::runtime_error);
    // Unlike save_screenshot, write_file does not create a missing folder.
    EXPECT_THROW(write_file(first / L"no folder" / L"x", "x"), std::runtime_error);
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

TEST(DriverHelpers, EnvironmentAndPolling) {
    ::SetEnvironmentVariableW(L"KAIRON_E2E_SAMPLE", L"値");
    EXPECT_EQ(env(L"KAIRON_E2E_SAMPLE"), L"値");
    ::SetEnvironmentVariableW(L"KAIRON_E2E_SAMPLE", nullptr);
    EXPECT_EQ(env(L"KAIRON_E2E_SAMPLE"), L"");

    int calls = 0;
    // The third call returns true and the count stays at 3, so the predicate is not called again
    // after it has succeeded.
    EXPECT_TRUE(poll_until([&] { return ++calls == 3; }, 10s, 1ms));
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(poll_until([] { return false; }, 50ms, 10ms));
}

}  // namespace
}  // namespace e2e
