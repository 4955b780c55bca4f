// The network's set-up: WinSock start-up, handle type 10, the hidden window
// that receives the socket notifications, connecting, listening and closing.
// The component starts on the first call that needs it.
#include "core/log.h"
#include "core/memory.h"
#include "core/winapi.h"
#include "derav/network.h"
#include "network/network_internal.h"
#include "win/ws2tcpip.h"

#include <cstring>

namespace {

const char16_t kWindowClass[] = u"DeRavNetworkWindow";

// Only the network's own socket message goes to the event handler. Every other message gets the
// system's default handling.
LRESULT CALLBACK NetworkWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == NETWORK_SOCKET_MESSAGE) return Network_HandleSocketEvent(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Runs as the delete callback of handle type 10. The socket is closed only while the record is
// still valid and closesocket was found. Socket and IsValid are reset afterwards, so a second run
// does not touch the socket again but still releases both rings.
int DeleteNetworkHandle(HANDLE_HEADER *header) {
    NETWORK_HANDLE_DATA *data = (NETWORK_HANDLE_DATA *)header;
    if (data->Socket != INVALID_SOCKET && data->IsValid && WinAPI.closesocketFunc)
        WinSock_Entry<LPFN_CLOSESOCKET>(WinAPI.closesocketFunc)(data->Socket);
    data->Socket = INVALID_SOCKET;
    data->IsValid = 0;
    RingBuffer_Terminate(&data->RecvBuffer);
    RingBuffer_Terminate(&data->SendBuffer);
    return 0;
}

// The entry points are loaded the first time WSAStartup is missing. Only the four calls checked
// here decide whether WinSock counts as present.
bool WinSockLoaded() {
    if (!WinAPI.WSAStartupFunc) WinAPI_LoadEntryPoints();
    return WinAPI.WSAStartupFunc && WinAPI.socketFunc && WinAPI.recvFunc && WinAPI.sendFunc;
}

// The class is registered once per process: a later start finds it through GetClassInfoExW.
// HWND_MESSAGE makes the window message-only, so it is never shown and only carries the socket
// notifications.
HWND CreateNetworkWindow() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW info{};
    if (!GetClassInfoExW(instance, kWindowClass, &info)) {
        info.cbSize = sizeof info;
        info.lpfnWndProc = NetworkWindowProc;
        info.hInstance = instance;
        info.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&info)) return nullptr;
    }
    return CreateWindowExW(0, kWindowClass, u"DeRavNetwork", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                           nullptr);
}

// Does nothing once Initialized is set. Each failure undoes the earlier steps in reverse order and
// returns what the log call returns. Initialized is set only at the end, so a failed start is
// tried again by the next call that needs the network.
int Start(bool withWindow) {
    if (NETWORK.Initialized) return 0;
    if (!WinSockLoaded()) return Log_WriteUTF16(u"WinSock が見つかりません\n");
    WSADATA wsa;
    if (WinSock_Entry<LPFN_WSASTARTUP>(WinAPI.WSAStartupFunc)(MAKEWORD(2, 2), &wsa) != 0)
        return Log_WriteUTF16(u"WinSock の初期化に失敗しました\n");
    if (Handle_InitializeType(DR_HANDLE_TYPE_NETWORK, sizeof(NETWORK_HANDLE_DATA), NETWORK_MAX_HANDLES,
                              nullptr, DeleteNetworkHandle, u"NetWork") != 0) {
        WinSock_Entry<LPFN_WSACLEANUP>(WinAPI.WSACleanupFunc)();
        return Log_WriteUTF16(u"ネットワークハンドルの初期化に失敗しました\n");
    }
    NETWORK.WorkBuffer = Memory_Alloc(NETWORK_WORK_BUFFER_SIZE, "DrNetwork", __LINE__);
    NETWORK.Window = withWindow ? CreateNetworkWindow() : nullptr;
    if (!NETWORK.WorkBuffer || (withWindow && !NETWORK.Window)) {
        Memory_Free(NETWORK.WorkBuffer);
        NETWORK.WorkBuffer = nullptr;
        Handle_TerminateType(DR_HANDLE_TYPE_NETWORK);
        WinSock_Entry<LPFN_WSACLEANUP>(WinAPI.WSACleanupFunc)();
        return Log_WriteUTF16(u"ネットワーク用ウインドウの作成に失敗しました\n");
    }
    // These three may be null. Callers fall back to separate calls, and the reuse and no-delay
    // options are then skipped.
    NETWORK.WSASendFunc = GetProcAddress(WinAPI.Ws2_32DLL, "WSASend");
    NETWORK.WSARecvFunc = GetProcAddress(WinAPI.Ws2_32DLL, "WSARecv");
    NETWORK.setsockoptFunc = GetProcAddress(WinAPI.Ws2_32DLL, "setsockopt");
    // Values set before the first start are kept; only unset ones get defaults. For example, after
    // SetNetWorkMaxBlockSize(1024), MaxBlockSize stays 1024 rather than 16 MiB.
    if (NETWORK.MaxBlockSize <= 0) NETWORK.MaxBlockSize = NETWORK_DEFAULT_MAX_BLOCK_SIZE;
    if (NETWORK.ConnectWaitTime <= 0) NETWORK.ConnectWaitTime = 10000;
    NETWORK.ListenHandle = -1;
    NETWORK.Initialized = 1;
    return 0;
}

