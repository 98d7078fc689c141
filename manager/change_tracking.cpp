/*
 * Turns every reported edit, from a watch on a rule or a top-level value or from a direct call,
 * into one flag through set_changed(), and derives the indicator's text and colour from that flag
 * alone.
 */
#include "change_tracking.h"

namespace kairon {

void ChangeTracker::set_changed() {
    // Set before the refresh, so that a screen asking for dirty_indicator_state() during it gets
    // the new state.
    settings_changed_ = true;
    // Only the save bar follows; the sidebars keep what they showed at the last build.
    if (window_built_) screen_([](DirtyIndicatorScreen& screen) { screen.refresh_dirty_indicator(); });
}

void ChangeTracker::watch_rule(EditableRule& rule) {
    rule.watch_writes([this] { set_changed(); });
}

void ChangeTracker::setup_trace_for_changes() {
    auto mark = [this] { set_changed(); };
    top_level_watches_[0] = settings_.auto_start.watch([mark](const bool&) { mark(); });
    top_level_watches_[1] = settings_.holiday_file.watch([mark](const std::string&) { mark(); });
    top_level_watches_[2] = settings_.countdown_seconds.watch([mark](const std::string&) { mark(); });
    top_level_watches_[3] = settings_.action_type.watch([mark](const std::string&) { mark(); });
}

ColoredText ChangeTracker::dirty_indicator_state() const {
    return settings_changed_ ? ColoredText{"⚠ 未保存の変更があります", "#b36b00"}
                             : ColoredText{"✓ 設定は保存済みです", "#2e7d32"};
}

}  // namespace kairon
