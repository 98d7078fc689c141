/*
 * Computes sizes and positions for items in a row, a column or a grid. Both layouts work in two
 * steps: measure asks the items for their sizes and adds margins, gaps and padding, and place
 * measures again, compares the result with the bounds it was given and hands out the difference by
 * weight through share_extra. align_in then positions an item inside its share on one axis.
 * Nothing measured is kept between calls, so a changed item or DPI takes effect at the next pass.
 */
#include "ui/layout.h"

#include <algorithm>

#include "ui/dpi.h"

namespace kairon::ui {
namespace {

// Shares `extra` among tracks in proportion to their weights; the last weighted track takes
// what the rounding leaves. A negative `extra` shrinks the weighted tracks, none below 0.
// Without weights nothing changes.
void share_extra(std::vector<int>& lengths, const std::vector<int>& weights, int extra) {
    // With extra 10 and weights 1, 1, 1, integer division gives 3 to each track, 9 in all, and the
    // last track gets the remaining 1, so the lengths grow by 3, 3 and 4.
    int total_weight = 0;
    for (int weight : weights) total_weight += weight;
    if (extra == 0 || total_weight <= 0) return;
    int given = 0;
    int last_weighted = -1;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (weights[i] <= 0) continue;
        int share = extra * weights[i] / total_weight;
        lengths[i] += share;
        given += share;
        last_weighted = static_cast<int>(i);
    }
    if (last_weighted >= 0) lengths[static_cast<std::size_t>(last_weighted)] += extra - given;
    // Clamping comes after the remainder is handed out, because that step can also push a track
    // below 0. Lengths 3 and 20 with equal weights and extra -10 become -2 and 15, then 0 and 15,
    // so the tracks may give up less than was asked.
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (weights[i] > 0 && lengths[i] < 0) lengths[i] = 0;
    }
}

}  // namespace

// In a space starting at 10 with length 100, an item of length 40 starts at 10 for Start, 40 for
// Center and 70 for End; Fill ignores the item's length and takes the whole space.
void align_in(int start, int length, int item_length, Alignment alignment, int& out_start,
              int& out_length) {
    if (alignment == Alignment::Fill) {
        out_start = start;
        out_length = length;
        return;
    }
    // An item larger than its space keeps its size and overflows at the end.
    out_length = item_length;
    switch (alignment) {
        case Alignment::Start: out_start = start; break;
        case Alignment::Center: out_start = start + (length - out_length) / 2; break;
        case Alignment::End: out_start = start + length - out_length; break;
        case Alignment::Fill: break;
    }
    // Center and End give a start before the space when the item is too long: length 120 in 100
    // from 10 would be centred at 0, and is moved back to 10.
    if (out_start < start) out_start = start;
}

// The null owner marks the item as borrowed: clearing or removing the entry leaves the item itself
// alive.
LayoutItem& Box::add(LayoutItem& item, const BoxItemOptions& options) {
    entries_.push_back({&item, nullptr, options});
    return item;
}

LayoutItem& Box::insert(std::size_t index, LayoutItem& item, const BoxItemOptions& options) {
    // Limiting the index to the current size keeps the iterator valid and turns a larger index
    // into an append.
    const auto position = entries_.begin() + static_cast<std::ptrdiff_t>(std::min(index, entries_.size()));
    entries_.insert(position, Entry{&item, nullptr, options});
    return item;
}

bool Box::remove(const LayoutItem& item) {
    // Items are matched by address. Erasing the entry of an owned item also destroys the item, so
    // the caller's reference must not be used after a successful removal.
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.item == &item; });
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
}

namespace {

// An item of a box as measured: its size, its scaled margin, and both together along and across.
struct Measured {
    Size size;
    Insets margin;
    int along;
    int across;
};

// Turns width and height into the box's own axes, so that measure and place share one calculation.
// An item of 80 by 20 with a margin of 5 on each side takes 90 by 30: in a column that is 30 along
// and 90 across, in a row the reverse.
Measured measure_entry(const LayoutEntry<BoxItemOptions>& entry, bool vertical, int dpi) {
    const Size size = entry.item->measure(dpi);
    const Insets margin = scale(entry.options.margin, dpi);
    const int width = size.width + margin.horizontal();
    const int height = size.height + margin.vertical();
    return {size, margin, vertical ? height : width, vertical ? width : height};
}

}  // namespace

