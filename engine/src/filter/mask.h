// The mask screen: a screen-sized array of mask values and an image of the
// screen's size into which drawing goes while the mask is active; closing a
// draw area copies the drawn pixels back only where the mask lets them
// through. Only the program's calls (derav/filter.h) make a mask screen;
// without one the drawing calls only test ActiveFlag.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "image/memimg.h"
#include "win/windef.h"

struct MASK_SCREEN_STATE {
    int InitializedFlag;
    int ScreenWidth;
    int ScreenHeight;
    uint8_t *ValueBuffer;
    int ValueBufferPitch;
    int ValueGraphHandle;
    int ValueGraphChannel;
    int ReverseFlag;
    int PendingAreaFlag;
    int CreatedFlag;
    int UseRequestFlag;
    int ActiveFlag;
    int NestCount;
    int WorkImageCreatedFlag;
    MEMIMG WorkImage;
};
extern MASK_SCREEN_STATE MASK;

struct MASK_HANDLE_DATA {
    HANDLE_HEADER HandleInfo;
    void *ImageData; // Width x Height mask values, rows of Width bytes
    int Width, Height;
};

int Mask_Initialize(void);
int Mask_Terminate(void);
int Mask_GetUseFlag(void);
// -1 while masks are not started or no mask screen exists; the request is
// then not stored.
int Mask_SetUseFlag(int use);
int Mask_CreateOrResizeScreen(int createFlag, int width, int height);
int Mask_DestroyScreen(void);
int Mask_ReleaseScreenSurfaces(void);
int Mask_RecreateScreen(void);
int Mask_BeginDrawArea(RECT rect);
int Mask_EndDrawArea(RECT rect);
int Mask_HandleDeleteCallback(HANDLE_HEADER *header);
// Closes an area that model drawing left open.
int Mask_ClosePendingArea(void);

// The device work of the Direct3D paths, by the drawing path in use; 0 and
// nothing done on the software path.
int Mask_Hardware_StartResize(void);
int Mask_Hardware_CreateScreenSurfaces(int width, int height);
int Mask_Hardware_FinishResize(int oldWidth, int oldHeight);
int Mask_Hardware_BeginDrawArea(const RECT *rect);
int Mask_Hardware_EndDrawArea(const RECT *rect);
int Mask_Hardware_ReleaseScreenSurfaces(void);
int Mask_Hardware_ApplyUseFlag(void);
// After mask values of the rectangle changed: brings them to the device.
int Mask_Hardware_UpdateMaskImage(const RECT *rect);
