#include "driver.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "png_writer.h"

namespace e2e {
namespace {

// Handles are closed by these owners only.
struct HandleCloser {
    // CreateFileW and CreateNamedPipeW report failure as INVALID_HANDLE_VALUE, the other calls as
    // null. Both are let through, so a failed result can sit in a Handle until it is checked.
    void operator()(HANDLE handle) const noexcept {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The error code is read here, so this belongs directly after the failed call, before another call
// replaces the thread's last error.
std::runtime_error windows_failure(const std::string& what) {
    return std::runtime_error(what + " failed with error " + std::to_string(::GetLastError()));
}

// INFINITE would mean a wait without end, so a longer duration is cut to one millisecond less than
// that value. Zero and negative durations become 0, a check without waiting.
DWORD milliseconds(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return 0;
    if (duration.count() >= static_cast<long long>(INFINITE)) return INFINITE - 1;
    return static_cast<DWORD>(duration.count());
}

std::wstring upper(std::wstring text) {
    for (wchar_t& character : text) character = static_cast<wchar_t>(std::towupper(character));
    return text;
}

// Environment variable names are compared without case on Windows; the names that begin with
// "=" (the per-drive current directories) are kept as they are.
using EnvironmentMap = std::map<std::wstring, std::pair<std::wstring, std::wstring>>;  // upper name → name, value

// The block is a run of null-terminated "name=value" strings ended by an empty one, which is what
// the loop stops at.
EnvironmentMap current_environment() {
    EnvironmentMap variables;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return variables;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        // The search starts at the second character, so "=C:=C:\dir" splits into the name "=C:"
        // and the value "C:\dir".
        const auto equals = text.find(L'=', 1);
        if (equals == std::wstring::npos) continue;
        const std::wstring name = text.substr(0, equals);
        variables[upper(name)] = {name, text.substr(equals + 1)};
    }
    ::FreeEnvironmentStringsW(block);
    // Empty when the block could not be read; the child then gets the overrides alone.
    return variables;
}

// An override with a value replaces the variable, whatever the case of its name, and one without a
// value removes it. The map keeps the entries sorted by upper-case name.
std::wstring environment_block(const std::map<std::wstring, std::optional<std::wstring>>& overrides) {
    EnvironmentMap variables = current_environment();
    for (const auto& [name, value] : overrides) {
        if (value) {
            variables[upper(name)] = {name, *value};
        } else {
            variables.erase(upper(name));
        }
    }
    std::wstring block;
    for (const auto& entry : variables) block += entry.second.first + L"=" + entry.second.second + L'\0';
    // A block ends with two nulls. The last entry normally supplies the first of them, so an empty
    // environment needs one more.
    if (block.empty()) block += L'\0';
    block += L'\0';
    return block;
}

// Written apart from the programs' own quoting, so that a fault there cannot hide itself here.
std::wstring quote_argument(const std::wstring& argument) {
    // Backslashes alone need no quoting, since they are special only before a quotation mark. An
    // empty argument must be quoted or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quotation mark are doubled and one more escapes the mark itself:
        // one backslash and a quote become three backslashes and a quote. Before other characters
        // they stay as counted.
        quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += character;
    }
    // The closing quote follows, so backslashes at the end are doubled too; otherwise the last one
    // would escape that quote and the argument would run on into the next.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L'"';
}

// The process id separates programs running at once, the tick count separates later runs that get
// the same id, and the counter separates calls within one tick.
std::wstring unique_suffix() {
    static std::atomic<unsigned> counter{0};
    return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) + L"-" +
           std::to_wstring(++counter);
}

}  // namespace

// The output pipe is a named pipe opened for overlapped reading, so that the reader thread can
// be stopped even when a grandchild that inherited the write end keeps it open.
struct Process::State {
    Handle process;
    DWORD id = 0;
    Handle read_end;
    // Set once by the destructor to make the reader give up a pending read.
    Handle stop_event;
    // Set when the reader has left its loop. The destructor can wait on it with a time limit,
    // which std::thread::join does not offer.
    Handle reader_done;
    std::thread reader;
    // Guards buffer, the one member that the reader thread changes while other threads read it.
    mutable std::mutex mutex;
    // Everything printed so far, output and errors in the order they arrived; nothing is taken out
    // of it.
    std::string buffer;