int Family(int isIPv6) {
    return isIPv6 ? AF_INET6 : AF_INET;
}

// The address record of an IPv4 or IPv6 peer (or of any local address).
int MakeAddress(int isIPv6, const uint8_t *bytes, uint32_t scope, int port, sockaddr_in6 *out) {
    std::memset(out, 0, sizeof *out);
    USHORT netPort = WinSock_Entry<LPFN_HTONS>(WinAPI.htonsFunc)((USHORT)port);
    if (isIPv6) {
        out->sin6_family = AF_INET6;
        out->sin6_port = netPort;
        if (bytes) std::memcpy(&out->sin6_addr, bytes, 16);
        out->sin6_scope_id = scope;
        return sizeof(sockaddr_in6);
    }
    sockaddr_in *a = (sockaddr_in *)out;
    a->sin_family = AF_INET;
    a->sin_port = netPort;
    if (bytes) std::memcpy(&a->sin_addr, bytes, 4);
    return sizeof(sockaddr_in);
}

void CloseSocket(SOCKET s) {
    WinSock_Entry<LPFN_CLOSESOCKET>(WinAPI.closesocketFunc)(s);
}

// The handle type's lock is held from handle creation until the connect has started, so the event
// side never sees a half-filled record. The lock is released before any waiting.
int Connect(int isIPv6, const uint8_t *bytes, uint32_t scope, int port, bool wait) {
    if (Network_Initialize() != 0) return -1;
    if (port < 0 || port > 65535) return Network_Log(u"ポート番号 %d は使えません", port);
    SOCKET s = WinSock_Entry<LPFN_SOCKET>(WinAPI.socketFunc)(Family(isIPv6), SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return Network_Log(u"ソケットの作成に失敗しました");
    CRITICALSECTION_LOCK(&HandleManageArray[DR_HANDLE_TYPE_NETWORK].CriticalSection);
    int handle = Network_CreateSocketHandle(s, isIPv6);
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(handle);
    // No record owns the socket yet, so it must be closed here.
    if (!data) {
        CriticalSection_Unlock(&HandleManageArray[DR_HANDLE_TYPE_NETWORK].CriticalSection);
        CloseSocket(s);
        return Log_WriteUTF16(u"接続用のハンドル作成に失敗しました\n");
    }
    Network_SetNoDelay(s);
    sockaddr_in6 address;
    int length = MakeAddress(isIPv6, bytes, scope, port, &address);
    if (isIPv6) {
        std::memcpy(data->IPv6Address, bytes, 16);
        data->ScopeId = scope;
    } else {
        std::memcpy(data->IPv4Address, bytes, 4);
    }
    // The port is kept in network byte order as htons produced it. For example, port 80 is stored
    // as the swapped value on little-endian machines.
    data->Port = address.sin6_port; // both records keep the port at the same place
    data->Connecting = 1;
    // Notification first: the connect then runs without blocking and ends in FD_CONNECT.
    int result = WinSock_Entry<LPFN_WSAASYNCSELECT>(WinAPI.WSAAsyncSelectFunc)(
        s, NETWORK.Window, NETWORK_SOCKET_MESSAGE, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE);
    // connect runs only if notifications were set up. Otherwise result stays -1 and the last
    // WinSock error decides the outcome.
    if (result != -1)
        result = WinSock_Entry<LPFN_CONNECT>(WinAPI.connectFunc)(s, (sockaddr *)&address, length);
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect still under way, so it counts
    // as success. The outcome arrives later as FD_CONNECT.
    int error = result == -1 ? WinSock_Entry<LPFN_WSAGETLASTERROR>(WinAPI.WSAGetLastErrorFunc)() : 0;
    if (result == -1 && error != WSAEWOULDBLOCK) {
        Network_Log(u"接続に失敗しました");
        // Deleting the handle runs DeleteNetworkHandle, which also closes the socket.
        Handle_Delete(handle);
        CriticalSection_Unlock(&HandleManageArray[DR_HANDLE_TYPE_NETWORK].CriticalSection);
        return -1;
    }
    CriticalSection_Unlock(&HandleManageArray[DR_HANDLE_TYPE_NETWORK].CriticalSection);
    // The asynchronous form returns at once with Connecting set. The program learns the outcome
    // later.
    if (!wait) return handle;
    // The difference of two 64-bit tick counts avoids the wraparound of a 32-bit count. With
    // ConnectWaitTime 10000, the loop gives up on the first round at least 10000 ms after this
    // point.
    ULONGLONG start = GetTickCount64();
    for (;;) {
        Network_ProcessMessages(0);
        // The record is looked up again each round because the handle may have been deleted
        // meanwhile.
        data = Network_GetHandleData(handle);
        if (!data) return -1;
        if (data->Connected) return handle;
        if (data->ConnectError) {
            Network_Log(u"接続に失敗しました(エラー %d)", data->ConnectError);
            Handle_Delete(handle);
            return -1;
        }
        if (GetTickCount64() - start >= (ULONGLONG)NETWORK.ConnectWaitTime) {
            Network_Log(u"接続が %d ミリ秒以内に完了しませんでした", NETWORK.ConnectWaitTime);
            Handle_Delete(handle);
            return -1;
        }
        Sleep(1);
    }
}

// Only one listener exists at a time: a second call fails while ListenHandle is live.
int Listen(int isIPv6, int port) {
    if (Network_Initialize() != 0) return -1;
    if (port < 0 || port > 65535) return Network_Log(u"ポート番号 %d は使えません", port);
    if (Network_GetHandleData(NETWORK.ListenHandle)) return Log_WriteUTF16(u"既に接続の受付を行っています\n");
    SOCKET s = WinSock_Entry<LPFN_SOCKET>(WinAPI.socketFunc)(Family(isIPv6), SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return Network_Log(u"ソケットの作成に失敗しました");
    // Lets the port be bound again while earlier connections on it still linger. The option is
    // skipped when setsockopt was not found.
    int one = 1;
    if (NETWORK.setsockoptFunc)
        WinSock_Entry<LPFN_SETSOCKOPT>(NETWORK.setsockoptFunc)(s, SOL_SOCKET, SO_REUSEADDR,
                                                               (const char *)&one, sizeof one);
    sockaddr_in6 address;
    // A null address binds every local address. Port 0 lets the system choose, and
    // GetListenNetWorkPort then reports the port it chose.
    int length = MakeAddress(isIPv6, nullptr, 0, port, &address);
    if (WinSock_Entry<LPFN_BIND>(WinAPI.bindFunc)(s, (sockaddr *)&address, length) == -1) {
        Network_Log(u"ポート %d へのバインドに失敗しました", port);
        CloseSocket(s);
        return -1;
    }
    if (WinSock_Entry<LPFN_LISTEN>(WinAPI.listenFunc)(s, SOMAXCONN) == -1) {
        Network_Log(u"listen に失敗しました");
        CloseSocket(s);
        return -1;
    }
    int handle = Network_CreateSocketHandle(s, isIPv6);
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(handle);
    if (!data) {
        CloseSocket(s);
        return Log_WriteUTF16(u"接続受付用のハンドル作成に失敗しました\n");
    }
    // The listening handle is no connection: it is never lost or reported.
    data->MessageMode = 0;
    data->AutoDeleteLost = 0;
    data->AcceptReported = 1;
    data->LostReported = 1;
    data->Connected = 1;
    // Only FD_ACCEPT is asked for: the listener never reads or writes.
    if (WinSock_Entry<LPFN_WSAASYNCSELECT>(WinAPI.WSAAsyncSelectFunc)(
            s, NETWORK.Window, NETWORK_SOCKET_MESSAGE, FD_ACCEPT) == -1) {
        Network_Log(u"WSAAsyncSelectのエラー in PreparationListenNetWork");
        Handle_Delete(handle);
        return -1;
    }
    // ListenHandle is stored last, so only a fully set-up listener counts as active.
    NETWORK.ListenHandle = handle;
    return 0;
}

} // namespace

// A failure is only logged, since the connection still works without the option.
void Network_SetNoDelay(SOCKET socket) {
    int one = 1;
    if (NETWORK.setsockoptFunc && WinSock_Entry<LPFN_SETSOCKOPT>(NETWORK.setsockoptFunc)(
                                      socket, IPPROTO_TCP, TCP_NODELAY, (const char *)&one, sizeof one) != 0)
        Network_Log(u"TCP_NODELAY を設定できませんでした");
}

int Network_Initialize(void) {
    return Start(true);
}

int Network_InitializeWithoutWindow(void) {
    return Start(false);
}

// MessageMode and AutoDeleteLost are copied from the global settings at creation. Changing those
// settings later affects only handles created afterwards. For example, NoMessageMode 0 gives
// MessageMode 1.
int Network_CreateSocketHandle(SOCKET socket, int isIPv6) {
    int handle = Handle_Create(DR_HANDLE_TYPE_NETWORK, 0, -1);
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(handle);
    if (!data) return -1;
    data->EventsDeferred = 0;
    data->IsIPv6 = isIPv6;
    data->ErrorState = 0;
    data->IsValid = 1;
    data->Connecting = 0;
    data->Connected = 0;
    data->LostReported = 0;
    data->AcceptedFlag = 0;
    data->MessageMode = NETWORK.NoMessageMode == 0 ? 1 : 0;
    data->AutoDeleteLost = NETWORK.KeepLostHandles == 0 ? 1 : 0;
    RingBuffer_Initialize(&data->RecvBuffer);
    RingBuffer_Initialize(&data->SendBuffer);
    data->RecvRemain = data->RecvBlockSize = data->RecvCompleteSize = 0;
    data->SendRemain = data->SendPrefixRemain = 0;
    data->PeerClosed = data->SendBroken = 0;
    data->RecvLengthHave = 0;
    // From here the record owns the socket: deleting the handle closes it.
    data->Socket = socket;
    // Connections the program made itself are not news to it.
    data->AcceptReported = 1;
    return handle;
}

// Blocks until connected, failed or ConnectWaitTime has passed.
int ConnectNetWork(IPDATA IPData, int Port) {
    return Connect(0, &IPData.d1, 0, Port, true);
}

int ConnectNetWork_IPv6(IPDATA_IPv6 IPData, int Port) {
    return Connect(1, IPData.Byte, IPData.ScopeID, Port, true);
}

int ConnectNetWork_ASync(IPDATA IPData, int Port) {
    return Connect(0, &IPData.d1, 0, Port, false);
}

int ConnectNetWork_IPv6_ASync(IPDATA_IPv6 IPData, int Port) {
    return Connect(1, IPData.Byte, IPData.ScopeID, Port, false);
}

// Zero or a negative time restores the 10000 ms default.
int SetConnectTimeOutWait(int Time) {
    NETWORK.ConnectWaitTime = Time > 0 ? Time : 10000;
    return 0;
}

int PreparationListenNetWork(int Port) {
    return Listen(0, Port);
}

int PreparationListenNetWork_IPv6(int Port) {
    return Listen(1, Port);
}

// Only the listening handle is deleted, which closes its socket.
int StopListenNetWork(void) {
    if (!NETWORK.Initialized || !Network_GetHandleData(NETWORK.ListenHandle)) return -1;
    Handle_Delete(NETWORK.ListenHandle);
    NETWORK.ListenHandle = -1;
    return 0;
}

// getsockname is looked up on every call. The port sits at the same place in both address records,
// so one read serves IPv4 and IPv6. It is returned in host order.
int GetListenNetWorkPort(void) {
    if (!NETWORK.Initialized) return -1;
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(NETWORK.ListenHandle);
    if (!data) return -1;
    sockaddr_in6 address;
    int length = sizeof address;
    auto getsockname = WinSock_Entry<int(WINAPI *)(SOCKET, sockaddr *, int *)>(
        GetProcAddress(WinAPI.Ws2_32DLL, "getsockname"));
    if (!getsockname || getsockname(data->Socket, (sockaddr *)&address, &length) != 0) return -1;
    return WinSock_Entry<LPFN_NTOHS>(WinAPI.ntohsFunc)(address.sin6_port);
}

// UDP handles are refused here. Clearing ListenHandle when closing the listener lets a later
// Listen start again.
int CloseNetWork(int NetHandle) {
    if (!NETWORK.Initialized) return -1;
    NETWORK_HANDLE_DATA *data = Network_GetHandleData(NetHandle);
    if (!data || data->IsUDP) return -1;
    if (NetHandle == NETWORK.ListenHandle) NETWORK.ListenHandle = -1;
    return Handle_Delete(NetHandle);
}

int SetNetWorkNoMessageMode(int Flag) {
    NETWORK.NoMessageMode = Flag ? 1 : 0;
    return 0;
}

int SetNetWorkKeepLostHandles(int Flag) {
    NETWORK.KeepLostHandles = Flag ? 1 : 0;
    return 0;
}

// Accepts 1 to 256 MiB; for example, 0 or 300 MiB gives -1 and keeps the old limit.
int SetNetWorkMaxBlockSize(int Bytes) {
    if (Bytes < 1 || Bytes > NETWORK_MAX_BLOCK_SIZE_LIMIT) return -1;
    NETWORK.MaxBlockSize = Bytes;
    return 0;
}

// Only a 4-byte address is accepted, and only the first one in the list is used.
int GetHostIPbyName(const char *HostName, IPDATA *IPDataBuf) {
    if (!HostName || !IPDataBuf || Network_Initialize() != 0) return -1;
    hostent *host = WinSock_Entry<LPFN_GETHOSTBYNAME>(WinAPI.gethostbynameFunc)(HostName);
    if (!host || host->h_length != 4 || !host->h_addr_list[0])
        return Network_Log(u"ホスト名から IP アドレスを取得できませんでした");
    std::memcpy(IPDataBuf, host->h_addr_list[0], 4);
    return 0;
}

// freeaddrinfo must exist before the lookup runs, so the list can always be freed. Only the first
// result is copied, scope included.
int GetHostIPbyName_IPv6(const char *HostName, IPDATA_IPv6 *IPDataBuf) {
    if (!HostName || !IPDataBuf || Network_Initialize() != 0 || !WinAPI.freeaddrinfoFunc) return -1;
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (WinSock_Entry<LPFN_GETADDRINFO>(WinAPI.getaddrinfoFunc)(HostName, nullptr, &hints, &list) != 0 ||
        !list)
        return Network_Log(u"ホスト名から IPv6 アドレスを取得できませんでした");
    const sockaddr_in6 *a = (const sockaddr_in6 *)list->ai_addr;
    std::memcpy(IPDataBuf->Byte, &a->sin6_addr, 16);
    IPDataBuf->ScopeID = a->sin6_scope_id;
    WinSock_Entry<LPFN_FREEADDRINFO>(WinAPI.freeaddrinfoFunc)(list);
    return 0;
}
