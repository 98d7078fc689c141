// The content of the "利用履歴" tab: the summary card, the list of events under their date headers,
// the notes and the buttons under it. Only the rows in view exist as windows, each drawn as one
// line, so that the tab opens as fast with ten thousand events as with ten.
#pragma once

#include <array>
#include <vector>

#include "history_tab.h"
#include "port_slot.h"
#include "ui/frame.h"
#include "ui/label.h"
#include "ui/virtual_rows.h"

namespace kairon {

class HistoryLineView;

// The history tab's view while it exists.
class HistoryTabView final : public HistoryTabScreen {
public:
    // Fills the two cards, "概要（過去7日間）" and "履歴", which the main window has laid out.
    HistoryTabView(HistoryTab& tab, ui::LabelledFrame& summary_card, ui::LabelledFrame& list_card);

    // Shows what the history tab read last.
    void refresh_history() override;
    std::optional<std::string> ask_history_export_file(const std::string& suggested_name) override;

private:
    void build_summary(ui::LabelledFrame& card);
    void build_list(ui::LabelledFrame& card);
    void show_row(std::size_t slot, std::size_t index);

    HistoryTab& tab_;
    ui::Label* warning_ = nullptr;
    std::array<ui::Label*, 7> summary_{};
    ui::Label* newest_ = nullptr;
    ui::VirtualRows* rows_ = nullptr;
    std::vector<HistoryLineView*> lines_;  // by the rows' slots
    ui::Label* unreadable_ = nullptr;
    ui::Label* since_ = nullptr;
    PortBinding<HistoryTabScreen> binding_;
};

}  // namespace kairon
