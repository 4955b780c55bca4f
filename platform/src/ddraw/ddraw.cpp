// DirectDraw 7 on the shared 60 Hz clock of the GPU stand-in: vertical-blank
// waits block until its next tick (at once under DERAV_PLATFORM_NO_VSYNC=1),
// and the scan line is the position within the current refresh.
#include <atomic>
#include <chrono>

#include "gpu/gl/gpu_core.h"
#include "kernel/com_classes.h"
#include "win/ddraw.h"

namespace {

// A 60 Hz display of 768 visible lines and 38 lines of vertical blank.
constexpr int64_t kPeriodNs = 1000000000 / 60;
constexpr DWORD kVisibleLines = 768, kTotalLines = 806;

DWORD DDraw_CurrentLine(void) {
    int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    // The clock ticks (blank begins) at whole periods: line kVisibleLines.
    int64_t phase = now % kPeriodNs;
    return (DWORD)((kVisibleLines + phase * kTotalLines / kPeriodNs) % kTotalLines);
}

class DirectDraw7 final : public IDirectDraw7 {
public:
    HRESULT QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IDirectDraw7) {
            AddRef();
            *out = static_cast<IDirectDraw7 *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Initialize(GUID *driverGuid) override {
        // Only the primary display driver exists.
        if (driverGuid) return DDERR_INVALIDPARAMS;
        if (initialized_) return DDERR_ALREADYINITIALIZED;
        initialized_ = true;
        return DD_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
        if (!initialized_) return DDERR_NOTINITIALIZED;
        // Exclusive full-screen mode changes belong to the window stand-in.
        if (flags & (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE)) return DDERR_UNSUPPORTED;
        return DD_OK;
    }
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE) override {
        if (!initialized_) return DDERR_NOTINITIALIZED;
        if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKEND) return DDERR_UNSUPPORTED;
        GpuCore_WaitForVBlank();
        return DD_OK;
    }
    HRESULT GetScanLine(DWORD *scanLine) override {
        if (!initialized_) return DDERR_NOTINITIALIZED;
        if (!scanLine) return DDERR_INVALIDPARAMS;
        DWORD line = DDraw_CurrentLine();
        *scanLine = line;
        return line >= kVisibleLines ? DDERR_VERTICALBLANKINPROGRESS : DD_OK;
    }
    HRESULT GetVerticalBlankStatus(BOOL *inBlank) override {
        if (!initialized_) return DDERR_NOTINITIALIZED;
        if (!inBlank) return DDERR_INVALIDPARAMS;
        *inBlank = DDraw_CurrentLine() >= kVisibleLines;
        return DD_OK;
    }

private:
    ~DirectDraw7() override = default;
    std::atomic<ULONG> refs_{1};
    bool initialized_ = false;
};

} // namespace

namespace {

HRESULT DDraw_CreateObject(REFIID riid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IDirectDraw7) return E_NOINTERFACE;
    *out = static_cast<IDirectDraw7 *>(new DirectDraw7());
    return S_OK;
}

} // namespace

extern const PLATFORM_CLASS g_DirectDrawClass;
const PLATFORM_CLASS g_DirectDrawClass = {&CLSID_DirectDraw7, DDraw_CreateObject, nullptr};
