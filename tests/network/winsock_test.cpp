// The WinSock stand-in on its own: the platform's error numbers and address
// records, and the notification messages with the platform's rules (one
// message per condition, FD_READ again after each receive while data
// remains, FD_WRITE after a blocked send, one FD_CLOSE).
#include "net/net_internal.h"
#include "derav/network.h"
#include "net/winsock.h"
#include "network/network.h"
#include "network/network_internal.h"
#include "win/winuser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The message number every WSAAsyncSelect call below asks for. Collect peeks at this one message
// only, so other window traffic never counts as a notification.
constexpr UINT kMessage = 0x505;

// One posted notification, decoded: the socket comes from wParam, and the event and error are
// split out of lParam by WSAGETSELECTEVENT and WSAGETSELECTERROR.
struct Notified {
    SOCKET Socket;
    int Event, Error;
};

struct WinSock : ::testing::Test {
    HWND window = nullptr;
    void SetUp() override {
        WSADATA data;
        // ASSERT stops the test if startup fails. The version check expects the granted version to
        // equal the requested 2.2.
        ASSERT_EQ(WS2_WSAStartup(MAKEWORD(2, 2), &data), 0);
        EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = DefWindowProcW;
        info.lpszClassName = u"WinSockTestWindow";
        // The result is not checked: registering the same class again in a later test may fail,
        // and only the CreateWindowExW below must succeed.
        RegisterClassExW(&info);
        window = CreateWindowExW(0, u"WinSockTestWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        DestroyWindow(window);
        // The cleanup balances the single startup in SetUp, so NetSock_IsStarted must then report
        // 0.
        EXPECT_EQ(WS2_WSACleanup(), 0);
        EXPECT_EQ(NetSock_IsStarted(), 0);
    }
    // The notifications that arrive within the time.
    std::vector<Notified> Collect(int ms = 60) {
        std::vector<Notified> out;
        // Polls until the deadline instead of returning at the first message, so late repeats are
        // caught too; the tests rely on this to prove a condition was told exactly once.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            MSG msg;
            // Drains every queued notification before each 2 ms sleep.
            while (PeekMessageW(&msg, window, kMessage, kMessage, PM_REMOVE))
                out.push_back(
                    {(SOCKET)msg.wParam, WSAGETSELECTEVENT(msg.lParam), WSAGETSELECTERROR(msg.lParam)});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return out;
    }
    // Waits (up to seconds, for loaded machines) until the event comes for
    // the socket, then collects for the settle time; everything that came.
    std::vector<Notified> CollectUntil(SOCKET socket, int event, int settleMs = 60) {
        std::vector<Notified> out;
        // At most 500 rounds of 10 ms (about 5 s), stopping as soon as the event for that socket
        // is seen. For example, if FD_READ arrives in round 3, waiting ends after about 30 ms, and
        // the settle collect then runs 60 ms more to catch any repeat.
        for (int i = 0; i < 500 && !Count(out, socket, event); i++) {
            auto more = Collect(10);
            out.insert(out.end(), more.begin(), more.end());
        }
        auto more = Collect(settleMs);
        out.insert(out.end(), more.begin(), more.end());
        return out;
    }
    static int Count(const std::vector<Notified> &list, SOCKET s, int event) {
        int n = 0;
        for (const Notified &e : list)
            n += e.Socket == s && e.Event == event;
        return n;
    }
    static sockaddr_in Loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port goes into network byte order. Port 0 lets bind choose any free port.
        a.sin_port = WS2_htons((USHORT)port);
        a.sin_addr.s_addr = WS2_inet_addr("127.0.0.1");
        return a;
    }
    // A listening socket on a free loopback port, and the port.
    SOCKET Listen(int *port) {
        SOCKET s = WS2_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = Loopback(0);
        // EXPECT instead of ASSERT: gtest's ASSERT needs a void function, and this helper returns
        // the socket.
        EXPECT_EQ(WS2_bind(s, (sockaddr *)&a, sizeof a), 0);
        EXPECT_EQ(WS2_listen(s, SOMAXCONN), 0);
        int length = sizeof a;
        // Reads back the port that bind chose, since the address was given with port 0.
        EXPECT_EQ(WS2_getsockname(s, (sockaddr *)&a, &length), 0);
        *port = WS2_ntohs(a.sin_port);
        return s;
    }
};

} // namespace

