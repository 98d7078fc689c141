/*
 * Tests the Windows history storage on real files, and the system times that Windows reports. The
 * fixture gives each test a fresh temporary folder, and some tests open a second handle with
 * chosen access and sharing to play another program. The operations that write or rename return an
 * ErrorText, which holds a text on failure, so EXPECT_FALSE on such a call means that it
 * succeeded; read_tail returns an Expected, where true means success. Two tests go through
 * HistoryWriter to see how storage results show one level up.
 */
#include "os/win32/win32_history_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/history_file.h"
#include "e2e/driver.h"
#include "os/win32/win32_util.h"

namespace kairon {
namespace {

class RecordingConsole : public Console {
public:
    // The view need not outlive the call, so the line is copied into a string of its own.
    void print_line(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

class FixedClock : public Clock {
public:
    LocalDateTime now() const override { return LocalDateTime::from_parts(Date{2026, 12, 16}, 21, 30, 5); }
    // Treats the fixed local time as UTC+9, so it must agree with now(): 21:30:05 less 9 hours is
    // 12:30:05 UTC. The offset +09:00 in the expected history line rests on the same nine hours.
    double unix_seconds() const override { return static_cast<double>(now().micros()) / 1e6 - 9 * 3600; }
};

class HistoryStorageWin32 : public testing::Test {
protected:
    void SetUp() override {
        folder = e2e::make_temp_dir(L"kairon-history-");
        current = folder / L"history.jsonl";
        rotated = folder / L"history.1.jsonl";
    }
    // Handles opened by a test are its local variables and are closed before this runs, so they do
    // not keep the folder from being removed. The error code overload keeps a failed removal from
    // throwing.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Another program's handle on the file, as CreateFileW gives it.
    static unique_file_handle open_other(const std::filesystem::path& path, DWORD access, DWORD share) {
        // OPEN_ALWAYS makes the file when it is missing, so a test can let the other program come
        // first. With a share value of 0, nobody else can open the file for reading or writing
        // until the handle is closed.
        return unique_file_handle(
            ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    static void write_through(HANDLE file, std::string_view bytes) {
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }

    HistoryStorage& storage = system_history_storage();
    std::filesystem::path folder;
    std::filesystem::path current;
    std::filesystem::path rotated;
};

TEST_F(HistoryStorageWin32, AppendsAtTheEndWhileAnotherProgramHoldsTheFileForAppending) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes Windows put each write at the current end of
    // the file. The handle stays open across both storage appends, so the second "monitor" line
    // must land after "manager 1" and not over it.
    const unique_file_handle other = open_other(current, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(other);
    write_through(other.get(), "monitor 1\n");
    ASSERT_FALSE(storage.append(current, "manager 1\n"));
    write_through(other.get(), "monitor 2\n");
    ASSERT_FALSE(storage.append(current, "manager 2\n"));
    EXPECT_EQ(e2e::read_file(current), "monitor 1\nmanager 1\nmonitor 2\nmanager 2\n");
}

TEST_F(HistoryStorageWin32, LinesAppendedAtOnceFromTwoThreadsNeverInterleave) {
    constexpr int lines_each = 300;
    // Builds a line that shows who wrote it and in which turn: 'a' with index 0 gives "a0 ", 180
    // times 'a' and a newline, 184 bytes in all. The long run of one letter makes any mixing of
    // two lines visible.
    auto line_of = [](char who, int index) {
        std::string line(1, who);
        line += std::to_string(index);
        line += ' ';
        line.append(180, who);
        line += '\n';
        return line;
    };
    std::vector<std::string> failures[2];
    // Each thread collects errors in a vector of its own, since googletest assertions and a shared
    // vector would both need care across threads. The vectors are read only after both joins.
    auto appender = [&](char who, std::vector<std::string>& errors) {
        for (int i = 0; i < lines_each; ++i) {
            if (ErrorText error = storage.append(current, line_of(who, i))) errors.push_back(*error);
        }
    };
    std::thread first(appender, 'a', std::ref(failures[0]));
    std::thread second(appender, 'b', std::ref(failures[1]));
    first.join();
    second.join();
    // The streamed part is evaluated only when the check fails, so front() is not called while
    // both vectors are empty.
    EXPECT_TRUE(failures[0].empty() && failures[1].empty()) << (failures[0].empty() ? failures[1] : failures[0]).front();

    std::istringstream content(e2e::read_file(current));
    // The order in which the two threads get their turns is not fixed, so the lines are compared
    // as multisets. Unlike plain sets, these also notice a line that was written twice.
    std::multiset<std::string> found;
    for (std::string line; std::getline(content, line);) found.insert(line + "\n");
    std::multiset<std::string> expected;
    for (int i = 0; i < lines_each; ++i) {
        expected.insert(line_of('a', i));
        expected.insert(line_of('b', i));
    }
    std::vector<std::string> missing, extra;
    // A torn line shows up on both sides: the whole line is missing from the file, and its pieces
    // are extra lines that nobody meant to write.
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty()) << missing.size() << " lines missing, " << extra.size()
                                                  << " lines not written as such, such as: "
                                                  << (extra.empty() ? missing : extra).front().substr(0, 40);
}

TEST_F(HistoryStorageWin32, AWriterHoldingTheAppendLockIsNotWaitedForBeyondAMoment) {
    // LockFileEx needs a handle with read or write access, and FILE_APPEND_DATA alone is not
    // enough, hence GENERIC_READ as well.
    const unique_file_handle other =
        open_other(current, GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(other);
    OVERLAPPED region{};
    // The high half of the offset puts the locked byte at 2^62, far beyond the content. Windows
    // enforces byte range locks, so a lock over the content itself would block the write instead
    // of merely signalling that an append is under way.
    region.OffsetHigh = 0x40000000;
    ASSERT_TRUE(::LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region));
    // The lock is still held here, so the append has to give up waiting for it and write the line
    // anyway.
    EXPECT_FALSE(storage.append(current, "written all the same\n"));
    ::UnlockFileEx(other.get(), 0, 1, 0, &region);
    EXPECT_EQ(e2e::read_file(current), "written all the same\n");
}

TEST_F(HistoryStorageWin32, TheWriterStartsANewFileAtTheLimitEvenWhileTheFileIsBeingRead) {
    // Leaves room for 20 bytes below the limit, while the new line takes 69 with its newline, so
    // this append has to rotate first. The final 'x' is swapped for a newline below, which keeps
    // the size the same.
    const std::string old_lines(HISTORY_ROTATE_BYTES - 20, 'x');
    e2e::write_file(current, old_lines.substr(0, old_lines.size() - 1) + "\n");
    e2e::write_file(rotated, "older\n");
    // The manager reading the history at that moment shares deletion, so the rename goes ahead.
    const unique_file_handle reader(::CreateFileW(current.c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    const FixedClock clock;
    RecordingConsole console;
    HistoryWriter writer(folder, clock, console);
    ASSERT_TRUE(writer.append(history::Extended{10}));
    EXPECT_TRUE(console.lines.empty()) << console.lines.front();
    // The full file has taken the place of the rotated one, whose "older" line is gone.
    EXPECT_EQ(e2e::read_file(rotated).size(), old_lines.size());
    EXPECT_EQ(e2e::read_file(current), R"({"time":"2026-12-16T21:30:05+09:00","event":"extended","minutes":10})"
                                       "\n");
    const HistoryReadResult read = read_history(folder);
    ASSERT_EQ(read.entries.size(), 1u);
    // One entry comes from the new file. The unreadable line is the long run of 'x' in the rotated
    // file, which shows that read_history goes through both files.
    EXPECT_EQ(read.unreadable_lines, 1u);
}

TEST_F(HistoryStorageWin32, ADirectoryAtThePathIsRefusedByEveryOperation) {
    ASSERT_TRUE(::CreateDirectoryW(current.c_str(), nullptr));
    const ErrorText appended = storage.append(current, "line\n");
    ASSERT_TRUE(appended);
    EXPECT_NE(appended->find("history.jsonl"), std::string::npos) << *appended;
    const Expected<FileTail> tail = storage.read_tail(current, 100);
    ASSERT_FALSE(tail);
    EXPECT_NE(tail.error().find("not a regular file"), std::string::npos) << tail.error();
    EXPECT_TRUE(storage.write_in_place(current, "x"));

    const FixedClock clock;
    RecordingConsole console;
    HistoryWriter writer(folder, clock, console);
    EXPECT_FALSE(writer.append(history::MonitorStarted{}));
    ASSERT_EQ(console.lines.size(), 1u);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix. The
    // reason that follows comes from the system and is left open.
    EXPECT_EQ(console.lines[0].rfind("Could not record monitor_started in the history: ", 0), 0u) << console.lines[0];
}

TEST_F(HistoryStorageWin32, AFileHeldWithoutSharingIsRefusedAtOnce) {
    e2e::write_file(current, "line\n");
    const unique_file_handle locked = open_other(current, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_TRUE(locked);
    const ErrorText appended = storage.append(current, "more\n");
    ASSERT_TRUE(appended);
    // Comparing with the system's own text for the error keeps the check independent of the
    // language that Windows runs in.
    EXPECT_NE(appended->find(windows_error_text(ERROR_SHARING_VIOLATION)), std::string::npos) << *appended;
    EXPECT_FALSE(storage.read_tail(current, 100));
    EXPECT_TRUE(storage.write_in_place(current, "x"));
    // Renaming needs delete access to the file, which the other handle does not share either.
    EXPECT_TRUE(storage.rename_replacing(current, rotated));
}

TEST_F(HistoryStorageWin32, TheAppendCheckWritesNothingAndFailsWhereAnAppendWould) {
    EXPECT_FALSE(storage.check_append(current)) << "a missing file is made, empty";
    EXPECT_EQ(e2e::read_file(current), "");
    e2e::write_file(current, "line\n");
    EXPECT_FALSE(storage.check_append(current));
    EXPECT_EQ(e2e::read_file(current), "line\n");

    ASSERT_TRUE(::SetFileAttributesW(current.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(storage.check_append(current)) << "read-only";
    EXPECT_TRUE(storage.append(current, "more\n"));
    // The attribute has to go before the next steps: with it, opening the file for writing would
    // fail for the wrong reason, and removing it could fail too.
    ASSERT_TRUE(::SetFileAttributesW(current.c_str(), FILE_ATTRIBUTE_NORMAL));

    {
        // The inner scope closes this handle before the file is removed below to make way for a
        // directory.
        const unique_file_handle locked = open_other(current, GENERIC_READ | GENERIC_WRITE, 0);
        ASSERT_TRUE(locked);
        EXPECT_TRUE(storage.check_append(current)) << "held without sharing";
    }
    std::filesystem::remove(current);
    ASSERT_TRUE(::CreateDirectoryW(current.c_str(), nullptr));
    const ErrorText folder_there = storage.check_append(current);
    ASSERT_TRUE(folder_there);
    EXPECT_NE(folder_there->find("history.jsonl"), std::string::npos) << *folder_there;
}

TEST_F(HistoryStorageWin32, AMissingFolderIsAFailedAppendButAnEmptyHistoryToRead) {
    const std::filesystem::path missing = folder / L"missing" / L"history.jsonl";
    EXPECT_TRUE(storage.append(missing, "line\n"));
    const Expected<FileTail> tail = storage.read_tail(missing, 100);
    ASSERT_TRUE(tail);
    // A missing file or folder is not an error when reading: the call succeeds and says so through
    // exists, while the append above fails because the folder is not made for it.
    EXPECT_FALSE(tail->exists);
}

TEST_F(HistoryStorageWin32, ReadsTheTailAndTellsWhetherItBeginsALine) {
    e2e::write_file(current, "first\nsecond\nthird\n");
    struct Case {
        std::size_t most;
        std::string bytes;
        bool starts_at_line;
    };
    // The file has 19 bytes: 6, 7 and 6. The last 13 begin at offset 6, right after a newline, so
    // they start a line; the last 10 begin at offset 9, inside "second". Asking for 100 gives the
    // whole file from its start.
    for (const Case& c : {Case{100, "first\nsecond\nthird\n", true}, Case{13, "second\nthird\n", true},
                          Case{10, "ond\nthird\n", false}}) {
        const Expected<FileTail> tail = storage.read_tail(current, c.most);
        ASSERT_TRUE(tail) << tail.error();
        EXPECT_TRUE(tail->exists);
        EXPECT_EQ(tail->size, 19u);
        EXPECT_EQ(tail->bytes, c.bytes);
        EXPECT_EQ(tail->starts_at_line, c.starts_at_line) << c.most;
    }
}

TEST_F(HistoryStorageWin32, WritesInPlaceKeepingTheFileItself) {
    const std::filesystem::path alive = folder / L"monitor.alive";
    // The first text is longer than the second, so the exact comparison below also proves that no
    // old bytes remain behind the new ones.
    ASSERT_FALSE(storage.write_in_place(alive, "2026-12-16T21:30:05+09:00 and more"));
    // The index identifies the file on its volume. Writing a new file and renaming it over the old
    // one would give the same content but another index.
    auto file_index = [&] {
        const unique_file_handle file(::CreateFileW(alive.c_str(), FILE_READ_ATTRIBUTES,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
        BY_HANDLE_FILE_INFORMATION information{};
        ::GetFileInformationByHandle(file.get(), &information);
        return (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    };
    const std::uint64_t before = file_index();
    ASSERT_FALSE(storage.write_in_place(alive, "2026-12-16T21:31:05+09:00"));
    EXPECT_EQ(e2e::read_file(alive), "2026-12-16T21:31:05+09:00");
    EXPECT_EQ(file_index(), before);
}

TEST(HistorySystemTimes, TheUptimeIsTheTickCountAndTheAwakeTimeRunsOn) {
    // The tick count is in milliseconds. Reading it on both sides of the call gives exact bounds
    // without assuming how fast the test runs.
    const double before = static_cast<double>(::GetTickCount64()) / 1000.0;
    const double uptime = Win32SystemTimes().uptime_seconds();
    const double after = static_cast<double>(::GetTickCount64()) / 1000.0;
    EXPECT_GE(uptime, before);
    EXPECT_LE(uptime, after);
    EXPECT_GT(uptime, 0.0);
    const double awake = Win32SystemTimes().awake_seconds();
    ::Sleep(200);
    const double later = Win32SystemTimes().awake_seconds();
    EXPECT_GT(awake, 0.0);
    // Slightly less than the 200 ms slept, to allow for coarse timers; the upper bound leaves room
    // for a slow machine but still catches a wrong unit.
    EXPECT_GE(later - awake, 0.15);
    EXPECT_LT(later - awake, 5.0);
}

// Windows keeps the time of its last shutdown as a FILETIME; this test program's Wine prefix is
// its own, so the value is written there and put back afterwards.
TEST(HistorySystemTimes, TheLastShutdownIsTheFileTimeThatWindowsRecords) {
    const wchar_t* key_name = L"SYSTEM\\CurrentControlSet\\Control\\Windows";
    unique_hkey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                                key.put(), nullptr),
              ERROR_SUCCESS);
    std::vector<BYTE> original(64);
    // Goes in as the size of the buffer and comes back as the size of the value. Type and size are
    // both kept so that the value can be restored as it was.
    DWORD original_size = static_cast<DWORD>(original.size()), original_type = 0;
    const bool had_value = ::RegQueryValueExW(key.get(), L"ShutdownTime", nullptr, &original_type, original.data(),
                                              &original_size) == ERROR_SUCCESS;
    const auto put = [&](const void* data, DWORD size) {
        return ::RegSetValueExW(key.get(), L"ShutdownTime", 0, REG_BINARY, static_cast<const BYTE*>(data), size);
    };

    const ULONGLONG noon_utc = 134418960000000000ULL;  // 2026-12-16 12:00:00 UTC
    // A FILETIME counts steps of 100 ns since 1601. Here that is 13441896000 seconds, and less the
    // 11644473600 seconds between 1601 and 1970 it gives the 1797422400 expected below.
    const FILETIME shutdown{static_cast<DWORD>(noon_utc & 0xFFFFFFFF), static_cast<DWORD>(noon_utc >> 32)};
    ASSERT_EQ(put(&shutdown, sizeof shutdown), ERROR_SUCCESS);
    EXPECT_EQ(Win32SystemTimes().last_shutdown_unix_seconds(), std::optional<std::int64_t>(1797422400));
    // Only the first 4 of the 8 bytes are stored, so the value exists but cannot hold a FILETIME.
    ASSERT_EQ(put(&shutdown, 4), ERROR_SUCCESS);
    EXPECT_FALSE(Win32SystemTimes().last_shutdown_unix_seconds()) << "too short";
    const FILETIME before_1970{0, 0};
    ASSERT_EQ(put(&before_1970, sizeof before_1970), ERROR_SUCCESS);
    EXPECT_FALSE(Win32SystemTimes().last_shutdown_unix_seconds()) << "before 1970";
    ::RegDeleteValueW(key.get(), L"ShutdownTime");
    EXPECT_FALSE(Win32SystemTimes().last_shutdown_unix_seconds()) << "missing";

    // If there was no value at the start, the deletion above has already restored that state.
    if (had_value) ::RegSetValueExW(key.get(), L"ShutdownTime", 0, original_type, original.data(), original_size);
}

}  // namespace
}  // namespace kairon