    // Kept apart from read_until_end so that reader_done is set whichever of its returns is taken.
    void read_loop() {
        read_until_end();
        ::SetEvent(reader_done.get());
    }

    void read_until_end() {
        // Manual-reset, as overlapped reads expect; ReadFile resets it itself when a new read
        // begins.
        Handle io_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!io_event) return;
        char chunk[4096];
        for (;;) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = io_event.get();
            DWORD count = 0;
            // A read that completes at once has already filled count and goes straight on to the
            // append.
            if (!::ReadFile(read_end.get(), chunk, sizeof chunk, &count, &overlapped)) {
                if (::GetLastError() != ERROR_IO_PENDING) return;  // broken pipe: every writer has gone
                // The read's event comes first because the lowest signalled index is reported:
                // when data and the stop arrive together, the data is still kept.
                const HANDLE waits[] = {io_event.get(), stop_event.get()};
                const DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
                // After the cancel, the waiting GetOverlappedResult is essential: until the
                // request has ended, the system may still write to chunk and overlapped, which
                // live on this stack.
                if (which != WAIT_OBJECT_0) {
                    ::CancelIo(read_end.get());
                    ::GetOverlappedResult(read_end.get(), &overlapped, &count, TRUE);
                    return;
                }
                // Fails when the last writer closes its end while the read is pending, which ends
                // the loop like the broken pipe above.
                if (!::GetOverlappedResult(read_end.get(), &overlapped, &count, FALSE)) return;
            }
            // Held for the append alone, so output() does not have to wait for a read to finish.
            std::lock_guard lock(mutex);
            buffer.append(chunk, count);
        }
    }

    // The order matters: first the process is ended, so that it stops writing, then the reader is
    // given time to drain the pipe, and only then is it stopped. The handles are closed after
    // that, as the members are destroyed.
    ~State() {
        // process is null when launch threw before the child was created.
        if (process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process.get(), 1);
            ::WaitForSingleObject(process.get(), 10'000);
        }
        if (reader.joinable()) {
            // What is still in the pipe is worth reading, but a grandchild holding the write end
            // must not keep us waiting.
            ::WaitForSingleObject(reader_done.get(), 2000);
            ::SetEvent(stop_event.get());
            // The thread uses this object through a plain pointer, so it must have ended before
            // the members go. Destroying a thread that is still joinable would also end the whole
            // program.
            reader.join();
        }
    }
};

// These are defined here, where State is complete, because unique_ptr needs the full type to
// destroy it. A moved-from Process has no state and may only be assigned to or destroyed.
Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

