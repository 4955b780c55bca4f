// The mask screen: a screen-sized array of mask values and an image of the
// screen's size into which drawing goes while the mask is active; closing a
// draw area copies the drawn pixels back only where the mask lets them
// through. Nothing in the engine creates a mask screen yet, so the mask is
// never active and the drawing calls only test ActiveFlag.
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
    void *ImageData;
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
