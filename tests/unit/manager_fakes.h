// Stand-ins for what the manager's collaborators take besides their own views: the password
// store, the monitor's launcher and log-on registration, and the password change dialog as a
// person types into it. The whole application's fixture uses the same ones.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "autostart.h"
#include "fakes.h"
#include "password_change.h"
#include "password_store.h"
#include "process_launcher.h"

namespace kairon::test {

using testing::FakeClock;
using testing::FakeConsole;
using testing::FakeEnvironment;
using testing::FakeTimers;

// Tuesday 2026-12-15, 21:00.
const LocalDateTime start_time = LocalDateTime::from_parts(Date{2026, 12, 15}, 21, 0);

class FakePasswordStore : public PasswordStore {
public:
    std::string load_password_hash() override { return hash; }
    ErrorText save_password_hash(const std::string& value) override {
        if (save_error) return save_error;
        hash = value;
        return std::nullopt;
    }
    std::string hash;
    ErrorText save_error;
};

class FakeLauncher : public ProcessLauncher {
public:
    ErrorText start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) override {
        EXPECT_TRUE(arguments.empty());
        started.push_back(program);
        return error;
    }
    std::vector<std::filesystem::path> started;
    ErrorText error;
};

class FakeAutostart : public AutostartRegistry {
public:
    std::optional<RunValue> read_run_value() override { return value; }
    std::optional<RegistryError> set_run_value(const std::string& data) override {
        ++writes;
        if (error) return error;
        value = RunValue{true, data};
        return std::nullopt;
    }
    std::optional<RegistryError> delete_run_value() override {
        ++deletes;
        if (error) return error;
        value.reset();
        return std::nullopt;
    }
    std::optional<RunValue> value;
    std::optional<RegistryError> error;
    int writes = 0;
    int deletes = 0;
};

// The person types into the password change dialog: each entry of `password_entries` is one
// press of "設定・変更を適用" with the two texts; then the dialog is cancelled, or closed with its
// close button when `close_button_at_end` is set. Owner of its boxes: `dialog_window`.
// `while_hashing` runs while an entry's hash is under way; the dialog is gone when it sets
// `dialog_gone`.
class ScriptedPasswordDialog {
public:
    void run(const PasswordChangeScreen::PasswordDialogHandlers& handlers) {
        ++password_dialogs;
        dialog_gone = false;
        auto gone = std::make_shared<bool>(false);
        for (const auto& [first, second] : password_entries) {
            auto close = std::make_shared<std::optional<bool>>();
            PasswordChangeScreen::PasswordDialogReply reply;
            reply.dialog = &dialog_window;
            reply.is_open = [this, gone] { return !*gone && !dialog_gone; };
            reply.done = [close, gone](bool answer) {
                if (!*gone) *close = answer;
            };
            handlers.apply(reply, std::make_shared<SecretText>(first), std::make_shared<SecretText>(second));
            if (while_hashing) while_hashing();
            if (dialog_gone) {
                *gone = true;
                return;
            }
            if (background) background->finish_all();
            EXPECT_TRUE(close->has_value()) << "the dialog waits for an answer";
            if (close->value_or(false)) return;
        }
        if (!close_button_at_end) handlers.cancel();
    }

    std::function<void()> while_hashing;
    bool dialog_gone = false;
    // Where each entry's hash runs, finished before the next press.
    testing::FakeBackgroundTasks* background = nullptr;
    int password_dialogs = 0;
    std::vector<std::pair<std::string, std::string>> password_entries;
    bool close_button_at_end = false;
    DialogOwner dialog_window;
};

}  // namespace kairon::test
