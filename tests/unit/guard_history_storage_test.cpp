// The history as the programs of the protected mode write it: each line goes to the guard.
#include "guard_history_storage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "scratch_dir.h"

namespace kairon {
namespace {

// Answers from the two fields below: a set error stands for a channel that failed, otherwise the
// reply text is returned.
class RecordingGuard : public GuardChannel {
public:
    Expected<std::string> request(const std::string& line, int) override {
        // The request is noted before the error is looked at, so failed attempts count too. A line
        // that is not JSON throws here and fails the test.
        requests.push_back(nlohmann::json::parse(line));
        if (error) return Expected<std::string>::failure(*error);
        return reply;
    }
    std::vector<nlohmann::json> requests;
    std::string reply = R"({"ok":true})";
    ErrorText error;
};

TEST(GuardHistoryStorage, EachLineGoesToTheGuardAndNothingIsWrittenHere) {
    test::ScratchDir scratch;
    auto guard = std::make_shared<RecordingGuard>();
    GuardHistoryStorage storage(guard_record_requests(guard));
    const std::string line = R"({"t":"2026-12-15T21:30:05+09:00","event":"monitor_started"})";
    // The line end belongs to the file format and is taken off before sending, so the guard
    // receives the bare line, as the comparison below shows.
    EXPECT_EQ(storage.append(scratch.path() / HISTORY_FILE, line + "\r\n"), std::nullopt);
    ASSERT_EQ(guard->requests.size(), 1u);
    EXPECT_EQ(guard->requests[0], (nlohmann::json{{"type", "record"}, {"line", line}}));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / HISTORY_FILE));

    // A refusal by the guard and a broken channel give different errors, and each carries the
    // original reason at its end.
    guard->reply = R"({"ok":false,"error":"too many history lines"})";
    EXPECT_EQ(storage.append(scratch.path() / HISTORY_FILE, line), "the guard refused the line: too many history lines");
    guard->error = "The pipe is being closed.";
    EXPECT_EQ(storage.append(scratch.path() / HISTORY_FILE, line), "the guard cannot be reached: The pipe is being closed.");

    // The storage handles nothing but appends to the history file. Another file name or an
    // overwrite in place gives an error, and the count of 3 below, one for each append above,
    // proves that no request was sent.
    EXPECT_TRUE(storage.append(scratch.path() / "monitor.alive", "x"));
    EXPECT_TRUE(storage.write_in_place(scratch.path() / HISTORY_FILE, ""));
    EXPECT_EQ(guard->requests.size(), 3u) << "neither reaches the guard";
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

}  // namespace
}  // namespace kairon
