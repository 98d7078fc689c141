/*
 * Gives the shared holiday refresh its monitor wording, chooses the file a download is meant for,
 * and has the written file loaded again so later rule checks see the new dates.
 */
#include "ovix_holiday_refresh.h"

#include <algorithm>
#include <climits>

#include "paths.h"

namespace kairon {

const HolidayRefreshOptions MONITOR_HOLIDAY_REFRESH{
    HolidayRefreshTexts{.error_title = "祝日ファイル更新エラー",
                        .download_error = "祝日CSVのダウンロードまたは読み込みに失敗しました。\n\n",
                        .completion_title = "祝日ファイル更新"},
    PromptOnce::when_considered};

Expected<std::string> OvixHolidayRefreshHost::take_written_file(const HolidayUpdateOutcome& outcome) {
    // The count is a size_t but the history takes an int, so anything above INT_MAX is recorded as
    // INT_MAX.
    record_holiday_update(static_cast<int>(std::min<std::size_t>(outcome.parse.count, INT_MAX)));
    // The reader reports its own failures as diagnostics; its set is empty then.
    load_holiday_file();
    return std::string("祝日ファイルを更新しました。\n監視を継続します。");
}

std::filesystem::path OvixAppHolidayHost::holiday_target_path() const {
    if (app_.guarded()) return app_.holiday_path();
    const std::string& setting = app_.settings().holiday_file;
    // An empty setting selects the default CSV.
    return setting.empty() ? app_.default_csv_path() : path_from_utf8(setting);
}

}  // namespace kairon