TEST_F(WinSock, ErrorsUseThePlatformsNumbers) {
    char byte;
    // 0x12345 is a handle this test never created.
    EXPECT_EQ(WS2_recv(0x12345, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WS2_WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(WS2_socket(99, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WS2_WSAGetLastError(), WSAEAFNOSUPPORT);
    SOCKET s = WS2_socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(1);
    // 8 bytes is shorter than the 16 of a sockaddr_in, so the record is refused with WSAEFAULT.
    EXPECT_EQ(WS2_connect(s, (sockaddr *)&a, 8), SOCKET_ERROR) << "a short record";
    EXPECT_EQ(WS2_WSAGetLastError(), WSAEFAULT);
    // A fresh socket that was never connected.
    EXPECT_EQ(WS2_recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WS2_WSAGetLastError(), WSAENOTCONN);
    EXPECT_EQ(WS2_closesocket(s), 0);
    // Closing the same handle a second time.
    EXPECT_EQ(WS2_closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WS2_WSAGetLastError(), WSAENOTSOCK);

    struct {
        const char *Text;
        ULONG Address;
    } cases[] = {{"127.0.0.1", 0x0100007F},  {"10.1.2.3", 0x0302010A},  {"1.2.3", INADDR_NONE},
                 {"256.0.0.1", INADDR_NONE}, {"1.2.3.4x", INADDR_NONE}, {"", INADDR_NONE}};
    for (const auto &c : cases)
        EXPECT_EQ(WS2_inet_addr(c.Text), c.Address) << c.Text;
}

TEST_F(WinSock, ReadsAreToldOncePerReceiveAndTheCloseOnce) {
    int port;
    SOCKET listener = Listen(&port);
    // The listener asks only for FD_ACCEPT.
    ASSERT_EQ(WS2_WSAAsyncSelect(listener, window, kMessage, FD_ACCEPT), 0);
    SOCKET client = WS2_socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = Loopback(port);
    // The client has no WSAAsyncSelect yet, so it is still blocking and connect returns 0 instead
    // of WSAEWOULDBLOCK.
    ASSERT_EQ(WS2_connect(client, (sockaddr *)&to, sizeof to), 0) << "a blocking connect";
    auto events = CollectUntil(listener, FD_ACCEPT);
    EXPECT_EQ(Count(events, listener, FD_ACCEPT), 1);
    sockaddr_in peer{};
    int length = sizeof peer;
    SOCKET server = WS2_accept(listener, (sockaddr *)&peer, &length);
    ASSERT_NE(server, INVALID_SOCKET);
    // accept writes back the length it filled, 16 for a sockaddr_in.
    EXPECT_EQ(length, 16);
    EXPECT_EQ(peer.sin_addr.s_addr, WS2_inet_addr("127.0.0.1"));
    // The accepted socket is already connected, so FD_WRITE comes at once. FD_READ does not come,
    // because nothing has been sent yet.
    ASSERT_EQ(WS2_WSAAsyncSelect(server, window, kMessage, FD_READ | FD_WRITE | FD_CLOSE), 0);
    events = CollectUntil(server, FD_WRITE);
    EXPECT_EQ(Count(events, server, FD_WRITE), 1) << "a connected socket can write at once";
    EXPECT_EQ(Count(events, server, FD_READ), 0);

    std::string data(100, 'x');
    ASSERT_EQ(WS2_send(client, data.data(), 100, 0), 100);
    events = CollectUntil(server, FD_READ);
    EXPECT_EQ(Count(events, server, FD_READ), 1) << "told once, however long the data waits";
    char buffer[128];
    // Reading 10 of the 100 bytes leaves 90, and that must bring exactly one new FD_READ.
    ASSERT_EQ(WS2_recv(server, buffer, 10, 0), 10);
    events = CollectUntil(server, FD_READ);
    EXPECT_EQ(Count(events, server, FD_READ), 1) << "told again: 90 bytes remain";
    ASSERT_EQ(WS2_recv(server, buffer, 128, 0), 90);
    // WSAAsyncSelect made the socket non-blocking, so an empty receive fails with WSAEWOULDBLOCK
    // instead of waiting.
    EXPECT_EQ(WS2_recv(server, buffer, 128, 0), SOCKET_ERROR);
    EXPECT_EQ(WS2_WSAGetLastError(), WSAEWOULDBLOCK);
    events = Collect();
    EXPECT_EQ(Count(events, server, FD_READ), 0) << "nothing remains";

    // Data, then the close: FD_READ is told first, and FD_CLOSE is held back until those 4 bytes
    // are read.
    ASSERT_EQ(WS2_send(client, "tail", 4, 0), 4);
    ASSERT_EQ(WS2_closesocket(client), 0);
    events = CollectUntil(server, FD_READ);
    EXPECT_EQ(Count(events, server, FD_READ), 1);
    EXPECT_EQ(Count(events, server, FD_CLOSE), 0) << "the close waits for the data to be read";
    ASSERT_EQ(WS2_recv(server, buffer, 128, 0), 4);
    events = CollectUntil(server, FD_CLOSE);
    EXPECT_EQ(Count(events, server, FD_CLOSE), 1);
    // A receive of 0 bytes after FD_CLOSE marks the peer's orderly end.
    EXPECT_EQ(WS2_recv(server, buffer, 128, 0), 0) << "the end of the stream";
    events = Collect();
    EXPECT_EQ(Count(events, server, FD_CLOSE), 0) << "told once";
    EXPECT_EQ(Count(events, server, FD_READ), 0);
    WS2_closesocket(server);
    WS2_closesocket(listener);
}

TEST_F(WinSock, AScatterReadFillsItsPiecesInOrderAndIsToldAgainWhileDataRemains) {
    int port;
    SOCKET listener = Listen(&port);
    SOCKET client = WS2_socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = Loopback(port);
    ASSERT_EQ(WS2_connect(client, (sockaddr *)&to, sizeof to), 0);
    SOCKET server = WS2_accept(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_EQ(WS2_WSAAsyncSelect(server, window, kMessage, FD_READ | FD_CLOSE), 0);
    std::string data;
    // Bytes cycle through 64 distinct characters, so any piece filled out of order or at the wrong
    // offset shows in the comparisons.
    for (int i = 0; i < 100; i++)
        data.push_back((char)('0' + i % 64));
    ASSERT_EQ(WS2_send(client, data.data(), 100, 0), 100);
    EXPECT_EQ(Count(CollectUntil(server, FD_READ), server, FD_READ), 1);

    char a[10], b[20], c[200];
    WSABUF pieces[3] = {{10, a}, {20, b}, {200, c}};
    DWORD got = 0, flags = 0;
    // Only the first two pieces take part: 10 + 20 = 30 of the 100 bytes.
    ASSERT_EQ(WS2_WSARecv(server, pieces, 2, &got, &flags, nullptr, nullptr), 0);
    EXPECT_EQ(got, 30u) << "both pieces filled";
    EXPECT_EQ(std::string(a, 10) + std::string(b, 20), data.substr(0, 30));
    EXPECT_EQ(Count(CollectUntil(server, FD_READ), server, FD_READ), 1) << "told again: 70 bytes remain";
    // Three pieces offer 230 bytes but only 70 remain: 10 into a, 20 into b and 40 into c.
    ASSERT_EQ(WS2_WSARecv(server, pieces, 3, &got, &flags, nullptr, nullptr), 0);
    EXPECT_EQ(got, 70u) << "the rest, across the pieces in order";
    EXPECT_EQ(std::string(a, 10) + std::string(b, 20) + std::string(c, 40), data.substr(30));
    EXPECT_EQ(Count(Collect(), server, FD_READ), 0) << "a read that came short emptied the socket";

    // What the stand-in does not offer, and an empty socket.
    struct CASE {
        const char *Name;
        DWORD Flags;
        bool Overlapped;
        int Error;
    } cases[] = {{"empty", 0, false, WSAEWOULDBLOCK},
                 {"peek", MSG_PEEK, false, WSAEOPNOTSUPP},
                 {"overlapped", 0, true, WSAEOPNOTSUPP}};
    for (const CASE &k : cases) {
        flags = k.Flags;
        // Any non-null pointer here asks for an overlapped receive.
        LPWSAOVERLAPPED overlapped = k.Overlapped ? (LPWSAOVERLAPPED)&got : nullptr;
        EXPECT_EQ(WS2_WSARecv(server, pieces, 3, &got, &flags, overlapped, nullptr), SOCKET_ERROR) << k.Name;
        EXPECT_EQ(WS2_WSAGetLastError(), k.Error) << k.Name;
    }
    flags = 0;
    // lpFlags is both read and written, so a null pointer is refused with WSAEFAULT.
    EXPECT_EQ(WS2_WSARecv(server, pieces, 3, &got, nullptr, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WS2_WSAGetLastError(), WSAEFAULT) << "the flags are in and out";

    ASSERT_EQ(WS2_closesocket(client), 0);
    EXPECT_EQ(Count(CollectUntil(server, FD_CLOSE), server, FD_CLOSE), 1);
    // After FD_CLOSE, WSARecv succeeds and reports 0 bytes.
    ASSERT_EQ(WS2_WSARecv(server, pieces, 3, &got, &flags, nullptr, nullptr), 0);
    EXPECT_EQ(got, 0u) << "the end of the stream";
    WS2_closesocket(server);
    WS2_closesocket(listener);
}

TEST_F(WinSock, ABlockedSendIsToldWhenTheSocketDrains) {
    int port;
    SOCKET listener = Listen(&port);
    SOCKET client = WS2_socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = Loopback(port);
    ASSERT_EQ(WS2_connect(client, (sockaddr *)&to, sizeof to), 0);
    SOCKET server = WS2_accept(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    // Only FD_WRITE is asked for. The Collect that follows discards the FD_WRITE a connected
    // socket gets at once.
    ASSERT_EQ(WS2_WSAAsyncSelect(server, window, kMessage, FD_WRITE), 0);
    Collect();
    // Fill the socket until a send would block.
    std::vector<char> block(1 << 20, 'w');
    int result;
    // Sends of 1 MiB, at most 1000 of them, until one fails because the socket is full.
    for (int i = 0; i < 1000; i++) {
        result = WS2_send(server, block.data(), (int)block.size(), 0);
        if (result == SOCKET_ERROR) break;
    }
    ASSERT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WS2_WSAGetLastError(), WSAEWOULDBLOCK);
    std::vector<char> sink(1 << 20);
    // An empty event mask still makes the client non-blocking, so the drain loop's recv returns
    // SOCKET_ERROR when the socket is empty instead of waiting.
    ASSERT_EQ(WS2_WSAAsyncSelect(client, window, kMessage, 0), 0) << "non-blocking, nothing told";
    // About 100 ms of repeated draining, so the server's queued data gets through and its send
    // side empties.
    for (int i = 0; i < 50; i++) {
        while (WS2_recv(client, sink.data(), (int)sink.size(), 0) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(Count(CollectUntil(server, FD_WRITE), server, FD_WRITE), 1) << "told when the socket drained";
    // FD_WRITE is re-armed only by a send that blocked, so a socket that stays writable is not
    // told again.
    EXPECT_EQ(Count(Collect(), server, FD_WRITE), 0) << "and not again, though the socket stays writable";
    ASSERT_EQ(WS2_send(server, "small", 5, 0), 5);
    EXPECT_EQ(Count(Collect(), server, FD_WRITE), 0) << "a send that did not block is not told";
    WS2_closesocket(client);
    WS2_closesocket(server);
    WS2_closesocket(listener);
}

TEST_F(WinSock, ARefusedConnectIsToldWithItsError) {
    int port;
    SOCKET listener = Listen(&port);
    // Closing the listener frees its port, so a connect there is refused.
    WS2_closesocket(listener); // nothing listens there now
    SOCKET s = WS2_socket(AF_INET, SOCK_STREAM, 0);
    // Registering makes the socket non-blocking, so connect returns WSAEWOULDBLOCK and the outcome
    // arrives as FD_CONNECT.
    ASSERT_EQ(WS2_WSAAsyncSelect(s, window, kMessage, FD_CONNECT | FD_WRITE | FD_CLOSE), 0);
    sockaddr_in to = Loopback(port);
    EXPECT_EQ(WS2_connect(s, (sockaddr *)&to, sizeof to), SOCKET_ERROR);
    EXPECT_EQ(WS2_WSAGetLastError(), WSAEWOULDBLOCK);
    // A 200 ms settle gives a wrong FD_WRITE or FD_CLOSE time to show up.
    auto events = CollectUntil(s, FD_CONNECT, 200);
    ASSERT_EQ(Count(events, s, FD_CONNECT), 1);
    for (const Notified &e : events) {
        if (e.Event == FD_CONNECT) {
            // The refusal travels in the error half of lParam, not through WSAGetLastError.
            EXPECT_EQ(e.Error, WSAECONNREFUSED);
        }
    }
    EXPECT_EQ(Count(events, s, FD_WRITE) + Count(events, s, FD_CLOSE), 0);
    WS2_closesocket(s);
}

TEST_F(WinSock, NamesResolveIntoThePlatformsRecords) {
    hostent *host = WS2_gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    ULONG first;
    std::memcpy(&first, host->h_addr, 4);
    // h_addr is in network byte order, so its first octet, 127, is the low byte on a little-endian
    // host.
    EXPECT_EQ(first & 0xFF, 127u);
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    addrinfo *list = nullptr;
    ASSERT_EQ(WS2_getaddrinfo("::1", "80", &hints, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ai_family, AF_INET6);
    // 28 is the size of a sockaddr_in6.
    EXPECT_EQ(list->ai_addrlen, 28u);
    const sockaddr_in6 *a = (const sockaddr_in6 *)list->ai_addr;
    EXPECT_EQ(a->sin6_family, AF_INET6);
    EXPECT_EQ(WS2_ntohs(a->sin6_port), 80);
    // ::1 is all zero bytes except the last, which is 1.
    EXPECT_EQ(a->sin6_addr.u.Byte[15], 1);
    WS2_freeaddrinfo(list);
    // getaddrinfo returns its error code directly instead of SOCKET_ERROR.
    EXPECT_EQ(WS2_getaddrinfo("no-such-host.invalid", nullptr, nullptr, &list), WSAHOST_NOT_FOUND);
}

// No fixture here, so WinSock is not started when the test begins.
TEST(WinSockBeforeStartup, EveryCallFailsWithNotInitialised) {
    ASSERT_EQ(NetSock_IsStarted(), 0);
    // The same before the first start and after the last end.
    for (int round = 0; round < 2; round++) {
        char byte = 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        int length = sizeof a, value = 1;
        WSABUF piece{1, &byte};
        DWORD sent = 0;
        struct CASE {
            const char *Name;
            std::function<bool()> Fails;
        } cases[] = {
            {"socket", [&] { return WS2_socket(AF_INET, SOCK_STREAM, 0) == INVALID_SOCKET; }},
            {"closesocket", [&] { return WS2_closesocket(0x100) == SOCKET_ERROR; }},
            {"connect", [&] { return WS2_connect(0x100, (sockaddr *)&a, sizeof a) == SOCKET_ERROR; }},
            {"bind", [&] { return WS2_bind(0x100, (sockaddr *)&a, sizeof a) == SOCKET_ERROR; }},
            {"listen", [&] { return WS2_listen(0x100, 1) == SOCKET_ERROR; }},
            {"accept", [&] { return WS2_accept(0x100, nullptr, nullptr) == INVALID_SOCKET; }},
            {"send", [&] { return WS2_send(0x100, &byte, 1, 0) == SOCKET_ERROR; }},
            {"WSASend",
             [&] { return WS2_WSASend(0x100, &piece, 1, &sent, 0, nullptr, nullptr) == SOCKET_ERROR; }},
            {"recv", [&] { return WS2_recv(0x100, &byte, 1, 0) == SOCKET_ERROR; }},
            {"sendto",
             [&] { return WS2_sendto(0x100, &byte, 1, 0, (sockaddr *)&a, sizeof a) == SOCKET_ERROR; }},
            {"recvfrom", [&] { return WS2_recvfrom(0x100, &byte, 1, 0, nullptr, nullptr) == SOCKET_ERROR; }},
            {"shutdown", [&] { return WS2_shutdown(0x100, SD_BOTH) == SOCKET_ERROR; }},
            {"setsockopt",
             [&] {
                 return WS2_setsockopt(0x100, SOL_SOCKET, SO_REUSEADDR, (char *)&value, sizeof value) ==
                        SOCKET_ERROR;
             }},
            {"getsockopt",
             [&] {
                 int size = sizeof value;
                 return WS2_getsockopt(0x100, IPPROTO_TCP, TCP_NODELAY, (char *)&value, &size) ==
                        SOCKET_ERROR;
             }},
            {"getsockname", [&] { return WS2_getsockname(0x100, (sockaddr *)&a, &length) == SOCKET_ERROR; }},
            {"WSAAsyncSelect", [&] { return WS2_WSAAsyncSelect(0x100, nullptr, 0x505, 0) == SOCKET_ERROR; }},
            {"gethostbyname", [&] { return WS2_gethostbyname("localhost") == nullptr; }},
            {"gethostbyaddr", [&] { return WS2_gethostbyaddr((char *)&a.sin_addr, 4, AF_INET) == nullptr; }},
            {"gethostname", [&] { return WS2_gethostname(&byte, 1) == SOCKET_ERROR; }},
            {"getaddrinfo",
             [&] {
                 // The list pointer is set to non-null beforehand, so the check proves a failed
                 // call clears it.
                 addrinfo *list = (addrinfo *)&byte;
                 return WS2_getaddrinfo("localhost", "80", nullptr, &list) == WSANOTINITIALISED && !list;
             }},
            {"WSACleanup", [&] { return WS2_WSACleanup() == SOCKET_ERROR; }},
        };
        for (const CASE &c : cases) {
            // The error is reset before each call, so every case must set WSANOTINITIALISED
            // itself.
            WS2_WSASetLastError(0);
            EXPECT_TRUE(c.Fails()) << c.Name << " round " << round;
            EXPECT_EQ(WS2_WSAGetLastError(), WSANOTINITIALISED) << c.Name << " round " << round;
        }
        EXPECT_EQ(NetSock_IsStarted(), 0);
        if (round == 0) {
            WSADATA data;
            // Between the rounds, one start and one cleanup show that the same socket call
            // succeeds while started.
            ASSERT_EQ(WS2_WSAStartup(MAKEWORD(2, 2), &data), 0);
            SOCKET s = WS2_socket(AF_INET, SOCK_STREAM, 0);
            EXPECT_NE(s, INVALID_SOCKET) << "started, the same call works";
            ASSERT_EQ(WS2_WSACleanup(), 0);
        }
    }
}

// The engine's own connections, read back through the stand-in.
TEST(EngineSockets, ConnectedAndAcceptedSocketsSendSmallBlocksAtOnce) {
    // This test has no fixture, so the engine's own calls are the only source of a start here.
    ASSERT_EQ(PreparationListenNetWork(0), 0);
    int client = ConnectNetWork(IPDATA{127, 0, 0, 1}, GetListenNetWorkPort());
    ASSERT_NE(client, -1);
    int server = -1;
    // Pumps the engine's messages up to 20000 times, about 4 s with the 200 µs sleeps, until the
    // accepted connection is handed out.
    for (int i = 0; i < 20000 && server == -1; i++) {
        Network_ProcessMessages(1);
        server = GetNewAcceptNetWork();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_NE(server, -1);
    for (int handle : {client, server}) {
        int value = 0, length = sizeof value;
        ASSERT_EQ(WS2_getsockopt(Network_GetHandleData(handle)->Socket, IPPROTO_TCP, TCP_NODELAY,
                                 (char *)&value, &length),
                  0);
        EXPECT_EQ(value, 1) << (handle == client ? "connected" : "accepted");
    }
    Network_Terminate();
}
