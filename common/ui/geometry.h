// Plain geometry values. Unless a name says "on screen", sizes are pixels at 96 DPI in the kit's
// API and device pixels inside the layout code.
#pragma once

namespace kairon::ui {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Space on each side: an inner margin (padding) or the gap a layout leaves around an item.
struct Insets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static constexpr Insets all(int value) { return {value, value, value, value}; }
    static constexpr Insets symmetric(int horizontal, int vertical) {
        return {horizontal, vertical, horizontal, vertical};
    }
    constexpr int horizontal() const { return left + right; }
    constexpr int vertical() const { return top + bottom; }
    friend bool operator==(const Insets&, const Insets&) = default;
};

inline Rect deflate(const Rect& rect, const Insets& insets) {
    Rect inner{rect.x + insets.left, rect.y + insets.top, rect.width - insets.horizontal(),
               rect.height - insets.vertical()};
    if (inner.width < 0) inner.width = 0;
    if (inner.height < 0) inner.height = 0;
    return inner;
}

}  // namespace kairon::ui
