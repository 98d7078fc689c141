// A list that draws rows beside one row of real controls must show no seam between them: the
// drawn marks are the pixels the controls themselves draw.
#include <gtest/gtest.h>

#include <vector>

#include "ui/check_box.h"
#include "ui/drawn_controls.h"
#include "ui/font.h"
#include "ui/text_convert.h"
#include "ui/dpi.h"
#include "ui/frame.h"
#include "ui/window.h"
#include "ui_test_support.h"

namespace kairon::ui {
namespace {

// The pixels of `width` x `height` as `draw` leaves them on a background of `background`.
std::vector<COLORREF> pixels_of(int width, int height, Color background, const std::function<void(HDC)>& draw) {
    // The screen's DC serves only as the model for the memory DC and the bitmap, so it can be
    // released before any drawing starts.
    const HDC screen = ::GetDC(nullptr);
    const HDC dc = ::CreateCompatibleDC(screen);
    // Made to match the screen and not the new memory DC: that DC still holds its initial
    // monochrome bitmap, and a bitmap made to match it would have no colours.
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(nullptr, screen);
    // The previous bitmap is kept so that it can be selected back at the end; a bitmap must not be
    // deleted while a DC still holds it.
    const HGDIOBJ old = ::SelectObject(dc, bitmap);
    const RECT all{0, 0, width, height};
    ::FillRect(dc, &all, brush_for(background));
    // The background is filled in beforehand, so a pixel that `draw` leaves alone compares equal
    // between two renderings.
    draw(dc);
    std::vector<COLORREF> pixels;
    // Row by row from the top: pixel (x, y) lands at index y * width + x, so two images of equal
    // size can be compared index by index.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels.push_back(::GetPixel(dc, x, y));
    }
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return pixels;
}

// The programs show version 6 of the common controls, which a manifest asks for; this test
// program has none, so it asks for them in an activation context of its own.
class CommonControlsSix {
public:
    // Writes the manifest to a temporary file, makes a context from it and activates that for the
    // calling thread. Each failure on the way leaves `cookie_` at 0, which is what active()
    // reports.
    CommonControlsSix() {
        wchar_t folder[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, folder);
        // GetTempPathW ends the folder with a backslash, so the name follows directly.
        path_ = std::wstring(folder) + L"kairon-drawn-controls.manifest";
        const char manifest[] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><dependency><dependentAssembly>"
            "<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
            "processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
            "</dependentAssembly></dependency></assembly>";
        // CREATE_ALWAYS replaces a manifest that an earlier run left behind.
        const HANDLE file = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        // The size written leaves out the array's terminating null, which is no part of the XML.
        DWORD written = 0;
        ::WriteFile(file, manifest, sizeof manifest - 1, &written, nullptr);
        ::CloseHandle(file);
        ACTCTXW context{};
        context.cbSize = sizeof context;
        context.lpSource = path_.c_str();
        context_ = ::CreateActCtxW(&context);
        if (context_ != INVALID_HANDLE_VALUE && !::ActivateActCtx(context_, &cookie_)) cookie_ = 0;
    }
    // Undoes the constructor in reverse: deactivate, release, then delete the file. Each of the
    // first two steps runs only if its counterpart succeeded. Deactivation belongs to the thread
    // that activated, so the object must live and die on one thread.
    ~CommonControlsSix() {
        if (cookie_) ::DeactivateActCtx(0, cookie_);
        if (context_ != INVALID_HANDLE_VALUE) ::ReleaseActCtx(context_);
        ::DeleteFileW(path_.c_str());
    }
    bool active() const { return cookie_ != 0; }

private:
    std::wstring path_;
    // CreateActCtxW reports failure with this value and not with null, so one test covers both a
    // failed call and one never made.
    HANDLE context_ = INVALID_HANDLE_VALUE;
    ULONG_PTR cookie_ = 0;
};

// One button look to compare: `style` goes into the real button's window style and also chooses
// between the painter's two mark methods; `what` only names the case in failure messages.
struct MarkCase {
    const char* what;
    DWORD style;
    bool checked;
};

class DrawnMarks : public ::testing::TestWithParam<MarkCase> {};

// Renders the mark twice on the same background, once by the real button and once by
// ControlPainter, and counts the pixels that differ. It then has the painter draw the opposite
// state.
TEST_P(DrawnMarks, LookAsTheButtonDrawsItsOwn) {
    const MarkCase& mark = GetParam();
    // Comes before the window so that the button is created while the context is active; as the
    // first such local it is also destroyed after the window.
    const CommonControlsSix six;
    ASSERT_TRUE(six.active());
    Window window;
    ASSERT_TRUE(window.create({.title = L"marks", .client_size = {120, 60}}));
    Frame& frame = window.add<Frame>();
    window.show();
    const int dpi = window.dpi();
    const int width = system_metric(SM_CXMENUCHECK, dpi);
    const int height = scale(22, dpi);
    // The caption is empty, so the mark is all the button has to show. Neither style is an
    // automatic one, so the state changes only through BM_SETCHECK.
    const HWND button = ::CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | mark.style, 0, 0, width, height,
                                          frame.hwnd(), nullptr, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    ::SendMessageW(button, BM_SETCHECK, mark.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    const Color background = frame.background();

    // WM_PRINTCLIENT makes the button draw into the given DC, so the result does not depend on
    // what covers the window on the screen.
    const std::vector<COLORREF> real = pixels_of(width, height, background, [&](HDC dc) {
        ::SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    });
    const ControlPainter painter(button);
    const std::vector<COLORREF> drawn = pixels_of(width, height, background, [&](HDC dc) {
        if (mark.style == BS_RADIOBUTTON) {
            painter.radio_mark(dc, {0, 0, width, height}, mark.checked);
        } else {
            painter.check_mark(dc, {0, 0, width, height}, mark.checked);
        }
    });
    std::size_t differing = 0;
    // `drawn` is indexed by the size of `real`; both were made with the same width and height.
    for (std::size_t at = 0; at < real.size(); ++at) differing += real[at] != drawn[at] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << mark.what << ": " << differing << " of " << real.size() << " pixels differ";

    // And the marks of the two states differ, so that the comparison sees the state.
    const std::vector<COLORREF> other = pixels_of(width, height, background, [&](HDC dc) {
        if (mark.style == BS_RADIOBUTTON) {
            painter.radio_mark(dc, {0, 0, width, height}, !mark.checked);
        } else {
            painter.check_mark(dc, {0, 0, width, height}, !mark.checked);
        }
    });
    EXPECT_NE(other, drawn) << mark.what;
    ::DestroyWindow(button);
}

// Both styles in both states; each case runs as a test of its own, with a new window and button.
INSTANTIATE_TEST_SUITE_P(CheckAndRadio, DrawnMarks,
                         ::testing::Values(MarkCase{"check box, off", BS_CHECKBOX, false},
                                           MarkCase{"check box, on", BS_CHECKBOX, true},
                                           MarkCase{"radio button, off", BS_RADIOBUTTON, false},
                                           MarkCase{"radio button, on", BS_RADIOBUTTON, true}));

// An entry's text where the edit control puts it, on its background. (Its sunken edge is drawn
// outside the client area, which WM_PRINTCLIENT does not show; the screenshots do.)
TEST(DrawnControls, AnEntryShowsItsTextAsTheEditControlDoes) {
    const CommonControlsSix six;
    ASSERT_TRUE(six.active());
    Window window;
    ASSERT_TRUE(window.create({.title = L"entry", .client_size = {200, 100}}));
    Frame& frame = window.add<Frame>();
    window.show();
    const int dpi = window.dpi();
    // The edit control and the painter get this same font; with two different ones the glyphs
    // could not match.
    const HFONT font = font_for(FontSpec{}, dpi);
    const Size size{scale(28, dpi), scale(26, dpi)};
    // Two digits, one digit and none: centring puts the text in a different place for each length,
    // and the empty one leaves the bare background.
    for (const wchar_t* text : {L"21", L"7", L""}) {
        const HWND real = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text, WS_CHILD | WS_VISIBLE | ES_CENTER, 0, 0,
                                            size.width, size.height, frame.hwnd(), nullptr, nullptr, nullptr);
        ASSERT_NE(real, nullptr);
        ::SendMessageW(real, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        // A client rectangle starts at (0, 0), so `right` and `bottom` are its width and height.
        RECT client{};
        ::GetClientRect(real, &client);
        const std::vector<COLORREF> shown = pixels_of(client.right, client.bottom, frame.background(), [&](HDC dc) {
            ::SendMessageW(real, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        });
        const ControlPainter painter(real);
        // The thickness of the sunken edge on one side: a control 28 wide with a client area 24
        // wide has an edge of 2.
        const int edge = (size.width - client.right) / 2;
        const std::vector<COLORREF> drawn = pixels_of(client.right, client.bottom, frame.background(), [&](HDC dc) {
            // Shifted up and left by the edge, so the entry's client area starts at (0, 0) of the
            // bitmap, as in the control's own picture, and the edge falls outside.
            painter.entry(dc, {-edge, -edge, size.width, size.height}, text, font, true);
        });
        std::size_t differing = 0;
        for (std::size_t at = 0; at < shown.size(); ++at) differing += shown[at] != drawn[at] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "\"" << to_utf8(text) << "\": " << differing << " of " << shown.size()
                                 << " pixels differ";
        ::DestroyWindow(real);
    }
}

}  // namespace
}  // namespace kairon::ui