// Each failure throws, and the partly filled State then cleans up after itself. On success the
// child is running and its output is being read when this returns.
Process Process::launch(const std::wstring& exe, const std::vector<std::wstring>& args,
                        const std::map<std::wstring, std::optional<std::wstring>>& env_overrides) {
    auto state = std::make_unique<State>();
    const std::wstring pipe_name = L"\\\\.\\pipe\\kairon-e2e-" + unique_suffix();
    // A single instance with the first-instance flag makes creation fail if the name is already
    // taken, instead of joining someone else's pipe.
    state->read_end.reset(::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 1 << 16, 0, nullptr));
    // Compared explicitly, since a Handle holding INVALID_HANDLE_VALUE counts as non-null.
    if (state->read_end.get() == INVALID_HANDLE_VALUE) throw windows_failure("CreateNamedPipeW");
    // Only the write end is made inheritable. The read end was created without these attributes
    // and stays out of the child.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Opening the name connects the pipe, so no ConnectNamedPipe is needed. The end is opened
    // without the overlapped flag because the child uses it for ordinary blocking writes.
    Handle write_end(::CreateFileW(pipe_name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
    if (write_end.get() == INVALID_HANDLE_VALUE) throw windows_failure("CreateFileW on the output pipe");
    state->stop_event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    state->reader_done.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!state->stop_event || !state->reader_done) throw windows_failure("CreateEventW");

    // The program path is also the first argument, as programs expect.
    std::wstring command_line = quote_argument(exe);
    for (const std::wstring& argument : args) command_line += L" " + quote_argument(argument);
    std::wstring environment = environment_block(env_overrides);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write_end.get();
    startup.hStdError = write_end.get();
    PROCESS_INFORMATION info{};
    // Under load Wine now and then reports ERROR_INTERNAL_ERROR for a child that died before it
    // ran a line of its own; such a child did nothing, so it is started again.
    for (int attempt = 1;; ++attempt) {
        // CreateProcessW may write into the command line, hence a mutable string. The Unicode flag
        // is needed because the environment block is made of wide characters.
        if (::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                             environment.data(), nullptr, &startup, &info)) {
            break;
        }
        // Three attempts at most, a second apart; another error code throws at once.
        if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) throw windows_failure("CreateProcessW for " + narrow(exe));
        ::Sleep(1000);
    }
    state->process.reset(info.hProcess);
    // The child's main thread is not needed, so its handle is closed when this function ends.
    Handle thread(info.hThread);
    state->id = info.dwProcessId;
    // Only the child holds the write end now, so the reader sees the end when the child ends.
    write_end.reset();
    // Moving a Process moves only the unique_ptr, so the State keeps its address and this pointer
    // stays valid until the destructor has joined the thread.
    State* raw = state.get();
    state->reader = std::thread([raw] { raw->read_loop(); });
    return Process(std::move(state));
}

// Returns a copy, so the caller can search it while the reader goes on appending.
std::string Process::output() const {
    std::lock_guard lock(state_->mutex);
    return state_->buffer;
}

// Each poll searches the whole output, so text printed before the call counts, and so does text
// that arrived split over two reads.
bool Process::wait_for_output(std::string_view needle, std::chrono::milliseconds timeout) const {
    return poll_until([&] { return output().find(needle) != std::string::npos; }, timeout);
}

