// The manager's ports in protected mode, served by the guard.
//
// In protected mode the manager never starts the monitor itself: the guard keeps one in each
// restricted session. Where the per-user manager would start Ovix.exe (after a save, at its close
// after the unlock, when the restore timer runs out) it tells the guard that it is done, and the
// guard ends the session's wait after the unlock and starts the monitor there.
#pragma once

#include <memory>

#include "guard_channel.h"
#include "password_store.h"
#include "process_launcher.h"

namespace kairon {

inline constexpr int GUARD_MANAGER_DONE_TIMEOUT_MS = 3000;

class GuardMonitorResume : public ProcessLauncher {
public:
    explicit GuardMonitorResume(std::shared_ptr<GuardChannel> guard) : guard_(std::move(guard)) {}
    ErrorText start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) override;

private:
    std::shared_ptr<GuardChannel> guard_;
};

// The password of the protected mode is the guard's: the manager reads no hash (it is told only
// that one is set, which the protected mode always has) and hands a new one, in the stored form,
// to the guard, which takes it from a manager with a ticket.
inline constexpr const char* GUARD_HELD_PASSWORD = "held by the guard";

class GuardPasswordStore : public PasswordStore {
public:
    explicit GuardPasswordStore(std::shared_ptr<GuardChannel> guard) : guard_(std::move(guard)) {}
    std::string load_password_hash() override { return GUARD_HELD_PASSWORD; }
    ErrorText save_password_hash(const std::string& value) override;

private:
    std::shared_ptr<GuardChannel> guard_;
};

}  // namespace kairon