// The lengths along the box add up, while across it the largest item decides. Hidden items add
// neither length nor gap: three shown items of 20 with a scaled gap of 5 need 70 before padding.
Size Box::measure(int dpi) {
    const bool vertical = orientation_ == Orientation::Vertical;
    int along = 0;
    int across = 0;
    int shown = 0;
    for (auto& entry : entries_) {
        if (!entry.item->takes_space()) continue;
        const Measured item = measure_entry(entry, vertical, dpi);
        along += item.along;
        across = std::max(across, item.across);
        ++shown;
    }
    if (shown > 1) along += scale(gap_, dpi) * (shown - 1);
    Insets padding = scale(padding_, dpi);
    return vertical ? Size{across + padding.horizontal(), along + padding.vertical()}
                    : Size{along + padding.horizontal(), across + padding.vertical()};
}

// Works in three steps: measure the shown items, settle their lengths along the box, then walk
// through them with a running position. The filtering and measuring must match Box::measure, or
// the extra length would be computed against a different natural size.
void Box::place(const Rect& bounds, int dpi) {
    const bool vertical = orientation_ == Orientation::Vertical;
    const Rect inner = deflate(bounds, scale(padding_, dpi));
    const int gap = scale(gap_, dpi);

    struct Placed {
        // Points into entries_, so the list of entries must not change until the last item is
        // placed.
        Entry* entry;
        Size size;
        Insets margin;
        int length;  // along the box, margins included
    };
    std::vector<Placed> placed;
    int natural = 0;
    for (auto& entry : entries_) {
        if (!entry.item->takes_space()) continue;
        const Measured item = measure_entry(entry, vertical, dpi);
        placed.push_back({&entry, item.size, item.margin, item.along});
        natural += item.along;
    }
    // Leaving early also keeps the unsigned size() - 1 below from wrapping around when no item is
    // shown.
    if (placed.empty()) return;
    natural += gap * static_cast<int>(placed.size() - 1);

    const int available = vertical ? inner.height : inner.width;
    int extra = available - natural;
    std::vector<int> lengths;
    std::vector<int> weights;
    for (auto& item : placed) {
        lengths.push_back(item.length);
        weights.push_back(item.entry->options.expand);
    }
    bool any_expands = std::any_of(weights.begin(), weights.end(), [](int w) { return w > 0; });
    int position = vertical ? inner.y : inner.x;
    // Expanding items use up the difference, so justify has no effect beside them. With 200
    // available, a natural length of 150 and one expanding item, that item grows by 50. When none
    // expands, a shortfall changes nothing here and the run overflows at the end.
    if (any_expands) {
        share_extra(lengths, weights, extra);
    } else if (extra > 0) {
        if (justify_ == Alignment::Center) position += extra / 2;
        if (justify_ == Alignment::End) position += extra;
    }

    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& item = placed[i];
        const Insets& margin = item.margin;
        // Across the box the item is aligned in the inner area; along it, it takes its length.
        int across_start = 0;
        int across_length = 0;
        align_in(vertical ? inner.x + margin.left : inner.y + margin.top,
                 vertical ? inner.width - margin.horizontal() : inner.height - margin.vertical(),
                 vertical ? item.size.width : item.size.height, item.entry->options.align, across_start,
                 across_length);
        // The length of an item includes its margins, so the item itself starts after the leading
        // one.
        const int along_start = position + (vertical ? margin.top : margin.left);
        const int along_natural = vertical ? item.size.height : item.size.width;
        const int along_margin = vertical ? margin.vertical() : margin.horizontal();
        // An expanding item fills its share less the margins. A share that was shrunk below its
        // margins would give a negative length, hence the floor of 0.
        const int along_length =
            std::max(item.entry->options.expand > 0 ? lengths[i] - along_margin : along_natural, 0);
        const Rect cell = vertical ? Rect{across_start, along_start, across_length, along_length}
                                   : Rect{along_start, across_start, along_length, across_length};
        item.entry->item->place(cell, dpi);
        // The margins are already inside lengths[i], so just the gap is added.
        position += lengths[i] + gap;
    }
}