std::size_t Process::count_occurrences(std::string_view needle) const {
    // An empty needle would be found at the same place again and again, and the loop would not
    // end.
    if (needle.empty()) return 0;
    const std::string text = output();
    std::size_t count = 0;
    // Occurrences do not overlap: "aa" is counted twice in "aaaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

// Nothing is returned both when the time runs out and when the exit code cannot be read.
std::optional<DWORD> Process::wait_exit(std::chrono::milliseconds timeout) const {
    if (::WaitForSingleObject(state_->process.get(), milliseconds(timeout)) != WAIT_OBJECT_0) return std::nullopt;
    DWORD status = 0;
    if (!::GetExitCodeProcess(state_->process.get(), &status)) return std::nullopt;
    return status;
}

// Asks the handle rather than the exit code, because a program may itself exit with the value that
// stands for "still active".
bool Process::running() const { return ::WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT; }

// TerminateProcess only starts the ending, so up to ten seconds are spent waiting for it. The exit
// code is then 1; a process that has already ended keeps its own.
void Process::terminate() {
    if (!running()) return;
    ::TerminateProcess(state_->process.get(), 1);
    ::WaitForSingleObject(state_->process.get(), 10'000);
}

DWORD Process::pid() const { return state_->id; }

// Windows -----------------------------------------------------------------------------------

namespace {

std::wstring caption_of(HWND window) {
    // GetWindowTextW reads another process's caption without sending it a message, so a hung
    // program cannot block the search.
    wchar_t text[512];
    // A caption longer than 511 characters is cut to fit, so it would not match its full title.
    const int length = ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return std::wstring(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The criteria and the result of one find_window call, handed to the callback through its LPARAM.
// A pid of 0 and a null class_name each match everything; title is borrowed for the call.
struct WindowSearch {
    const std::wstring* title;
    DWORD pid;
    const wchar_t* class_name;
    Visibility visibility;
    HWND found = nullptr;
};

// TRUE goes on to the next window and FALSE stops at the first match. The caption is compared
// last, after the other filters.
BOOL CALLBACK match_window(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    if (search.visibility == Visibility::visible_only && !::IsWindowVisible(window)) return TRUE;
    if (search.pid != 0) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner != search.pid) return TRUE;
    }
    // The class must match in case as well, unlike in find_child_by_class.
    if (search.class_name != nullptr && class_name(window) != search.class_name) return TRUE;
    if (caption_of(window) != *search.title) return TRUE;
    search.found = window;
    return FALSE;
}

BOOL CALLBACK collect_child(HWND window, LPARAM parameter) {
    reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
    return TRUE;
}

// Covers children at every depth. The check on the parent matters because EnumChildWindows with a
// null parent would list the top-level windows instead.
std::vector<HWND> descendants(HWND parent) {
    std::vector<HWND> children;
    if (parent != nullptr && ::IsWindow(parent)) ::EnumChildWindows(parent, collect_child, reinterpret_cast<LPARAM>(&children));
    return children;
}

}  // namespace

HWND find_window(const std::wstring& title, DWORD pid, const wchar_t* class_name, Visibility visibility) {
    // EnumWindows also returns FALSE when the callback stops it, so its result says nothing here;
    // found stays null when no window matched.
    WindowSearch search{&title, pid, class_name, visibility};
    ::EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND wait_for_window(const std::wstring& title, std::chrono::milliseconds timeout, DWORD pid, const wchar_t* class_name,
                     Visibility visibility) {
    HWND found = nullptr;
    // Keeps the handle of the last search, so the window that ended the wait is the one returned,
    // and null after a time-out.
    poll_until([&] { return (found = find_window(title, pid, class_name, visibility)) != nullptr; }, timeout);
    return found;
}

// A window that is only hidden still exists and does not count as gone.
bool wait_for_window_gone(HWND window, std::chrono::milliseconds timeout) {
    return poll_until([&] { return !::IsWindow(window); }, timeout);
}

// Controls of other processes keep their text themselves (an edit control, for one), so it is
// asked for by message, with a time-out against a hung program.
std::wstring window_text(HWND window) {
    if (window == nullptr || !::IsWindow(window)) return {};
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return caption_of(window);
    // The length comes from the other program, so it is capped at 1,048,576 characters before
    // memory is set aside for it.
    if (length > (1u << 20)) length = 1u << 20;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000,
                               &copied)) {
        return caption_of(window);
    }
    // The text may have changed between the two messages, so the copied count decides the length,
    // held within the buffer less its terminator.
    text.resize(std::min<std::size_t>(copied, text.size() - 1));
    return text;
}

std::wstring class_name(HWND window) {
    wchar_t name[256];
    const int length = ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// A canvas reports its texts joined by line breaks: "a\nb" gives "a" and "b", and a trailing break
// gives an empty last text. Other windows give their one text, even when it holds line breaks.
std::vector<std::wstring> shown_texts(HWND window) {
    const std::wstring text = window_text(window);
    if (class_name(window) != L"KaironUiCanvas") return {text};
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find(L'\n'); end != std::wstring::npos; start = end + 1, end = text.find(L'\n', start)) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Nothing is filtered out: hidden children and empty texts are in the list too.
std::vector<std::wstring> child_texts(HWND parent) {
    std::vector<std::wstring> texts;
    for (HWND child : descendants(parent)) {
        for (std::wstring& text : shown_texts(child)) texts.push_back(std::move(text));
    }
    return texts;
}

HWND file_dialog_name_box(HWND dialog) {
    HWND name = nullptr;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            // Both the id and the class must match, so a control of another kind with the same id
            // is passed over.
            if (GetDlgCtrlID(child) != 0x047C || _wcsicmp(class_name(child).c_str(), L"Edit") != 0) return TRUE;
            *reinterpret_cast<HWND*>(data) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&name));
    return name;
}

HWND find_child_by_text(HWND parent, const std::wstring& text) {
    const std::vector<HWND> children = descendants(parent);
    for (HWND child : children) {
        // This pass goes over all children first, so a control whose whole text matches is
        // preferred to a canvas that merely draws the text among others.
        if (window_text(child) == text) return child;
    }
    // A text that a canvas draws is found as the canvas.
    for (HWND child : children) {
        if (class_name(child) != L"KaironUiCanvas") continue;
        const std::vector<std::wstring> lines = shown_texts(child);
        if (std::ranges::find(lines, text) != lines.end()) return child;
    }
    return nullptr;
}

