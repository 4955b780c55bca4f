// Fuzz target for the network's receive path: any byte stream from a peer,
// arriving in any pieces, must be reassembled into exactly the contents of
// its whole blocks, and a length past the limit must end the connection
// before anything is sized by it; unread data never passes twice the limit.
// The first 8 bytes of the input choose the arrival pieces and the program's
// reads; the rest is the wire.
#include "core/log.h"
#include "core/winapi.h"
#include "derav/network.h"
#include "network/network_internal.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kLimit = 4096;

struct SCRIPT {
    const uint8_t *Wire = nullptr;
    size_t Size = 0, Available = 0, Read = 0;
    bool Closed = false;
} g_script;

int WINAPI FakeRecv(SOCKET, char *buffer, int length, int flags) {
    size_t waiting = g_script.Available - g_script.Read;
    if (waiting == 0 || g_script.Closed) return -1;
    size_t n = waiting < (size_t)length ? waiting : (size_t)length;
    std::memcpy(buffer, g_script.Wire + g_script.Read, n);
    if (!(flags & MSG_PEEK)) g_script.Read += n;
    return (int)n;
}

// The scatter read: the pieces in order from what has arrived.
int WINAPI FakeWSARecv(SOCKET, LPWSABUF pieces, DWORD count, DWORD *got, DWORD *flags, LPWSAOVERLAPPED,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
    if (g_script.Available == g_script.Read || g_script.Closed || *flags != 0) return -1;
    DWORD total = 0;
    for (DWORD i = 0; i < count && g_script.Read < g_script.Available; i++) {
        size_t waiting = g_script.Available - g_script.Read;
        size_t n = waiting < pieces[i].len ? waiting : pieces[i].len;
        std::memcpy(pieces[i].buf, g_script.Wire + g_script.Read, n);
        g_script.Read += n;
        total += (DWORD)n;
    }
    *got = total;
    return 0;
}

int WINAPI FakeClose(SOCKET) {
    g_script.Closed = true;
    return 0;
}

template <typename F> FARPROC AsProc(F *f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(f));
}

bool Setup() {
    SetLogFileOutput(0);
    if (Network_InitializeWithoutWindow() != 0) return false;
    WinAPI.recvFunc = AsProc(FakeRecv);
    WinAPI.closesocketFunc = AsProc(FakeClose);
    SetNetWorkMaxBlockSize(kLimit);
    return true;
}

// What the wire should give: the contents of its whole blocks up to the
// first length past the limit, and whether there is one.
std::string Expected(const uint8_t *wire, size_t size, bool *broken) {
    std::string out;
    *broken = false;
    size_t at = 0;
    while (at + 4 <= size) {
        uint32_t n = wire[at] | wire[at + 1] << 8 | wire[at + 2] << 16 | (uint32_t)wire[at + 3] << 24;
        if (n > (uint32_t)kLimit) {
            *broken = true;
            break;
        }
        if (at + 4 + n > size) break;
        out.append((const char *)wire + at + 4, n);
        at += 4 + n;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = Setup();
    if (!ready || size < 8) return 0;
    uint64_t seed;
    std::memcpy(&seed, data, 8);
    // With and without the scatter read that takes a block's rest and the
    // next length at once.
    NETWORK.WSARecvFunc = seed & 1 ? AsProc(FakeWSARecv) : nullptr;
    g_script = SCRIPT{};
    g_script.Wire = data + 8;
    g_script.Size = size - 8;
    int handle = Network_CreateSocketHandle((SOCKET)0x777, 0);
    if (handle < 0) __builtin_trap();
    std::string got;
    char buffer[8192];
    auto next = [&](uint64_t range) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (size_t)((seed >> 33) % range);
    };
    for (int pass = 0; pass < 100000; pass++) {
        size_t before = g_script.Read;
        if (g_script.Available < g_script.Size) {
            g_script.Available += 1 + next(96);
            if (g_script.Available > g_script.Size) g_script.Available = g_script.Size;
        }
        int result = RecvSocket(handle);
        NETWORK_HANDLE_DATA *d = Network_GetHandleData(handle);
        if (!d || d->RecvCompleteSize < 0 || d->RecvCompleteSize > d->RecvBuffer.DataSize ||
            d->RecvBuffer.DataSize > d->RecvBuffer.Capacity || d->RecvBuffer.DataSize >= 2 * kLimit ||
            d->RecvRemain < 0 || d->RecvRemain > kLimit)
            __builtin_trap();
        if (result < 0 && !d->ErrorState) __builtin_trap();
        // The program reads some of what is whole now and then.
        if (next(3) == 0) {
            int n = NetWorkRecv(handle, buffer, (int)(1 + next(sizeof buffer)));
            if (n < 0) __builtin_trap();
            got.append(buffer, (size_t)n);
        }
        if (d->ErrorState || (g_script.Available == g_script.Size && g_script.Read == before)) break;
    }
    // The program reads everything that remains; reading takes up a receive
    // that waited for it.
    for (int guard = 0; guard < 100000; guard++) {
        int n = NetWorkRecv(handle, buffer, sizeof buffer);
        if (n < 0) __builtin_trap();
        got.append(buffer, (size_t)n);
        if (n > 0) continue;
        size_t before = g_script.Read;
        RecvSocket(handle);
        if (g_script.Read == before && Network_GetHandleData(handle)->RecvCompleteSize == 0) break;
    }
    NETWORK_HANDLE_DATA *d = Network_GetHandleData(handle);
    bool broken;
    std::string expected = Expected(g_script.Wire, g_script.Size, &broken);
    if (d->ErrorState != (broken ? 1 : 0) || g_script.Closed != broken) __builtin_trap();
    if (got != expected) __builtin_trap();
    Handle_Delete(handle);
    return 0;
}
