// Where a message box puts its buttons, so that a test under a real X server
// can click them as a person would.
#pragma once

constexpr int kMessageBoxButtonWidth = 88;
constexpr int kMessageBoxButtonHeight = 26;
constexpr int kMessageBoxButtonGap = 8;
constexpr int kMessageBoxButtonMargin = 12;

struct MESSAGE_BOX_BUTTON_PLACE {
    int X, Y, Width, Height;
};

// Button `index` of `count` in a box whose client area is width x height: one
// row at the bottom, right-aligned, in the order the type lists them.
inline MESSAGE_BOX_BUTTON_PLACE MessageBox_ButtonPlace(int width, int height, int count, int index) {
    const int row = count * kMessageBoxButtonWidth + (count - 1) * kMessageBoxButtonGap;
    const int x =
        width - kMessageBoxButtonMargin - row + index * (kMessageBoxButtonWidth + kMessageBoxButtonGap);
    return {x, height - kMessageBoxButtonMargin - kMessageBoxButtonHeight, kMessageBoxButtonWidth,
            kMessageBoxButtonHeight};
}