// The gap is stored unscaled, in pixels at 96 DPI; measure and place scale it with the DPI they
// receive.
std::unique_ptr<Box> vertical_box(int gap) {
    auto box = std::make_unique<Box>(Orientation::Vertical);
    box->set_gap(gap);
    return box;
}

std::unique_ptr<Box> horizontal_box(int gap) {
    auto box = std::make_unique<Box>(Orientation::Horizontal);
    box->set_gap(gap);
    return box;
}

// Row and column index the track vectors directly, so they must be 0 or more. Cells are not
// checked for overlap: items in the same cell are each placed there.
LayoutItem& Grid::add(LayoutItem& item, const GridCell& cell) {
    entries_.push_back({&item, nullptr, cell});
    return item;
}

// Finds the smallest track lengths that fit the shown items, before any extra space is shared.
// Grid::measure and Grid::place both start from it, which keeps their totals in agreement.
Grid::Tracks Grid::natural_tracks(int dpi) {
    Tracks tracks;
    int column_count = 0;
    int row_count = 0;
    // Hidden items count here, so their tracks and the gaps around them stay, although they add no
    // length of their own.
    for (auto& entry : entries_) {
        column_count = std::max(column_count, entry.options.column + std::max(entry.options.column_span, 1));
        row_count = std::max(row_count, entry.options.row + std::max(entry.options.row_span, 1));
    }
    // A minimum width or a weight also brings its track into being: a weight on column 4 makes at
    // least five columns, even with no item there. This keeps the map keys within the vectors
    // below.
    for (auto& [column, width] : column_min_widths_) column_count = std::max(column_count, column + 1);
    for (auto& [column, weight] : column_weights_) column_count = std::max(column_count, column + 1);
    for (auto& [row, weight] : row_weights_) row_count = std::max(row_count, row + 1);
    tracks.columns.assign(static_cast<std::size_t>(column_count), 0);
    tracks.rows.assign(static_cast<std::size_t>(row_count), 0);
    // The minimum is the starting length, and the passes below can just widen it.
    for (auto& [column, width] : column_min_widths_) tracks.columns[static_cast<std::size_t>(column)] = scale(width, dpi);

    const int column_gap = scale(column_gap_, dpi);
    const int row_gap = scale(row_gap_, dpi);
    // Single-span items first, so that spanning items only widen what is still too small.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& entry : entries_) {
            if (!entry.item->takes_space()) continue;
            const GridCell& cell = entry.options;
            int column_span = std::max(cell.column_span, 1);
            int row_span = std::max(cell.row_span, 1);
            bool spanning = column_span > 1 || row_span > 1;
            // An item spanning on either axis waits for the second pass on both axes, even on the
            // one where it covers a single track.
            if ((pass == 0) == spanning) continue;
            Size size = entry.item->measure(dpi);
            Insets margin = scale(cell.margin, dpi);
            auto widen = [](std::vector<int>& lengths, std::map<int, int>& weight_map, int first,
                            int span, int gap, int needed) {
                // The gaps inside a span are room for the item too. If 100 is needed over columns
                // of 30 and 40 with a gap of 10, 80 is there already; the missing 20 is split
                // evenly without weights, giving 40 and 50.
                int have = gap * (span - 1);
                for (int i = first; i < first + span; ++i) have += lengths[static_cast<std::size_t>(i)];
                int missing = needed - have;
                if (missing <= 0) return;
                std::vector<int> part(static_cast<std::size_t>(span), 0);
                std::vector<int> weights(static_cast<std::size_t>(span), 0);
                bool weighted = false;
                for (int i = 0; i < span; ++i) {
                    auto found = weight_map.find(first + i);
                    weights[static_cast<std::size_t>(i)] = found == weight_map.end() ? 0 : found->second;
                    weighted = weighted || weights[static_cast<std::size_t>(i)] > 0;
                }
                // share_extra changes nothing without weights, so equal ones stand in when no
                // spanned track has its own.
                if (!weighted) std::fill(weights.begin(), weights.end(), 1);
                share_extra(part, weights, missing);
                for (int i = 0; i < span; ++i) lengths[static_cast<std::size_t>(first + i)] += part[static_cast<std::size_t>(i)];
            };
            widen(tracks.columns, column_weights_, cell.column, column_span, column_gap,
                  size.width + margin.horizontal());
            widen(tracks.rows, row_weights_, cell.row, row_span, row_gap, size.height + margin.vertical());
        }
    }
    return tracks;
}

