// What tests may ask of the Direct3D 9 face beyond the interface itself.
#pragma once

#include "win/d3d9.h"

// Objects of the face alive now (Direct3D objects, devices and everything
// made from them). 0 once a program has released all it made.
int D3D9_LiveObjectCount(void);

// Faults a test can make the face report, each for the given number of calls
// from now on (0 ends it): a failing Direct3DCreate9 (null), a failing
// IDirect3D9::CreateDevice, a device lost at its next Present (Present
// then answers D3DERR_DEVICELOST, TestCooperativeLevel D3DERR_DEVICENOTRESET,
// until Reset succeeds), and a memory copy of a texture level (the managed,
// system-memory and scratch pools keep one) that the system cannot give (the
// create then answers E_OUTOFMEMORY).
enum D3D9_FAULT {
    D3D9_FAULT_CREATE,
    D3D9_FAULT_CREATE_DEVICE,
    D3D9_FAULT_DEVICE_LOST,
    D3D9_FAULT_MEMORY_COPY,
    D3D9_FAULT_COUNT
};
void D3D9_InjectFault(D3D9_FAULT fault, int count);

// The shader versions the face reports: 2.0 by default; 1 reports 1.1 (fixed
// function only), 2 or 3 vertex and pixel shaders of that model, 0 goes back
// to the default. Both drawing paths of the engine stay selectable this way.
void D3D9_SetReportedShaderModel(int major);

// Copies count registers from start of the shader constants the device holds
// now, for kind 0 vertex float, 1 vertex int, 2 vertex bool, 3 pixel float,
// 4 pixel int, 5 pixel bool (16 bytes a register, 4 for bools, which read
// back as 0 or 1). The interface has no getters for them. 0, or -1 for a
// range or kind the device does not have.
int D3D9_ReadShaderConstants(IDirect3DDevice9 *device, int kind, UINT start, void *out, UINT count);

// Draws from memory the face found to be rectangles on whole pixels copying
// their textures texel for texel (drawn without the sub-pixel step, and on
// fixed function with the texel alone where the vertices are white), counted
// since the process started. D3D9_SetWholeQuadsAllowed(false) makes the face
// draw them the general way, for tests that compare the two.
int D3D9_WholeQuadDrawCount(void);
void D3D9_SetWholeQuadsAllowed(bool allowed);

// Where a device's back buffer holds its picture now: 1 in its window's own
// framebuffer (drawn straight there), 0 in its texture, 2 nowhere (discarded
// by a Present), -1 without a device. D3D9_SetWindowDrawingAllowed(false)
// keeps every back buffer in its texture, for tests that compare the two.
int D3D9_BackBufferPlace(IDirect3DDevice9 *device);
void D3D9_SetWindowDrawingAllowed(bool allowed);
// What the device found of its window's swaps at its present size: 1 they
// keep the back buffer, 0 they do not, -1 not known yet. With
// D3D9_SetSwapsLoseWindowPicture(true) every swap of a device's window
// leaves the window's back buffer magenta, as a window system that keeps
// nothing over a swap may.
int D3D9_WindowSwapsKeepPicture(IDirect3DDevice9 *device);
void D3D9_SetSwapsLoseWindowPicture(bool lose);

// Called on the main thread after every Present that put a picture in a
// window, with that window, before Present returns (null: nothing is
// called): a test reads there what the window shows at that moment.
void D3D9_SetPresentWatcher(void (*watcher)(HWND window));
