// The guard's channel as a hostile client meets it: every line is a request from the session's
// monitor, a manager with its ticket or a stranger. Each reply is one JSON object; nothing is
// written unless the reply says so, and what is written is what the programs' readers take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/holiday_download.h"
#include "core/holidays.h"
#include "core/password.h"
#include "core/settings.h"
#include "guard_requests.h"
#include "unit/fake_crypto.h"
#include "unit/fakes.h"

namespace {

using namespace kairon;

// Feeds newline-separated requests to a GuardRequests built on in-memory fakes, and aborts when a
// reply or a write breaks a rule. The entry point starts the session's monitor and logs the
// manager in, then hands the lines to four clients in turn. The store's write count and the
// console's line count, taken before a request, show what that request did. After the last line,
// the settings and holidays left in the store go through the programs' own readers.
class OneSession : public GuardSystem {
public:
    std::vector<GuardSession> sessions() override { return {{1, "S-1-5-21-1-2-3-1001", true}}; }
    // The same process id as in clients[0], which therefore speaks as the monitor once it is
    // started.
    Expected<ProcessId> start_monitor(SessionId) override { return ProcessId{500}; }
    std::vector<ProcessId> monitor_processes(SessionId) override { return {}; }
    void end_process(ProcessId) override {}
    // Time stands still except where the request loop moves it on.
    double seconds() const override { return now; }
    ErrorText take_action(SessionId, HistoryAction) override { return std::nullopt; }
    Expected<KnownProcess> start_manager(SessionId, const std::string&) override { return KnownProcess{9000, 42}; }
    double now = 100.0;
};

// Counts writes rather than comparing contents, so that writing the same bytes again is noticed
// too.
class Store : public GuardStore {
public:
    ErrorText write_settings(std::string_view text) override {
        ++writes;
        settings = std::string(text);
        return std::nullopt;
    }
    ErrorText write_password_hash(const std::string&) override {
        ++writes;
        return std::nullopt;
    }
    ErrorText clear_history() override {
        ++writes;
        return std::nullopt;
    }
    ErrorText write_holidays(std::string_view bytes) override {
        ++writes;
        holidays = std::string(bytes);
        return std::nullopt;
    }
    int writes = 0;
    // Empty until the first write; a later write replaces it, so the closing checks see the last
    // text only.
    std::optional<std::string> settings;
    std::optional<std::string> holidays;
};

class NoEnds : public MonitorEvents {
public:
    void monitor_ended(SessionId, MonitorEnd) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    OneSession system;
    NoEnds events;
    testing::FakeConsole console;
    MonitorSupervisor monitors({"S-1-5-21-1-2-3-1001"}, system, events, console);
    // Must come before the first request, so that the monitor can be started by then.
    monitors.tick();
    testing::FakeCrypto crypto;
    PasswordLimits limits;
    testing::FakeClock clock(LocalDateTime::from_parts(Date{2026, 12, 15}, 12, 0));
    SessionCountdowns countdowns(system, clock, console, nullptr);
    Store store;
    GuardRequests requests(monitors, countdowns, system, console,
                           GuardPasswordServices{*make_password_hash("合言葉", crypto), crypto, limits, nullptr, nullptr}, store,
                           [](const std::string& key) { return key == "Tokyo Standard Time"; });
    // The last client repeats process id 500 under session 2, which sessions() does not report: a
    // matching id alone must not let it write.
    const GuardClient clients[] = {{1, 500}, {1, 777, false, 5}, {1, 888, false, 7}, {2, 500}};
    // The manager passes its gate first, as it would.
    requests.answer(clients[1], R"({"type":"check_password","password":"合言葉","where":"manager"})");

    int line_number = 0;
    while (!bytes.empty()) {
        // Without a newline, find gives npos and min makes it the rest: "a\nb" gives "a", then
        // "b". Empty lines are sent as requests too.
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(bytes.size(), end + 1));
        const GuardClient& client = clients[static_cast<std::size_t>(line_number++) % std::size(clients)];
        system.now += 1.0;
        const int writes = store.writes;
        const std::size_t said = console.lines.size();
        const std::string reply = requests.answer(client, line);
        // With exceptions off, bad JSON comes back as a discarded value, which the next line tests
        // first.
        const nlohmann::json answer = nlohmann::json::parse(reply, nullptr, false);
        if (answer.is_discarded() || !answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean()) std::abort();
        if (answer["ok"] == false) {
            if (!answer.contains("error") || !answer["error"].is_string()) std::abort();
            if (store.writes != writes) std::abort();  // a refusal changes nothing
            if (console.lines.size() == said) std::abort();  // and is said
        }
        // Holds even when the reply says ok.
        if (client.session == 2 && store.writes != writes) std::abort();  // nothing from another session
    }
    if (store.settings) {
        MonitorSettings settings;
        if (apply_monitor_settings_bytes(*store.settings, settings).status != LoadStatus::loaded) std::abort();
        // The only zone name that the check given to GuardRequests accepts; an empty one means
        // none was set.
        if (!settings.time_zone.empty() && settings.time_zone != "Tokyo Standard Time") std::abort();
    }
    if (store.holidays) {
        // The store holds raw bytes, so they are decoded before the CSV is parsed.
        const Expected<std::string> decoded = decode_holiday_csv_bytes(*store.holidays);
        if (!decoded || !parse_holiday_csv_text(*decoded).ok) std::abort();
    }
    return 0;
}
