// A fresh, empty folder under the system's temporary folder for one test, removed afterwards.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace kairon::test {

// The tests' own input files, and the Cabinet Office's holiday file among the shared data.
inline const std::filesystem::path fixtures = KAIRON_FIXTURES_DIR;
inline const std::filesystem::path cabinet_office_file = std::filesystem::path(KAIRON_SHARED_DATA_DIR) / "syukujitsu.csv";

class ScratchDir {
public:
    ScratchDir() {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("kairon-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::string& name, std::string_view bytes) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path path_;
};

// A named pipe that a writer holds open and never writes to: a reader that opens and reads it
// waits for ever, until the pipe is released.
class StalledPipe {
public:
    explicit StalledPipe(const std::filesystem::path& path) : path_(path) {
        ::mkfifo(path.c_str(), 0600);
        writer_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    }
    ~StalledPipe() { release(); }
    StalledPipe(const StalledPipe&) = delete;
    StalledPipe& operator=(const StalledPipe&) = delete;
    bool ok() const { return writer_ >= 0; }
    // Without a writer, a waiting read sees the end of the pipe.
    void release() {
        if (writer_ >= 0) ::close(writer_);
        writer_ = -1;
    }

    // Runs `read` on a thread of its own; true when it returned within the time-out. A read that
    // does not is freed by releasing the pipe, so that the test can go on.
    bool returns_within(const std::function<void()>& read, std::chrono::seconds timeout) {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread reader([&] {
            read();
            std::lock_guard lock(mutex);
            done = true;
            finished.notify_one();
        });
        bool in_time = false;
        {
            std::unique_lock lock(mutex);
            in_time = finished.wait_for(lock, timeout, [&] { return done; });
        }
        release();
        reader.join();
        return in_time;
    }

private:
    std::filesystem::path path_;
    int writer_ = -1;
};

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace kairon::test
