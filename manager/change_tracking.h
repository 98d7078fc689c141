// Whether the editable settings hold unsaved changes, and the save bar's indicator of it. Edits
// of values mark through the watches on those values, whatever widget or code wrote them;
// edits of the rule list's shape and of the password, which are no value writes, mark by an
// explicit call.
#pragma once

#include <array>
#include <string>

#include "editable_settings.h"
#include "port_slot.h"
#include "observable.h"

namespace kairon {

// A text with the colour it is shown in ("#2e7d32").
struct ColoredText {
    std::string text;
    std::string color;
    friend bool operator==(const ColoredText&, const ColoredText&) = default;
};

// How the editors report an edit that writes no watched value.
class ChangeMarker {
public:
    virtual ~ChangeMarker() = default;
    // Adding, deleting or moving a rule, the password dialog, the holiday download's setting.
    virtual void set_changed() = 0;
    // Every later write of the rule's values marks. Called once, when the rule is made, after
    // its values have been given.
    virtual void watch_rule(EditableRule& rule) = 0;
};

class DirtyIndicatorScreen {
public:
    virtual ~DirtyIndicatorScreen() = default;
    // Shows the unsaved-changes indicator of the current state in the save bar, if there is one.
    virtual void refresh_dirty_indicator() = 0;
};

class ChangeTracker final : public ChangeMarker {
public:
    // The save bar's view, while it exists.
    PortSlot<DirtyIndicatorScreen>& screen() { return screen_; }
    explicit ChangeTracker(EditableSettings& settings) : settings_(settings) {}
    ChangeTracker(const ChangeTracker&) = delete;
    ChangeTracker& operator=(const ChangeTracker&) = delete;

    void set_changed() override;
    void watch_rule(EditableRule& rule) override;
    // (Re)attaches one watch to each top-level value, however often it runs: at every build.
    void setup_trace_for_changes();
    // Marking refreshes the indicator from the first build of the main window on.
    void window_built() { window_built_ = true; }
    // Right after the first build and after a save that wrote the settings file; refreshes nothing.
    void clear() { settings_changed_ = false; }

    bool settings_changed() const { return settings_changed_; }
    ColoredText dirty_indicator_state() const;

private:
    EditableSettings& settings_;
    PortSlot<DirtyIndicatorScreen> screen_;
    bool settings_changed_ = false;
    bool window_built_ = false;
    std::array<Subscription, 4> top_level_watches_;
};

}  // namespace kairon
