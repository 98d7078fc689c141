/*
 * Starts real child processes, detached and waited for, and checks what they received and what
 * error text comes back. The child is a recorder program that appends its arguments as one JSON
 * line to a log, which the tests read and compare. Each test runs its own copy in a temporary
 * folder whose path has spaces, so quoting mistakes show up.
 */
#include "os/win32/win32_process.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/driver.h"
#include "os/win32/win32_util.h"
#include "win/os_test_support.h"

namespace kairon {
namespace {

using namespace std::chrono_literals;

// Returns only lines that end in a newline, so a line still being written is not counted:
// "[1]\n[2" gives just "[1]". A log that does not exist yet gives an empty list, which lets a
// caller poll.
std::vector<std::string> recorded_lines(const std::filesystem::path& log) {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(log)) return lines;
    const std::string text = e2e::read_file(log);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(text.substr(start, end - start));
    return lines;
}

class ProcessStart : public testing::Test {
protected:
    void SetUp() override {
        const auto recorder = test::recorder_exe();
        ASSERT_TRUE(std::filesystem::exists(recorder)) << "the recorder is missing: " << to_utf8(recorder.native());
        // The folder is a child of the temporary one, so TearDown has to remove its parent.
        folder = e2e::make_temp_dir(L"kairon-process-") / L"with space";
        std::filesystem::create_directories(folder);
        program = folder / L"arg recorder.exe";
        std::filesystem::copy_file(recorder, program);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a copy that is still in use cannot
        // fail the test here.
        std::error_code ignored;
        std::filesystem::remove_all(folder.parent_path(), ignored);
    }

    std::filesystem::path folder;
    std::filesystem::path program;
    // The recorder writes beside itself when no log is named, which proves which copy ran.
    test::ScopedEnvironmentVariable no_log{L"KAIRON_RECORDER_LOG", nullptr};
    // Clears a status inherited from the environment, which would otherwise make the waited runs
    // fail.
    test::ScopedEnvironmentVariable no_exit{L"KAIRON_RECORDER_EXIT", nullptr};
};

TEST_F(ProcessStart, DetachedProgramInAFolderWithSpacesGetsItsArgumentsUnchanged) {
    // Chosen to break careless quoting: an empty argument would vanish, an inner quote would end
    // the argument, and a trailing backslash would escape a closing quote put after it.
    const std::vector<std::string> arguments{"--from-ovix-unlock", "--unlock-token", "Ab3-_xYz", "with space", "",
                                             "quote\"inside", "trailing\\", "日本語"};
    ASSERT_EQ(start_detached_process(program, arguments), std::nullopt);

    const auto log = folder / L"recorder_log.txt";
    // The start does not wait for the program, so the log has to be polled for its first complete
    // line.
    ASSERT_TRUE(e2e::poll_until([&] { return !recorded_lines(log).empty(); }, 30s)) << "the recorder never wrote its log";
    const auto lines = recorded_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(lines[0]).get<std::vector<std::string>>(), arguments);
}

TEST_F(ProcessStart, MissingProgramGivesTheSystemsText) {
    const auto error = start_detached_process(folder / L"missing.exe", {});
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    EXPECT_TRUE(start_detached_process({}, {}).has_value());
}

TEST_F(ProcessStart, WaitedProgramWithStatusZeroSucceeds) {
    EXPECT_EQ(run_process_and_wait(program, {"a", "b c"}), std::nullopt);
    // No polling here: the program has already ended when the call returns.
    const auto lines = recorded_lines(folder / L"recorder_log.txt");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"(["a","b c"])");
}

TEST_F(ProcessStart, WaitedProgramWithNonZeroStatusNamesTheCommandAndTheStatus) {
    test::ScopedEnvironmentVariable status(L"KAIRON_RECORDER_EXIT", L"3");
    // The message joins program and arguments with plain spaces and adds no quotes, even though
    // this path contains spaces.
    EXPECT_EQ(run_process_and_wait(program, {"/x", "1"}),
              "Command '" + to_utf8(program.native()) + " /x 1' returned non-zero exit status 3.");
}

TEST_F(ProcessStart, WaitedMissingProgramGivesTheSystemsText) {
    const auto error = run_process_and_wait(folder / L"missing.exe", {"/s"});
    ASSERT_TRUE(error.has_value());
    // A program that never started has no exit status, so the text must not be the "Command ...
    // returned" one.
    EXPECT_EQ(error->find("Command"), std::string::npos) << *error;
    EXPECT_FALSE(error->empty());
}

}  // namespace
}  // namespace kairon