Size Grid::measure(int dpi) {
    Tracks tracks = natural_tracks(dpi);
    auto total = [](const std::vector<int>& lengths, int gap) {
        int sum = 0;
        for (int length : lengths) sum += length;
        if (lengths.size() > 1) sum += gap * static_cast<int>(lengths.size() - 1);
        return sum;
    };
    Insets padding = scale(padding_, dpi);
    return {total(tracks.columns, scale(column_gap_, dpi)) + padding.horizontal(),
            total(tracks.rows, scale(row_gap_, dpi)) + padding.vertical()};
}

// The tracks are computed afresh, stretched or shrunk to the bounds, turned into start positions,
// and then used to place the shown items.
void Grid::place(const Rect& bounds, int dpi) {
    Tracks tracks = natural_tracks(dpi);
    const Rect inner = deflate(bounds, scale(padding_, dpi));
    const int column_gap = scale(column_gap_, dpi);
    const int row_gap = scale(row_gap_, dpi);
    Size natural = measure(dpi);
    Insets padding = scale(padding_, dpi);

    auto weights_of = [](const std::map<int, int>& map, std::size_t count) {
        std::vector<int> weights(count, 0);
        for (auto& [index, weight] : map) {
            // Tracks without an entry in the map keep weight 0 and so their natural length.
            if (index >= 0 && static_cast<std::size_t>(index) < count) weights[static_cast<std::size_t>(index)] = weight;
        }
        return weights;
    };
    // The natural size includes the gaps, so they cancel out and the difference goes to the tracks
    // alone. An inner width of 300 against a natural 260 without padding leaves 40 to share.
    share_extra(tracks.columns, weights_of(column_weights_, tracks.columns.size()),
                inner.width - (natural.width - padding.horizontal()));
    share_extra(tracks.rows, weights_of(row_weights_, tracks.rows.size()),
                inner.height - (natural.height - padding.vertical()));

    // Lengths 50, 30 and 20 from origin 10 with a gap of 5 start at 10, 65 and 100.
    auto starts = [](const std::vector<int>& lengths, int origin, int gap) {
        std::vector<int> result;
        int position = origin;
        for (int length : lengths) {
            result.push_back(position);
            position += length + gap;
        }
        return result;
    };
    std::vector<int> column_starts = starts(tracks.columns, inner.x, column_gap);
    std::vector<int> row_starts = starts(tracks.rows, inner.y, row_gap);

    for (auto& entry : entries_) {
        if (!entry.item->takes_space()) continue;
        const GridCell& cell = entry.options;
        int column_span = std::max(cell.column_span, 1);
        int row_span = std::max(cell.row_span, 1);
        auto c = static_cast<std::size_t>(cell.column);
        auto r = static_cast<std::size_t>(cell.row);
        // A spanning item also covers the gaps between its tracks, as natural_tracks assumed when
        // it widened them.
        int width = column_gap * (column_span - 1);
        for (int i = 0; i < column_span; ++i) width += tracks.columns[c + static_cast<std::size_t>(i)];
        int height = row_gap * (row_span - 1);
        for (int i = 0; i < row_span; ++i) height += tracks.rows[r + static_cast<std::size_t>(i)];
        Insets margin = scale(cell.margin, dpi);
        Size size = entry.item->measure(dpi);
        Rect placed;
        // The margins come off the cell before aligning, so Fill stretches the item up to its
        // margins and not to the cell's edge.
        align_in(column_starts[c] + margin.left, width - margin.horizontal(), size.width,
                 cell.horizontal, placed.x, placed.width);
        align_in(row_starts[r] + margin.top, height - margin.vertical(), size.height, cell.vertical,
                 placed.y, placed.height);
        entry.item->place(placed, dpi);
    }
}

}  // namespace kairon::ui
