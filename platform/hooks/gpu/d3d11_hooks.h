// What tests may ask of the Direct3D 11 face beyond the interface itself.
#pragma once

#include "win/d3d11.h"
#include "win/dxgi.h"

// Where a swap chain's back buffer holds its picture right now: true while it
// is drawn straight into its window, false while it lives in a texture (or
// the resource is no back buffer).
bool D3D11_IsBackedByWindow(ID3D11Resource *resource);

// Frames presented to the swap chain that the GPU has not finished yet.
UINT DXGISwapChain_QueuedFrames(IDXGISwapChain *chain);
