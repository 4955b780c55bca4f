// What the program asks of the device around the picture: its callbacks
// before and after a re-creation of the device, and the window of its own
// that the flip shows the picture in.
#include "graphics/graphics.h"
#include "win/winuser.h"

int SetGraphicsDeviceLostCallbackFunction(void (*callback)(void *data), void *data) {
    GRAPHICS.DeviceLostCallback = callback;
    GRAPHICS.DeviceLostCallbackData = data;
    return 0;
}

int SetGraphicsDeviceRestoreCallbackFunction(void (*callback)(void *data), void *data) {
    GRAPHICS.DeviceRestoreCallback = callback;
    GRAPHICS.DeviceRestoreCallbackData = data;
    return 0;
}

void Graphics_RunDeviceLostCallback(void) {
    // A re-creation that failed and was followed by another one tells the
    // program of the loss only once.
    if (GRAPHICS.DeviceRestorePending) return;
    GRAPHICS.DeviceRestorePending = 1;
    if (GRAPHICS.DeviceLostCallback) GRAPHICS.DeviceLostCallback(GRAPHICS.DeviceLostCallbackData);
}

void Graphics_RunDeviceRestoreCallback(void) {
    if (!GRAPHICS.DeviceRestorePending) return;
    GRAPHICS.DeviceRestorePending = 0;
    if (GRAPHICS.DeviceRestoreCallback) GRAPHICS.DeviceRestoreCallback(GRAPHICS.DeviceRestoreCallbackData);
}

int SetScreenFlipTargetWindow(HWND window) {
    if (window && !IsWindow(window)) return -1;
    GRAPHICS.FlipTargetWindow = window;
    return 0;
}
