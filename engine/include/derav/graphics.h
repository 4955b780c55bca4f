// Graphics: the screen mode, the draw screen and the flip.
#pragma once

// One display mode; {-1, -1, -1, -1} stands for none.
struct DISPLAYMODEDATA {
    int Width;
    int Height;
    int ColorBitDepth;
    int RefreshRate;
};

// Screen size and colour depth (8, 16 or 32; 0 means 16). Before start-up it
// only stores the values; afterwards it changes the screen mode.
int SetScreenMode(int width, int height, int colorBits, int refreshRate);
// The colour depth, 16 while none was set.
int GetScreenColorBits(void);
// The raw values set; null pointers are skipped.
int GetScreenSizeAndBits(int *width, int *height, int *colorBits);
// -2 the back screen, -4 the front screen.
int SetDrawScreen(int screen);
int GetDrawScreen(void);
// Shows what was drawn into the back screen.
int FlipScreen(void);
// The function that rebuilds graphs after the device was lost; null installs
// the default one.
int SetGraphicsRestoreCallback(int (*callback)(void));
// Display modes of at least 16 bits of a display (0 = the main one).
int GetDisplayModeCount(int display);
DISPLAYMODEDATA GetDisplayModeInfo(int mode, int display);
