/*
 * Loads optional system libraries at run time and fills the shared WinAPI table from a list that
 * pairs each library with its entry-point names and their table fields. Loading walks the list
 * under one lock, loads each library not yet held and looks up every named entry, leaving a field
 * null where the lookup fails. Freeing releases libraries in a fixed order and clears their handle
 * and fields. An atomic flag, set after each load, tells other threads whether the multimedia
 * timer library is present. CoCreateInstance either runs directly or is packed into a request that
 * the main thread runs through the callback.
 */
#include "core/winapi.h"
#include "core/async_load.h"

#include <cstring>
#include <mutex>

WINAPI_ENTRY_TABLE WinAPI;

namespace {

struct ENTRY {
    const char *Name;
    void *Slot; // the table field, of some function-pointer type
};

struct LIBRARY {
    const char16_t *Name;
    HMODULE *Module;
    // A list shorter than 24 leaves the remaining entries zeroed, and the loops skip any entry
    // whose Name is null; the longest list, ws2_32.dll, has 23.
    ENTRY Entries[24];
};

// E(ntohs), for example, becomes { "ntohs", &WinAPI.ntohsFunc }, so the looked-up name is the
// field name without its Func suffix.
#define E(name)                                                                                              \
    { #name, &WinAPI.name##Func }

const LIBRARY kLibraries[] = {
    {u"ws2_32.dll",
     &WinAPI.Ws2_32DLL,
     {E(WSAGetLastError), E(WSAStartup),    E(WSACleanup),  E(WSAAsyncSelect), E(getaddrinfo),
      E(gethostbyaddr),   E(gethostbyname), E(gethostname), E(ntohs),          E(htons),
      E(connect),         E(socket),        E(send),        E(sendto),         E(recvfrom),
      E(accept),          E(closesocket),   E(shutdown),    E(listen),         E(bind),
      E(inet_addr),       E(recv),          E(freeaddrinfo)}},
    {u"Imm32.dll",
     &WinAPI.Imm32DLL,
     {E(ImmGetContext), E(ImmReleaseContext), E(ImmGetOpenStatus), E(ImmGetConversionStatus), E(ImmNotifyIME),
      E(ImmSetOpenStatus), E(ImmGetCandidateListW), E(ImmGetCandidateListCountW), E(ImmGetCompositionStringW),
      E(ImmSetCompositionStringW)}},
    {u"winmm.dll",
     &WinAPI.WinMMDLL,
     {E(timeSetEvent), E(timeKillEvent), E(timeBeginPeriod), E(timeEndPeriod), E(timeGetTime),
      E(timeGetDevCaps), E(joyGetPosEx), E(joyGetDevCapsW), E(mciSendCommandW)}},
    {u"kernel32.dll",
     &WinAPI.Kernel32DLL,
     {E(GetModuleHandleW), E(VerifyVersionInfoW), E(VerSetConditionMask), E(GlobalMemoryStatusEx)}},
    {u"ole32.dll",
     &WinAPI.Ole32DLL,
     {E(CoCreateInstance), E(CoTaskMemAlloc), E(CoTaskMemFree), E(CoInitializeEx), E(CoFreeUnusedLibraries),
      E(CoUninitialize)}},
    {u"comctl32.dll", &WinAPI.Comctl32DLL, {E(InitCommonControls)}},
    {u"User32.dll",
     &WinAPI.User32DLL,
     {E(WINNLSEnableIME), E(UpdateLayeredWindow), E(CreateWindowExW), E(EnumDisplayDevicesW),
      E(CloseTouchInputHandle), E(GetTouchInputInfo), E(IsTouchWindow), E(RegisterTouchWindow),
      E(UnregisterTouchWindow)}},
    {u"gdi32.dll", &WinAPI.Gdi32DLL, {E(AddFontMemResourceEx), E(RemoveFontMemResourceEx)}},
    {u"ntdll.dll", &WinAPI.NtDllDLL, {E(RtlGetVersion)}},
    {u"dwmapi.dll", &WinAPI.DwmapiDLL, {E(DwmEnableComposition)}},
};

#undef E

// Every table field is a function pointer of the same size as FARPROC.
void StoreEntry(void *slot, FARPROC proc) {
    // Copying the bytes writes the FARPROC into a field of another function-pointer type without a
    // cast at each use.
    std::memcpy(slot, &proc, sizeof proc);
}

// Loading may be started by the millisecond counter on any thread; the table
// is written under this lock and published through the flag.
std::mutex g_tableLock;
std::atomic<int> g_timerLoaded{0};

// Finds the list entry whose handle field is module; every handle in the free order appears in the
// list.
const LIBRARY *FindLibrary(HMODULE *module) {
    for (const LIBRARY &library : kLibraries)
        if (library.Module == module) return &library;
    return nullptr;
}

void ClearLibrary(const LIBRARY &library) {
    *library.Module = nullptr;
    for (const ENTRY &entry : library.Entries)
        if (entry.Name) StoreEntry(entry.Slot, nullptr);
}

} // namespace

int WinAPI_LoadEntryPoints(void) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    for (const LIBRARY &library : kLibraries) {
        // A library already held is skipped, so repeated calls do no extra loading; one that
        // failed before still has a null handle and is tried again.
        if (*library.Module) continue;
        HMODULE module = LoadLibraryW(library.Name);
        *library.Module = module;
        if (!module) continue;
        for (const ENTRY &entry : library.Entries)
            if (entry.Name) StoreEntry(entry.Slot, GetProcAddress(module, entry.Name));
    }
    // The release store pairs with the acquire load in WinAPI_EnsureTimerLoaded: a thread that
    // reads 1 also sees the fields written above.
    g_timerLoaded.store(WinAPI.WinMMDLL != nullptr ? 1 : 0, std::memory_order_release);
    return 0;
}

