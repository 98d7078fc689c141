// The holiday file's refresh from the Cabinet Office's web server: the addresses, the HTTPS
// client it needs, and the download with its validation and the writing of the file, which both
// programs run before their own follow-up. The transfer runs off the event loop; everything
// else runs on it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "file_io.h"
#include "holidays.h"
#include "ports.h"
#include "ui_ports.h"

namespace kairon {

// The Cabinet Office's web server; a setting of the operating-system layer may name another.
inline constexpr std::string_view HOLIDAY_CSV_HOST = "www8.cao.go.jp";
inline constexpr std::array<std::string_view, 2> HOLIDAY_CSV_PATHS = {"/chosei/shukujitsu/syukujitsu.csv",
                                                                      "/chosei/shukujitsu/shukujitsu.csv"};
inline constexpr int HOLIDAY_UPDATE_LOOKAHEAD_DAYS = 90;

// The download addresses on `host` ("name" or "name:port"), in the order they are tried.
std::vector<std::string> make_holiday_csv_urls(std::string_view host = HOLIDAY_CSV_HOST);

struct HttpGetLimits {
    int connect_timeout_ms = 15'000;
    int receive_timeout_ms = 15'000;  // each wait for data
    int total_timeout_ms = 60'000;    // the whole transfer of one address, redirects included
    std::size_t max_body_bytes = 4 * 1024 * 1024;
};

// The file is about 20 KB; the size limit keeps a broken or hostile server from filling memory.
inline constexpr HttpGetLimits HOLIDAY_DOWNLOAD_LIMITS{};

inline constexpr const char* BODY_TOO_LARGE_TEXT = "the file is too large";
inline constexpr const char* TRANSFER_CANCELLED_TEXT = "cancelled";

class HttpsClient {
public:
    virtual ~HttpsClient() = default;
    // A GET request with the server's certificate verified and redirects followed (never to
    // http). The body of a 2xx answer, or the error's text. Blocks; runs on a background thread,
    // so implementations keep no state between calls that is not safe to share. `cancelled` is
    // checked between the steps of the transfer.
    virtual Expected<std::string> get(const std::string& url, const HttpGetLimits& limits,
                                      const std::atomic<bool>& cancelled) = 0;
};

struct FailedAddress {
    std::string url;
    std::string error;
};

// "{url}\n  {e}" for each address in the order tried, joined by a blank line.
std::string format_holiday_error_list(const std::vector<FailedAddress>& failures);

// The refresh prompt's question, the same in both programs.
inline constexpr const char* HOLIDAY_REFRESH_PROMPT_TITLE = "祝日ファイル更新の確認";
std::string holiday_refresh_prompt_text();

// The prompt is due when the holiday set has entries but none from today to 90 days ahead.
bool holiday_refresh_due(const HolidaySet& holidays, const Date& today);

// The file as written: UTF-8 with a byte-order mark, the text's line breaks as they are.
std::string holiday_file_bytes(std::string_view text);

// The small window that shows a download under way. Destroying the object closes it.
class DownloadProgress : public DialogOwner {
public:
    virtual void show_address(const std::string& url) = 0;
    // Takes the window off the screen at once; the object may be destroyed a little later.
    virtual void close() = 0;
};

class DownloadProgressScreen {
public:
    virtual ~DownloadProgressScreen() = default;
    // Opens the window over `owner` (null: the program's main window), which takes no input
    // while it is open. `on_cancel` runs when the person cancels (button, close box, Escape).
    virtual std::unique_ptr<DownloadProgress> open_download_progress(const DialogOwner* owner,
                                                                     std::function<void()> on_cancel) = 0;
};

// Writes the validated text (UTF-8) as the holiday file at the target; in protected mode the
// guard's, which takes the content and never a path.
using HolidayFileWriter = std::function<ErrorText(const std::filesystem::path& target, const std::string& text)>;

struct HolidayUpdateServices {
    Timers& timers;
    BackgroundTasks& background;
    DownloadProgressScreen& progress_screen;
    std::shared_ptr<HttpsClient> client;
    std::vector<std::string> urls;  // the download addresses (HOLIDAY_CSV_URLS), tried in this order
    HttpGetLimits limits = HOLIDAY_DOWNLOAD_LIMITS;
    FileReplacementSteps* file_steps = nullptr;  // the system's when null
    HolidayFileWriter writer = nullptr;          // replaces the file itself with file_steps when null
};

struct HolidayUpdateOutcome {
    enum class Kind {
        written,          // the file holds the downloaded text
        download_failed,  // no address served a valid file; the file is untouched
        save_failed,      // the folder or the file could not be written; the file is untouched
        cancelled,        // the person cancelled; the file is untouched
    };
    Kind kind = Kind::cancelled;
    std::filesystem::path target;
    std::string text;        // written: the text as downloaded, decoded to UTF-8
    std::string source_url;  // written: the address that served it
    std::string error;       // download_failed: the error list; save_failed: the error's text
    HolidayParse parse;      // written: the text's dates with their count and years, as validated
};

// The download shared by both programs: create the target's folder, try each address in turn
// (fetched off the event loop, decoded and validated on it), and write the first valid text.
// A progress window with a cancel button is shown meanwhile.
class HolidayFileUpdate {
public:
    explicit HolidayFileUpdate(HolidayUpdateServices services);
    ~HolidayFileUpdate();
    HolidayFileUpdate(const HolidayFileUpdate&) = delete;
    HolidayFileUpdate& operator=(const HolidayFileUpdate&) = delete;

    // Starts an update of `target`, or returns false when one is under way already. `done`
    // runs once on the event loop's thread, after the progress window has closed; it may run
    // before start() returns (a folder that cannot be created). Never after destruction.
    bool start(const DialogOwner* owner, const std::filesystem::path& target,
               std::function<void(HolidayUpdateOutcome)> done);
    // Ends the update under way at once, as the cancel button does: `done` gets `cancelled`.
    void cancel();
    bool running() const { return static_cast<bool>(attempt_); }
    const std::vector<std::string>& urls() const { return services_.urls; }

private:
    struct Attempt;

    void fetch(std::size_t index);
    void fetched(std::size_t index, Expected<std::string> body);
    void finish(HolidayUpdateOutcome outcome);

    HolidayUpdateServices services_;
    std::unique_ptr<Attempt> attempt_;
};

}  // namespace kairon
