// What tests may ask of the Direct3D 11 face beyond the interface itself.
#pragma once

#include "win/d3d11.h"
#include "win/dxgi.h"

// Where a swap chain's back buffer holds its picture right now: true while it
// is drawn straight into its window, false while it lives in a texture (or
// the resource is no back buffer).
bool D3D11_IsBackedByWindow(ID3D11Resource *resource);

// Whether a resource holds its storage yet: a depth buffer gets it at its
// first draw or copy, not at creation nor at a clear.
bool D3D11_HasStorage(ID3D11Resource *resource);

// Frames presented to the swap chain that the GPU has not finished yet.
UINT DXGISwapChain_QueuedFrames(IDXGISwapChain *chain);

// Faults a test can make the face report, each for the given number of calls
// from now on (0 ends it): a failing D3D11CreateDevice, a failing
// IDXGIFactory::CreateSwapChain, a device removed at its next Present
// (every later Present of that device reports DXGI_ERROR_DEVICE_REMOVED
// until a new device is created), and a CreateBuffer of an index buffer
// that runs out of memory (E_OUTOFMEMORY).
enum D3D11_FAULT {
    D3D11_FAULT_CREATE_DEVICE,
    D3D11_FAULT_CREATE_SWAP_CHAIN,
    D3D11_FAULT_DEVICE_REMOVED,
    D3D11_FAULT_CREATE_INDEX_BUFFER,
    D3D11_FAULT_COUNT
};
void D3D11_InjectFault(D3D11_FAULT fault, int count);

// Makes the device answer CheckFormatSupport for the format as a machine
// without it would (no support, E_FAIL) while hidden is true. Formats are
// shown again one by one, or all at once.
void D3D11_HideFormatSupport(DXGI_FORMAT format, bool hidden);
void D3D11_ShowAllFormatSupport(void);

// Objects of the face alive now, of every kind: devices and their contexts,
// device children, DXGI factories, adapters, outputs and swap chains. 0 once
// everything made has been released.
int D3D11_LiveObjectCount(void);

// Shader pairs linked into programs and kept for later draws.
int D3D11_LinkedProgramCount(void);
