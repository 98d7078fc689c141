// The guard's channel never waits for a client: one that leaves before it is served, or that sends
// its request and then neither takes the reply nor closes, holds up neither the guard's loop nor
// the next client.
#include "win32_pipe_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "e2e/driver.h"

namespace kairon {
namespace {

using namespace std::chrono_literals;

class LinesConsole : public Console {
public:
    void print_line(std::string_view line) override {
        const std::lock_guard lock(mutex_);
        lines_ += std::string(line) + "\n";
    }
    std::string lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::string lines_;
};

// The guard's loop in short: a wait on the instances' events, a request served, late ones dropped.
class ServingLoop {
public:
    explicit ServingLoop(GuardPipeServer& server) : thread_([this, &server] {
        while (!stop_) {
            const std::vector<HANDLE> events = server.events();
            const DWORD signalled = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, 50);
            if (signalled < WAIT_OBJECT_0 + events.size()) server.serve(signalled - WAIT_OBJECT_0);
            server.expire();
            ++turns_;
        }
        finished_ = true;
    }) {}
    // A loop stuck in a call cannot be stopped: the test program ends, failed, rather than hang.
    ~ServingLoop() {
        stop_ = true;
        if (!e2e::poll_until([&] { return finished_.load(); }, 5s, 10ms)) {
            ADD_FAILURE() << "the channel's loop is stuck";
            std::fflush(stdout);
            std::_Exit(1);
        }
        thread_.join();
    }
    // Whether the loop goes round (a loop stuck in a call stands still).
    bool turning() {
        const int before = turns_;
        return e2e::poll_until([&] { return turns_ > before + 2; }, 2s, 10ms);
    }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<int> turns_ = 0;
    std::atomic<bool> finished_ = false;
    std::thread thread_;
};

std::string exchange(const std::string& request) { return e2e::pipe_exchange(GUARD_PIPE_NAME, request); }

HANDLE connect_client() {
    return ::CreateFileW(GUARD_PIPE_NAME, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

class GuardPipeServerTest : public ::testing::Test {
protected:
    LinesConsole console_;
    GuardPipeServer server_{[](const GuardClient& client, std::string_view line) {
                                return std::string(line) + " from " + std::to_string(client.process);
                            },
                            console_};
    const std::string own = " from " + std::to_string(::GetCurrentProcessId());
};

TEST_F(GuardPipeServerTest, ClientsThatLeaveBeforeTheyAreServedDoNotStopTheChannel) {
    ASSERT_TRUE(server_.listening()) << console_.lines();
    // While the guard is busy elsewhere: one client connects and goes without a word, another
    // sends its request and goes without waiting for the reply.
    ::CloseHandle(connect_client());
    const HANDLE impatient = connect_client();
    ASSERT_NE(impatient, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(impatient, "gone\n", 5, &written, nullptr);
    ::CloseHandle(impatient);

    ServingLoop loop(server_);
    ASSERT_TRUE(loop.turning()) << console_.lines();
    for (const std::string request : {"first", "second", "third"}) {
        EXPECT_EQ(exchange(request + "\n"), request + own) << console_.lines();
    }
    EXPECT_TRUE(loop.turning());
}

TEST_F(GuardPipeServerTest, AClientThatNeitherTakesItsReplyNorClosesIsDroppedWhileOthersAreServed) {
    ASSERT_TRUE(server_.listening()) << console_.lines();
    ServingLoop loop(server_);
    const unique_file_handle stubborn(connect_client());
    ASSERT_TRUE(stubborn);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(stubborn.get(), "keep\n", 5, &written, nullptr));
    ::Sleep(200);  // served, its reply waiting

    ASSERT_TRUE(loop.turning()) << console_.lines();
    EXPECT_EQ(exchange("meanwhile\n"), "meanwhile" + own) << console_.lines();
    EXPECT_TRUE(e2e::poll_until([&] { return console_.lines().find("the reply was not taken") != std::string::npos; }, 5s))
        << console_.lines();
    // What was sent before the drop may be read; then the connection is gone.
    char chunk[64];
    DWORD read = 0;
    while (::ReadFile(stubborn.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) {
    }
    EXPECT_EQ(exchange("after\n"), "after" + own);
}

}  // namespace
}  // namespace kairon