int WinAPI_FreeEntryPoints(void) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    // The flag is cleared first, so a thread calling WinAPI_EnsureTimerLoaded meanwhile goes on to
    // WinAPI_LoadEntryPoints, which waits for this lock and then loads again.
    g_timerLoaded.store(0, std::memory_order_release);
    HMODULE *order[] = {&WinAPI.DwmapiDLL, &WinAPI.User32DLL,   &WinAPI.Ws2_32DLL, &WinAPI.Imm32DLL,
                        &WinAPI.WinMMDLL,  &WinAPI.Kernel32DLL, &WinAPI.Ole32DLL,  &WinAPI.Comctl32DLL};
    for (HMODULE *module : order) {
        if (!*module) continue;
        FreeLibrary(*module);
        // FreeLibrary runs before the fields are nulled; a handle that was already null is passed
        // over by the check above.
        ClearLibrary(*FindLibrary(module));
    }
    return 0;
}

int WinAPI_EnsureTimerLoaded(void) {
    // The fast path takes no lock; while the timer library is missing, every call walks the whole
    // list again and retries each library still absent.
    if (g_timerLoaded.load(std::memory_order_acquire)) return 1;
    WinAPI_LoadEntryPoints();
    return g_timerLoaded.load(std::memory_order_acquire);
}

namespace {

// The request's arguments: the two ids by value, then the outer object, the
// context flags and the out pointer.
struct COCREATE_ARGS {
    GUID ClassId;
    GUID InterfaceId;
    IUnknown *Outer;
    DWORD Context;
    LPVOID *Out;
};
// The copy into request.Arg takes sizeof(COCREATE_ARGS) bytes, and this check keeps that within 16
// pointer-sized words.
static_assert(sizeof(COCREATE_ARGS) <= sizeof(uintptr_t) * 16, "fits the request's arguments");

} // namespace

int WinAPI_CoCreateInstance_ASyncCallback(ASYNCLOAD_MAINTHREAD_REQUEST *request) {
    COCREATE_ARGS args;
    // The bytes packed by WinAPI_CoCreateInstance_ASync are read back, and the ids are put back
    // into the call's order: class, outer, context, interface, out.
    std::memcpy(&args, request->Arg, sizeof args);
    // With no entry point, the result matches the direct path's REGDB_E_CLASSNOTREG, returned as
    // an int.
    if (!WinAPI.CoCreateInstanceFunc) return (int)REGDB_E_CLASSNOTREG;
    return (int)WinAPI.CoCreateInstanceFunc(args.ClassId, args.Outer, args.Context, args.InterfaceId,
                                            args.Out);
}

HRESULT WinAPI_CoCreateInstance_ASync(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid,
                                      LPVOID *ppv, int ASyncThread) {
    // ASyncThread 0 makes the call on the caller's own thread.
    if (!ASyncThread) {
        if (!WinAPI.CoCreateInstanceFunc) return REGDB_E_CLASSNOTREG;
        return WinAPI.CoCreateInstanceFunc(rclsid, pUnkOuter, dwClsContext, riid, ppv);
    }
    ASYNCLOAD_MAINTHREAD_REQUEST request;
    // Zeroed so every request field other than Function and Arg starts at 0.
    std::memset(&request, 0, sizeof request);
    request.Function = WinAPI_CoCreateInstance_ASyncCallback;
    // The ids are copied by value, so the request holds them rather than the caller's references.
    COCREATE_ARGS args{rclsid, riid, pUnkOuter, dwClsContext, ppv};
    std::memcpy(request.Arg, &args, sizeof args);
    // The int that ASyncLoad_CallMainThread returns is handed back as the HRESULT.
    return (HRESULT)ASyncLoad_CallMainThread(&request);
}
