/*
 * These tests run the console writer against a standard output that is swapped for a pipe or for
 * no handle at all. They check the exact bytes written, and that a missing or unwritable output is
 * silently ignored. The swap affects the whole process, so a scope object restores the old handle
 * at the end of each case.
 */
#include "os/win32/win32_ports.h"

#include <gtest/gtest.h>

#include "os/win32/win32_util.h"

namespace kairon {
namespace {

// Points this process's standard output elsewhere for the lifetime of the object.
class RedirectedStdout {
public:
    explicit RedirectedStdout(HANDLE replacement) : previous_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
        ::SetStdHandle(STD_OUTPUT_HANDLE, replacement);
    }
    // Not copyable, since a second object would restore the handle again at a time of its own.
    RedirectedStdout(const RedirectedStdout&) = delete;
    RedirectedStdout& operator=(const RedirectedStdout&) = delete;
    ~RedirectedStdout() { ::SetStdHandle(STD_OUTPUT_HANDLE, previous_); }

private:
    HANDLE previous_;
};

TEST(StdoutConsole, WritesTheLineInUtf8WithCrLf) {
    unique_handle read_end, write_end;
    // The pipe is read only after both lines are written, so its buffer must hold them or the
    // writer could block.
    ASSERT_TRUE(::CreatePipe(read_end.put(), write_end.put(), nullptr, 1 << 16));
    {
        RedirectedStdout redirect(write_end.get());
        StdoutConsole console;
        console.print_line("Executing LockWorkStation");
        console.print_line("Kairon.exeが見つかりませんでした");
    }
    // The last write handle has to be closed before reading; otherwise ReadFile would wait for
    // more data instead of reporting the end.
    write_end.reset();
    std::string received;
    char buffer[256];
    DWORD count = 0;
    while (::ReadFile(read_end.get(), buffer, sizeof buffer, &count, nullptr) && count > 0) received.append(buffer, count);
    EXPECT_EQ(received, "Executing LockWorkStation\r\nKairon.exeが見つかりませんでした\r\n");
}

TEST(StdoutConsole, WithoutStandardOutputDoesNothing) {
    // GetStdHandle returns null when there is no standard output and INVALID_HANDLE_VALUE on
    // error, so both are tried.
    for (const HANDLE missing : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
        RedirectedStdout redirect(missing);
        StdoutConsole console;
        console.print_line("nobody reads this");
        // The writer must not have opened or installed an output of its own.
        EXPECT_EQ(::GetStdHandle(STD_OUTPUT_HANDLE), missing);
    }
}

TEST(StdoutConsole, UnwritableStandardOutputIsIgnored) {
    unique_handle read_end, write_end;
    ASSERT_TRUE(::CreatePipe(read_end.put(), write_end.put(), nullptr, 0));
    // The read end of a pipe refuses writes.
    RedirectedStdout redirect(read_end.get());
    StdoutConsole console;
    console.print_line("refused");
    DWORD available = 0;
    ASSERT_TRUE(::PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr));
    // Nothing arrived in the pipe, so the write really was refused and not merely unread.
    EXPECT_EQ(available, 0u);
}

}  // namespace
}  // namespace kairon
