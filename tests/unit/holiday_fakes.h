// Stand-ins for the holiday download's transfer and progress window.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes.h"
#include "holiday_download.h"

namespace kairon::testing {

// The Cabinet Office's addresses of the holiday file, in the order in which they are tried.
inline const std::string first_url = "https://www8.cao.go.jp/chosei/shukujitsu/syukujitsu.csv";
inline const std::string second_url = "https://www8.cao.go.jp/chosei/shukujitsu/shukujitsu.csv";

// The day on which the refresh flows run.
inline const Date today{2026, 12, 15};

// Message boxes as the fake screen records and answers them.
class FakeMessageBoxes : public MessageBoxes, public FakeScreen {
public:
    MessageResult show_message(const DialogOwner* owner, MessageKind kind, const std::string& title,
                               const std::string& text) override {
        return message(owner, kind, title, text);
    }
};

// Answers each address as the test has set it; an address without an answer is "not found".
class FakeHttpsClient : public HttpsClient {
public:
    struct Request {
        std::string url;
        HttpGetLimits limits;
        bool cancelled_when_called;
    };

    Expected<std::string> get(const std::string& url, const HttpGetLimits& limits,
                              const std::atomic<bool>& cancelled) override {
        requests.push_back({url, limits, cancelled.load()});
        const auto found = answers.find(url);
        if (found == answers.end()) return Expected<std::string>::failure("HTTP error 404: Not Found");
        if (found->second.body) return *found->second.body;
        return Expected<std::string>::failure(found->second.error);
    }

    void serve(const std::string& url, std::string body) { answers[url] = {std::move(body), {}}; }
    void fail(const std::string& url, std::string error) { answers[url] = {std::nullopt, std::move(error)}; }

    std::vector<Request> requests;

private:
    struct Answer {
        std::optional<std::string> body;
        std::string error;
    };
    std::map<std::string, Answer> answers;
};

// What a progress window showed during its life, kept after it has gone.
struct ShownProgress {
    const DialogOwner* owner = nullptr;
    std::vector<std::string> addresses;
    std::function<void()> on_cancel;
    bool on_screen = true;   // false once closed or destroyed
    bool destroyed = false;  // the object itself is gone
};

class FakeProgress : public DownloadProgress {
public:
    explicit FakeProgress(std::shared_ptr<ShownProgress> record) : record_(std::move(record)) {}
    ~FakeProgress() override {
        record_->on_screen = false;
        record_->destroyed = true;
    }
    void show_address(const std::string& url) override {
        EXPECT_TRUE(record_->on_screen) << "an address shown on a closed window";
        record_->addresses.push_back(url);
    }
    void close() override { record_->on_screen = false; }

private:
    std::shared_ptr<ShownProgress> record_;
};

class FakeDownloadProgressScreen : public DownloadProgressScreen {
public:
    std::unique_ptr<DownloadProgress> open_download_progress(const DialogOwner* owner,
                                                             std::function<void()> on_cancel) override {
        auto record = std::make_shared<ShownProgress>();
        record->owner = owner;
        record->on_cancel = std::move(on_cancel);
        opened.push_back(record);
        return std::make_unique<FakeProgress>(record);
    }
    // The window on the screen now, if any.
    ShownProgress* showing() const {
        for (const auto& record : opened) {
            if (record->on_screen) return record.get();
        }
        return nullptr;
    }

    std::vector<std::shared_ptr<ShownProgress>> opened;
};

}  // namespace kairon::testing