// IsWindowVisible also asks the parents, so a control inside a hidden parent counts as hidden.
bool is_visible(HWND window) { return window != nullptr && ::IsWindowVisible(window); }
bool is_enabled(HWND window) { return window != nullptr && ::IsWindowEnabled(window); }

bool is_topmost(HWND window) {
    return window != nullptr && (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// In screen coordinates; all zeros for a null window.
RECT window_rect(HWND window) {
    RECT rect{};
    if (window != nullptr) ::GetWindowRect(window, &rect);
    return rect;
}

// The click is posted, not sent: if the button opens a modal box, a sent message would not return
// until that box is closed. The checks come first because BM_CLICK could otherwise reach a button
// that a person could not press.
void click(HWND button) {
    if (button == nullptr || !::IsWindow(button)) throw std::runtime_error("click: no such button");
    if (!::IsWindowVisible(button)) throw std::runtime_error("click: the button is hidden: " + narrow(window_text(button)));
    if (!::IsWindowEnabled(button)) throw std::runtime_error("click: the button is disabled: " + narrow(window_text(button)));
    ::PostMessageW(button, BM_CLICK, 0, 0);
}

// The point is in the window's client coordinates. The move is posted before the press, as a real
// mouse would arrive.
void click_at(HWND window, POINT point) {
    if (window == nullptr || !::IsWindow(window)) throw std::runtime_error("click_at: no such window");
    const LPARAM position = MAKELPARAM(point.x, point.y);
    ::PostMessageW(window, WM_MOUSEMOVE, 0, position);
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, position);
    ::PostMessageW(window, WM_LBUTTONUP, 0, position);
}

void select_tab(HWND tab_control, int index) {
    // The item's rectangle lives in the other process: ask for it through memory of its own.
    DWORD pid = 0;
    ::GetWindowThreadProcessId(tab_control, &pid);
    // The operation right is for allocating and freeing memory over there, the read right for
    // fetching the rectangle.
    HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) throw windows_failure("select_tab: OpenProcess");
    void* remote = ::VirtualAllocEx(process, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
    RECT item{};
    // Each step runs only if the one before it succeeded; the message answers zero for an index
    // that has no tab.
    const bool found = remote && ::SendMessageW(tab_control, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                                                reinterpret_cast<LPARAM>(remote)) &&
                       ::ReadProcessMemory(process, remote, &item, sizeof item, nullptr);
    // Released before the throw below, so a failure leaves no memory behind in the other program.
    // MEM_RELEASE requires a size of 0.
    if (remote) ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    ::CloseHandle(process);
    if (!found) throw std::runtime_error("select_tab: no tab " + std::to_string(index));
    // A click is used because TCM_SETCURSEL would change the tab without sending the notifications
    // that programs switch pages on. An item from 10 to 70 across and 2 to 22 down is clicked at
    // (40, 12).
    click_at(tab_control, POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
}

// The result is -1 when no tab is selected.
int selected_tab(HWND tab_control) { return static_cast<int>(::SendMessageW(tab_control, TCM_GETCURSEL, 0, 0)); }

// From 0 to -1 means the whole text. Being posted, it keeps its place before characters posted
// afterwards by type_text, which then replace the selection.
void select_all_text(HWND edit) { ::PostMessageW(edit, EM_SETSEL, 0, -1); }

HWND find_child_by_class(HWND parent, const wchar_t* wanted) {
    for (HWND child : descendants(parent)) {
        if (_wcsicmp(class_name(child).c_str(), wanted) == 0) return child;
    }
    return nullptr;
}

// Only a request: the program may ask a question first or stay open, so callers that need it gone
// should wait for that.
void close_window(HWND window) { ::PostMessageW(window, WM_CLOSE, 0, 0); }

// Posts characters without key messages, so the result does not depend on the keyboard layout. A
// character outside the basic plane goes as its two surrogates.
void type_text(HWND edit, const std::wstring& text) {
    for (const wchar_t character : text) ::PostMessageW(edit, WM_CHAR, character, 1);
}

void press_key(HWND window, UINT key, wchar_t character) {
    // The scan code sits from bit 16 upwards and the low word is the repeat count of 1. The
    // release adds bit 30, key was down, and bit 31, key is going up.
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(window, WM_KEYDOWN, key, scan | 1);
    // A character of 0 means a key that produces no text.
    if (character != 0) ::PostMessageW(window, WM_CHAR, character, scan | 1);
    ::PostMessageW(window, WM_KEYUP, key, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

HWND focus_of(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus sees only the calling thread's own input queue, so the window's thread is asked
    // about instead.
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

void press_return(HWND window) {
    // The key-down value comes to 0x1C0001, and with bits 30 and 31 the release carries
    // 0xC01C0001.
    constexpr LPARAM scan_code = 0x1C << 16;
    ::PostMessageW(window, WM_KEYDOWN, VK_RETURN, scan_code | 1);
    ::PostMessageW(window, WM_CHAR, L'\r', scan_code | 1);
    ::PostMessageW(window, WM_KEYUP, VK_RETURN, scan_code | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

void press_key(HWND window, UINT virtual_key) {
    const LPARAM scan_code = static_cast<LPARAM>(::MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(window, WM_KEYDOWN, virtual_key, scan_code | 1);
    ::PostMessageW(window, WM_KEYUP, virtual_key, scan_code | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

// The answer is for the whole thread, so the focused control may lie in another window of that
// thread, such as a dialog over this one.
HWND focused_control(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// Message boxes ------------------------------------------------------------------------------

HWND wait_for_message_box(const std::wstring& title, std::chrono::milliseconds timeout, DWORD pid) {
    // This is the system's dialog class; asking for it keeps a program's own window with the same
    // title from being taken for the box.
    return wait_for_window(title, timeout, pid, L"#32770");
}

std::wstring message_box_text(HWND box) {
    if (HWND text = ::GetDlgItem(box, 0xFFFF)) return window_text(text);
    for (HWND child : descendants(box)) {
        // The fallback takes the first static control with text, since a static that only shows an
        // icon has none. Upper case on both sides makes the comparison ignore case.
        if (upper(class_name(child)) != L"STATIC") continue;
        if (std::wstring text = window_text(child); !text.empty()) return text;
    }
    return {};
}

void press_message_box_button(HWND box, int id) {
    // The id is the one MessageBox would return, such as IDOK. A button that is hidden or disabled
    // makes click throw.
    HWND button = ::GetDlgItem(box, id);
    if (button == nullptr) throw std::runtime_error("the message box has no button with the id " + std::to_string(id));
    click(button);
}

// Screenshots --------------------------------------------------------------------------------

namespace {

// A context from GetDC must be released and one from CreateCompatibleDC deleted, hence two kinds
// of owner. The null window here matches the GetDC(nullptr) below.
struct DcReleaser {
    void operator()(HDC dc) const noexcept { ::ReleaseDC(nullptr, dc); }
};
struct DcDeleter {
    void operator()(HDC dc) const noexcept { ::DeleteDC(dc); }
};
struct ObjectDeleter {
    void operator()(void* object) const noexcept { ::DeleteObject(static_cast<HGDIOBJ>(object)); }
};

}  // namespace

bool save_screenshot(HWND window_or_null_for_screen, const std::wstring& png_path) {
    // The virtual screen spans all monitors, and its origin can be negative when one stands left
    // of or above the primary.
    RECT screen{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    screen.right = screen.left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    screen.bottom = screen.top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    RECT area = screen;
    if (window_or_null_for_screen != nullptr) {
        if (!::IsWindow(window_or_null_for_screen) || !::GetWindowRect(window_or_null_for_screen, &area)) return false;
        // Cuts the window to what lies on the screen; one that is wholly outside gives false.
        if (!::IntersectRect(&area, &area, &screen)) return false;
    }
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;

    std::unique_ptr<HDC__, DcReleaser> screen_dc(::GetDC(nullptr));
    if (!screen_dc) return false;
    std::unique_ptr<HDC__, DcDeleter> memory_dc(::CreateCompatibleDC(screen_dc.get()));
    // Made to match the screen context, because a new memory context holds a monochrome bitmap and
    // would yield a monochrome one.
    std::unique_ptr<void, ObjectDeleter> bitmap(::CreateCompatibleBitmap(screen_dc.get(), width, height));
    if (!memory_dc || !bitmap) return false;
    const HGDIOBJ previous = ::SelectObject(memory_dc.get(), bitmap.get());
    // The pixels come from the screen, so other windows in front of this one appear in the
    // picture. CAPTUREBLT adds layered windows.
    const bool copied =
        ::BitBlt(memory_dc.get(), 0, 0, width, height, screen_dc.get(), area.left, area.top, SRCCOPY | CAPTUREBLT) != FALSE;
    ::SelectObject(memory_dc.get(), previous);
    // The bitmap has been taken out of the context by now, which GetDIBits requires.
    if (!copied) return false;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Four bytes a pixel keep rows aligned without padding. The cast comes first so that the
    // product is computed in size_t rather than int.
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(width) * height * 4);
    if (::GetDIBits(memory_dc.get(), static_cast<HBITMAP>(bitmap.get()), 0, static_cast<UINT>(height), bgrx.data(), &info,
                    DIB_RGB_COLORS) != height) {
        return false;
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t pixel = 0; pixel < static_cast<std::size_t>(width) * height; ++pixel) {
        // Turns blue, green, red and an unused byte into red, green, blue: pixel 2 is read from
        // bytes 8 to 10 and written to bytes 6 to 8.
        rgb[pixel * 3] = bgrx[pixel * 4 + 2];
        rgb[pixel * 3 + 1] = bgrx[pixel * 4 + 1];
        rgb[pixel * 3 + 2] = bgrx[pixel * 4];
    }
    try {
        const std::filesystem::path path(png_path);
        // A bare file name has no parent folder, and there is then nothing to create.
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        write_file(path, encode_png(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgb));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Files and helpers --------------------------------------------------------------------------

std::wstring env(const wchar_t* name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
    // The first call counts the terminator and the second does not: "abc" gives 4, then 3. A value
    // that grew in between no longer fits and is returned as empty.
    value.resize(length < needed ? length : 0);
    return value;
}

// The folder is new and empty, and removing it is left to the caller.
std::filesystem::path make_temp_dir(std::wstring_view prefix) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) throw windows_failure("GetTempPathW");
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path folder = std::filesystem::path(std::wstring(temp, length)) / (std::wstring(prefix) + unique_suffix());
        // CreateDirectoryW fails on an existing folder, so success proves the name was free; only
        // a name already taken is worth another attempt.
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) throw windows_failure("CreateDirectoryW " + narrow(folder.native()));
    }
    throw std::runtime_error("no unique temporary folder could be made");
}

// One request and one answer: the reply is cut at its first line break, and is empty when the pipe
// cannot be opened.
std::string pipe_exchange(const wchar_t* pipe_name, const std::string& bytes) {
    // Asks only for the right to write data. GENERIC_WRITE would include the right to create pipe
    // instances, which a pipe may deny its clients.
    const HANDLE pipe = CreateFileW(pipe_name, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return {};
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    std::string reply;
    char chunk[512];
    DWORD read = 0;
    while (reply.find('\n') == std::string::npos && ReadFile(pipe, chunk, sizeof chunk, &read, nullptr) && read > 0) {
        reply.append(chunk, read);
    }
    CloseHandle(pipe);
    // Without a line break find gives npos, and the whole reply is returned.
    return reply.substr(0, reply.find('\n'));
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are in the file.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + narrow(path.native()));
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot create " + narrow(path.native()));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out a failed write, such as on a full disk, which the destructor would
    // swallow.
    if (!file.flush()) throw std::runtime_error("cannot write " + narrow(path.native()));
}

std::wstring widen(std::string_view utf8) {
    // The conversion calls take int lengths and treat a length of 0 as an error, so both cases are
    // answered with an empty string.
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(needed > 0 ? static_cast<std::size_t>(needed) : 0, L'\0');
    if (needed > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), needed);
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const int length = static_cast<int>(wide.size());
    // The first call only measures. As the length is given explicitly, no terminator is counted or
    // written.
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(needed > 0 ? static_cast<std::size_t>(needed) : 0, '\0');
    if (needed > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

// Planted system tools -----------------------------------------------------------------------

namespace {

constexpr const wchar_t* wine_overrides_key = L"Software\\Wine\\DllOverrides";

// std::filesystem::copy_file of this toolchain takes two files on one drive for the same file
// and refuses to overwrite; CopyFileW has no such trouble.
void copy_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        throw windows_failure("CopyFileW " + narrow(from.native()) + " to " + narrow(to.native()));
    }
}

// Nothing is returned when the value is missing, is not a string or does not fit the 256
// characters.
std::optional<std::wstring> read_wine_override(const std::wstring& name) {
    wchar_t value[256];
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, wine_overrides_key, name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

bool write_wine_override(const std::wstring& name, const std::optional<std::wstring>& value) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, wine_overrides_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&::RegCloseKey)> owner(key, &::RegCloseKey);
    // No value means delete, and a value already absent counts as success, so restoring a state
    // without an override works.
    if (!value) {
        const LSTATUS status = ::RegDeleteValueW(key, name.c_str());
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    // The size is in bytes with the terminator: "native" takes 7 characters of 2 bytes, 14 in all.
    return ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                            static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

// Saves the tool beside itself, copies the replacement over it and tells Wine to load the native
// file. The paths and the former override are kept for restore.
PlantedSystemTool::PlantedSystemTool(const std::filesystem::path& replacement, const std::wstring& tool_name) {
    wchar_t directory[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) throw windows_failure("GetSystemDirectoryW");
    if (!std::filesystem::exists(replacement)) throw std::runtime_error("no such program: " + narrow(replacement.native()));
    tool_ = std::filesystem::path(std::wstring(directory, length)) / tool_name;
    saved_ = tool_;
    saved_ += L".kairon-original";
    override_name_ = tool_name;
    for (wchar_t& character : override_name_) character = static_cast<wchar_t>(std::towlower(character));

    // A copy saved by an earlier run that did not get to restore it is the true original.
    if (!std::filesystem::exists(saved_) && std::filesystem::exists(tool_)) copy_over(tool_, saved_);
    // False means that the system had no such tool, and restore then deletes the planted one.
    had_original_ = std::filesystem::exists(saved_);
    previous_override_ = read_wine_override(override_name_);
    // A destructor does not run for an object whose constructor throws, so the changes are undone
    // here.
    try {
        copy_over(replacement, tool_);
        if (!write_wine_override(override_name_, L"native")) throw windows_failure("setting the Wine load order");
    } catch (...) {
        restore();
        throw;
    }
}

PlantedSystemTool::~PlantedSystemTool() { restore(); }

void PlantedSystemTool::restore() noexcept {
    write_wine_override(override_name_, previous_override_);
    if (had_original_) {
        // The saved copy is deleted only once it is back in place. If the copy fails it remains,
        // and the next run's constructor takes it as the original.
        if (::CopyFileW(saved_.c_str(), tool_.c_str(), FALSE)) ::DeleteFileW(saved_.c_str());
    } else {
        ::DeleteFileW(tool_.c_str());
    }
}

// The wizard pages add their subcaption to the title (a blank on the uninstaller's pages): a
// visible top-level window whose title begins with `prefix`.
HWND find_wizard(const std::wstring& prefix) {
    // The callback is a lambda without captures, as the Windows signature demands, so prefix and
    // result travel through the LPARAM.
    struct Search {
        const std::wstring* prefix;
        HWND found;
    } search{&prefix, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            // Searching backwards from position 0 can match only at the start, which makes this a
            // test for the prefix.
            if (!IsWindowVisible(window) || window_text(window).rfind(*search->prefix, 0) != 0) return TRUE;
            search->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND wait_for_wizard(const std::wstring& prefix, std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    poll_until([&] { return (found = find_wizard(prefix)) != nullptr; }, timeout);
    return found;
}

}  // namespace e2e
