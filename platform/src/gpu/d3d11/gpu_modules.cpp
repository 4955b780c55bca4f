// The two DLLs of the Direct3D 11 face in the stand-in's module registry.
#include <cstdlib>
#include <cstring>

#include "gpu/gl/gpu_core.h"
#include "kernel/modules.h"
#include "win/d3d11.h"

namespace {

bool D3D11_ModuleAvailable(void) {
    const char *off = std::getenv("DERAV_PLATFORM_NO_D3D11");
    if (off && std::strcmp(off, "1") == 0) return false;
    // No OpenGL context, no Direct3D: the DLL is as absent as on a machine without it.
    return GpuCore_IsAvailable();
}

// DERAV_PLATFORM_NO_DXGI=1 takes dxgi.dll away alone, so the engine's path
// for a machine with one library of the two can be tested.
bool DXGI_ModuleAvailable(void) {
    const char *off = std::getenv("DERAV_PLATFORM_NO_DXGI");
    return !(off && std::strcmp(off, "1") == 0);
}

const PLATFORM_PROC D3D11_PROCS[] = {
    {"D3D11CreateDevice", Platform_ProcAddress(&D3D11CreateDevice)},
};

const PLATFORM_PROC DXGI_PROCS[] = {
    {"CreateDXGIFactory", Platform_ProcAddress(&CreateDXGIFactory)},
};

} // namespace

extern const PLATFORM_MODULE g_D3D11Module = {"d3d11.dll", D3D11_PROCS, 1, D3D11_ModuleAvailable};
extern const PLATFORM_MODULE g_DXGIModule = {"dxgi.dll", DXGI_PROCS, 1, DXGI_ModuleAvailable};
