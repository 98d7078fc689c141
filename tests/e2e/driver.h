// Drives the real programs from outside, as a person at the PC would: starts them, finds their
// windows, reads and clicks controls, answers message boxes and takes screenshots.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// A program started with its standard output and error on a pipe that a background thread
// collects. The destructor ends the program if it still runs.
class Process {
public:
    // Throws std::runtime_error when the program cannot be started. An override with a value
    // sets the variable for the child, one without removes it; the rest is inherited.
    static Process launch(const std::wstring& exe, const std::vector<std::wstring>& args,
                          const std::map<std::wstring, std::optional<std::wstring>>& env_overrides = {});

    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process();

    // Everything the program has written so far, standard output and error together.
    std::string output() const;
    bool wait_for_output(std::string_view needle, std::chrono::milliseconds timeout) const;
    std::size_t count_occurrences(std::string_view needle) const;

    // The exit status once the program has ended within the time-out, else nothing.
    std::optional<DWORD> wait_exit(std::chrono::milliseconds timeout) const;
    bool running() const;
    void terminate();
    DWORD pid() const;

private:
    struct State;
    explicit Process(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Windows are found by their exact title among the top-level windows; `pid` 0 takes any
// process, and a null `class_name` any class.
enum class Visibility { visible_only, any };

HWND find_window(const std::wstring& title, DWORD pid = 0, const wchar_t* class_name = nullptr,
                 Visibility visibility = Visibility::visible_only);
HWND wait_for_window(const std::wstring& title, std::chrono::milliseconds timeout, DWORD pid = 0,
                     const wchar_t* class_name = nullptr, Visibility visibility = Visibility::visible_only);
bool wait_for_window_gone(HWND window, std::chrono::milliseconds timeout);

std::wstring window_text(HWND window);
std::wstring class_name(HWND window);
// The texts a window shows: its window text; for one of the manager's canvases, which draw their
// texts themselves and keep them as their window text a line each, each line.
std::vector<std::wstring> shown_texts(HWND window);
// Texts of all descendant controls, in z-order (the order of creation unless changed).
std::vector<std::wstring> child_texts(HWND parent);
// The control with the text, or the canvas that draws it.
HWND find_child_by_text(HWND parent, const std::wstring& text);
// The file name box of a system file-open or file-save dialog: the edit with the file name
// control's id, inside its combo box. Null when there is none.
HWND file_dialog_name_box(HWND dialog);
bool is_visible(HWND window);
bool is_enabled(HWND window);
bool is_topmost(HWND window);
RECT window_rect(HWND window);

// Throws std::runtime_error when the button is disabled or hidden: a person could not press it.
void click(HWND button);
// A left click at a point of the window's client area, as the mouse makes it.
void click_at(HWND window, POINT client_point);
// Clicks the caption of a tab of a tab control (another process's), as a person chooses a tab.
void select_tab(HWND tab_control, int index);
// The index of the tab in front.
int selected_tab(HWND tab_control);
// Selects the whole text of an edit, as a drag of the mouse over it would.
void select_all_text(HWND edit);
// The first descendant of the window class (case-insensitive), in z-order.
HWND find_child_by_class(HWND parent, const wchar_t* class_name);
// Asks the window to close, as its close button does.
void close_window(HWND window);
void type_text(HWND edit, const std::wstring& text);
// A key pressed and released, as the keyboard sends it to the window with the focus.
void press_key(HWND window, UINT key, wchar_t character);
// The control that has the keyboard focus in the thread of `window`, or null when none has.
HWND focus_of(HWND window);
void press_return(HWND window);
// A key pressed and released on the window, as the keyboard sends it to the focused control.
void press_key(HWND window, UINT virtual_key);
// The control that has the keyboard focus in the thread of the window, or null.
HWND focused_control(HWND window);

HWND wait_for_message_box(const std::wstring& title, std::chrono::milliseconds timeout, DWORD pid = 0);
// A setup's wizard: its pages add their subcaption to the title, so a visible top-level window
// whose title begins with `prefix`.
HWND find_wizard(const std::wstring& prefix);
HWND wait_for_wizard(const std::wstring& prefix, std::chrono::milliseconds timeout);
std::wstring message_box_text(HWND box);
// IDOK, IDYES, IDNO, IDCANCEL…; throws std::runtime_error when the box has no such button.
void press_message_box_button(HWND box, int id);

// The window's rectangle on the screen (the whole screen for null) as a PNG file; the folder
// is created. False when nothing could be captured or written.
bool save_screenshot(HWND window_or_null_for_screen, const std::wstring& png_path);

// The variable's value, or the empty text when it is not set.
std::wstring env(const wchar_t* name);
// A new, empty folder under the Windows temporary folder.
std::filesystem::path make_temp_dir(std::wstring_view prefix);

// One exchange on a named pipe as any program of the user may make it: the bytes, then the reply
// line (empty when the server closed the connection without one, or there was none to connect to).
std::string pipe_exchange(const wchar_t* pipe_name, const std::string& bytes);
// Throw std::runtime_error when the file cannot be read or written.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

template <class F>
bool poll_until(F pred, std::chrono::milliseconds timeout, std::chrono::milliseconds step = 50ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

// Puts a program in place of a tool of the Windows system directory (for example a recorder
// as shutdown.exe) and puts the original back when it goes out of scope.
//
// Under Wine the file in system32 is only a placeholder for a builtin program, and Wine runs
// its builtin even when a native program has been copied over the placeholder. The native copy
// runs only with the load-order override "<name>=native"; this class sets it for the time of
// the planting in the prefix's registry (HKCU\Software\Wine\DllOverrides), which every new
// process reads. WINEDLLOVERRIDES would do too, but only in the Unix environment of the Wine
// session: a value a Windows process puts in a child's environment block is overridden by the
// session's own. On Windows the registry value means nothing.
class PlantedSystemTool {
public:
    // Throws std::runtime_error when the tool cannot be replaced.
    PlantedSystemTool(const std::filesystem::path& replacement, const std::wstring& tool_name);
    PlantedSystemTool(const PlantedSystemTool&) = delete;
    PlantedSystemTool& operator=(const PlantedSystemTool&) = delete;
    ~PlantedSystemTool();

    const std::filesystem::path& path() const { return tool_; }

private:
    void restore() noexcept;

    std::filesystem::path tool_;
    std::filesystem::path saved_;
    bool had_original_ = false;
    std::wstring override_name_;
    std::optional<std::wstring> previous_override_;
};

}  // namespace e2e
