/*
 * Keeps the last result of one file and replaces it when the file's stamp or path changes. refresh
 * reads at once or hands the read to a background task; both ways end in take, which runs the
 * callback.
 */
#include "input_file.h"

#include <utility>

namespace kairon {
namespace {

// What a read in the background hands back. Work that throws hands on the default, which counts
// as a failed read rather than as a file that went away.
struct BackgroundRead {
    bool unchanged = false;
    InputRead read{LoadStatus::failed, "the read ended unexpectedly", {}, std::nullopt};
};

}  // namespace

InputRead read_input(InputFiles& files, const std::filesystem::path& path, std::size_t max_bytes) {
    if (!files.exists(path)) return {};
    Expected<FileContent> content = files.read(path, max_bytes);
    if (!content) return {LoadStatus::failed, content.error(), {}, std::nullopt};
    return {LoadStatus::loaded, {}, std::move(content->bytes), content->stamp};
}

InputFile::InputFile(InputFiles& files, BackgroundTasks& tasks, std::size_t max_bytes, Use use)
    : files_(files), tasks_(tasks), max_bytes_(max_bytes), use_(std::move(use)) {}

InputFile::~InputFile() { *alive_ = false; }

const LoadResult& InputFile::refresh(const std::filesystem::path& path) {
    if (files_.may_block(path)) {
        read_in_background(path);
        return last_;
    }
    const std::optional<FileStamp> stamp = files_.stamp(path);
    // Without a stamp on either side there is nothing to compare, so a missing file or a failed
    // read is tried again at each call.
    if (!stamp || !last_.stamp || *last_.stamp != *stamp || last_path_ != path) take(path, read_input(files_, path, max_bytes_));
    return last_;
}

void InputFile::read_in_background(const std::filesystem::path& path) {
    if (reading_) return;
    reading_ = true;
    // Copied here because the background work must not touch last_. A stamp kept for another path
    // says nothing about this one.
    const std::optional<FileStamp> known = last_path_ == path ? last_.stamp : std::nullopt;
    run_in_background<BackgroundRead>(
        tasks_,
        [files = &files_, path, max_bytes = max_bytes_, known] {
            BackgroundRead result;
            const std::optional<FileStamp> stamp = files->stamp(path);
            result.unchanged = stamp && known && *stamp == *known;
            if (!result.unchanged) result.read = read_input(*files, path, max_bytes);
            return result;
        },
        [this, alive = alive_, path](BackgroundRead result) {
            if (!*alive) return;
            // Cleared for an unchanged file too, else no later read could start.
            reading_ = false;
            if (!result.unchanged) take(path, result.read);
        });
}

void InputFile::take(const std::filesystem::path& path, const InputRead& read) {
    last_path_ = path;
    last_ = use_(read);
    // Set after the callback, whose result replaces last_ whole. Content that the callback rejects
    // keeps its stamp as well, so the same version is not parsed again at each check.
    last_.stamp = read.stamp;
}

}  // namespace kairon
