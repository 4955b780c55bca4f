/*
 * Test seam for the Direct3D 11 face: it reports a resource's backing and storage, arms counted
 * faults that calls take one at a time, latches one removed device, hides formats in a 256-bit set
 * and keeps a live-object count.
 */
#include "gpu/d3d11_hooks.h"
#include "gpu/d3d11/d3d11_objects.h"

#include <atomic>

bool D3D11_IsBackedByWindow(ID3D11Resource *resource) {
    const D3D11_RESOURCE *res = D3D11_ToResource(resource);
    return res && res->Backing && res->Backing->Content == D3D11_BACKING_WINDOW;
}

bool D3D11_HasStorage(ID3D11Resource *resource) {
    const D3D11_RESOURCE *res = D3D11_ToResource(resource);
    // A texture whose GL storage is still put off reports false until D3D11_SettleStorage gives it
    // storage.
    return res && !res->StorageDeferred;
}

namespace {
std::atomic<int> g_faults[D3D11_FAULT_COUNT];
std::atomic<const void *> g_removedDevice{nullptr};
} // namespace

void D3D11_InjectFault(D3D11_FAULT fault, int count) {
    // A count of zero or less disarms the fault.
    g_faults[fault] = count > 0 ? count : 0;
}

bool D3D11_TakeFault(int fault) {
    int left = g_faults[fault].load();
    // On failure, compare_exchange_weak reloads left, so concurrent takers never drive the count
    // below zero. With a count of 1 and two callers, only one gets true.
    while (left > 0)
        if (g_faults[fault].compare_exchange_weak(left, left - 1)) return true;
    return false;
}

bool D3D11_IsDeviceRemoved(const void *device) {
    // The removal latches this device until D3D11_ForgetRemovedDevice. A null device still uses up
    // the fault but reports false.
    if (D3D11_TakeFault(D3D11_FAULT_DEVICE_REMOVED)) g_removedDevice = device;
    return device && g_removedDevice.load() == device;
}

void D3D11_ForgetRemovedDevice(void) {
    g_removedDevice = nullptr;
}

namespace {
// One bit per DXGI format value (all of them lie below 256).
std::atomic<uint64_t> g_hiddenFormats[4];
} // namespace

void D3D11_HideFormatSupport(DXGI_FORMAT format, bool hidden) {
    const unsigned value = (unsigned)format;
    if (value >= 256) return;
    // For example, format value 70 is bit 6 of word 1.
    const uint64_t bit = (uint64_t)1 << (value % 64);
    if (hidden)
        g_hiddenFormats[value / 64] |= bit;
    else
        g_hiddenFormats[value / 64] &= ~bit;
}

void D3D11_ShowAllFormatSupport(void) {
    for (std::atomic<uint64_t> &word : g_hiddenFormats)
        word = 0;
}

bool D3D11_IsFormatHidden(DXGI_FORMAT format) {
    const unsigned value = (unsigned)format;
    return value < 256 && (g_hiddenFormats[value / 64].load() >> (value % 64) & 1) != 0;
}

namespace {
std::atomic<int> g_liveObjects{0};
} // namespace

void D3D11_CountLiveObject(int change) {
    g_liveObjects += change;
}

int D3D11_LiveObjectCount(void) {
    return g_liveObjects.load();
}
