// The history's files as the programs of the protected mode reach them: they read the data
// folder's files as anyone may, and each line they would append goes to the guard, the history's
// only writer, which keeps it with its own time when the program may tell of it. The guard
// rotates its files itself; the files that only the per-user programs write are not written.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "guard_channel.h"
#include "history_file.h"

namespace kairon {

inline constexpr int GUARD_RECORD_TIMEOUT_MS = 2000;

// Takes one line (without its line end) to the guard; the error's text when it was not taken.
using GuardLineSink = std::function<ErrorText(std::string_view line)>;

// Each line in a request of its own, answered before the program goes on: the manager's way, whose
// lines are few.
GuardLineSink guard_record_requests(std::shared_ptr<GuardChannel> guard);

class GuardHistoryStorage : public HistoryStorage {
public:
    explicit GuardHistoryStorage(GuardLineSink send, HistoryStorage& files = system_history_storage())
        : send_(std::move(send)), files_(files) {}

    Expected<FileTail> read_tail(const std::filesystem::path& path, std::size_t max_bytes) override {
        return files_.read_tail(path, max_bytes);
    }
    ErrorText append(const std::filesystem::path& path, std::string_view bytes) override;
    ErrorText check_append(const std::filesystem::path&) override { return std::nullopt; }
    ErrorText rename_replacing(const std::filesystem::path&, const std::filesystem::path&) override { return std::nullopt; }
    ErrorText write_in_place(const std::filesystem::path& path, std::string_view bytes) override;

private:
    GuardLineSink send_;
    HistoryStorage& files_;
};

}  // namespace kairon
