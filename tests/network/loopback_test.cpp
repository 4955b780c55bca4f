// The network over real sockets on the loopback address: the engine talks to
// itself and to plain POSIX peers made here, with notifications arriving as
// window messages that each simulated frame pumps.
#include "../core/log_capture.h"
#include "derav/network.h"
#include "net/net_internal.h"
#include "network/network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const IPDATA kLoopback = {127, 0, 0, 1};

// Frames content the way block mode puts it on the wire: a four-byte little-endian length, then
// the bytes. For example, "hello" becomes 05 00 00 00 followed by the five letters, nine bytes in
// all.
std::string Block(const std::string &content) {
    uint32_t n = (uint32_t)content.size();
    // Each shift brings the next byte of n down, lowest first, so the length is little-endian on
    // any host; each char cast keeps only the low eight bits.
    std::string out{(char)n, (char)(n >> 8), (char)(n >> 16), (char)(n >> 24)};
    return out + content;
}

// A plain POSIX TCP or UDP socket on 127.0.0.1.
struct Peer {
    // -1 means no socket yet. The destructor closes only a descriptor it holds, so a test that
    // closes the socket itself sets Fd back to -1 to stop a second close.
    int Fd = -1;
    ~Peer() {
        if (Fd >= 0) close(Fd);
    }
    // The port is given in host order and converted with htons; port 0 lets bind pick an ephemeral
    // port.
    static sockaddr_in Address(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    // A blocking connect returns once the listener's kernel completes the handshake, so the engine
    // may still need frames before it reports the accept.
    bool Connect(int port) {
        Fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Address(port);
        return connect(Fd, (sockaddr *)&a, sizeof a) == 0;
    }
    // Binds to port 0 and reads back, through getsockname, the port the system chose, returned in
    // host order.
    int BindUDP() {
        Fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = Address(0);
        bind(Fd, (sockaddr *)&a, sizeof a);
        socklen_t length = sizeof a;
        getsockname(Fd, (sockaddr *)&a, &length);
        return ntohs(a.sin_port);
    }
    // Loops because send on a stream socket may take only part of the buffer. MSG_NOSIGNAL makes a
    // write to a closed connection return an error instead of raising SIGPIPE. ASSERT_GT here
    // leaves only this function, not the test.
    void SendAll(const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(Fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += (size_t)n;
        }
    }
    // Reads until count bytes or the end; stops early after the timeout.
    std::string Receive(size_t count, int timeoutMs = 5000) {
        std::string out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Polls in 20 ms slices so the deadline is checked between waits. Each recv is capped at
        // what is still wanted, so the result never exceeds count; an end or error (n <= 0)
        // returns what has arrived.
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{Fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buffer[65536];
            ssize_t n = recv(Fd, buffer, std::min(sizeof buffer, count - out.size()), 0);
            if (n <= 0) break;
            out.append(buffer, (size_t)n);
        }
        return out;
    }
    // True when the peer's end is reached (after any data).
    bool SeesEnd(int timeoutMs = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{Fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            ssize_t n = recv(Fd, buffer, sizeof buffer, 0);
            // Data read here is thrown away; only a zero or error return counts as the end. If
            // only data or nothing comes before the deadline, the result is false.
            if (n <= 0) return true;
        }
        return false;
    }
};

// A port where nothing listens: bound once, then freed.
int FreePort() {
    // The Peer's destructor closes the socket on return, so the port reported is free afterwards.
    Peer p;
    return p.BindUDP();
}

// Builds deterministic bytes: each step advances a linear congruential state and keeps its top
// eight bits. The same size and seed always give the same string, so a payload can be regenerated
// and compared byte for byte.
std::string Pattern(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; i++) {
        // uint32_t arithmetic wraps modulo 2^32, which this recurrence relies on.
        seed = seed * 1664525u + 1013904223u;
        out[i] = (char)(seed >> 24);
    }
    return out;
}

// Captures the engine's log for Has and ends the network after every test, so each test starts
// from nothing and whatever a failed test left open is closed.
struct Loopback : ::testing::Test {
    LogCapture log;
    void TearDown() override { Network_Terminate(); }
    // One frame of the program: the engine's per-frame network step.
    void Frame() {
        Network_ProcessMessages(1);
        // The short pause lets the socket thread post its notifications between message steps.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Checks the predicate before each frame and gives up with false once timeoutMs has passed.
    // Predicates may store results through their captures, as the accept loops do with server.
    template <typename P> bool FramesUntil(P done, int timeoutMs = 15000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frame();
        }
        return true;
    }
    // The engine listens and connects to itself: {client, server} handles.
    std::pair<int, int> SelfConnection() {
        // Port 0 asks for any free port, and GetListenNetWorkPort reports the one taken. EXPECT
        // rather than ASSERT, because this helper returns a value; on failure, server stays -1.
        EXPECT_EQ(PreparationListenNetWork(0), 0);
        int port = GetListenNetWorkPort();
        EXPECT_GT(port, 0);
        int client = ConnectNetWork(kLoopback, port);
        EXPECT_NE(client, -1);
        int server = -1;
        EXPECT_TRUE(FramesUntil([&] { return (server = GetNewAcceptNetWork()) != -1; }));
        return {client, server};
    }
    // Searches the whole captured log as UTF-16 text, so the engine's log lines are matched in
    // their own wording.
    bool Has(const std::u16string &text) { return log.Text().find(text) != std::u16string::npos; }
};

} // namespace

TEST_F(Loopback, TheEngineListensAndConnectsToItself) {
    auto [client, server] = SelfConnection();
    EXPECT_EQ(GetNetWorkAcceptState(client), 1);
    EXPECT_EQ(GetNetWorkAcceptState(server), 1);
    // SelfConnection already took the accepted handle, so a second call finds nothing to report.
    EXPECT_EQ(GetNewAcceptNetWork(), -1) << "each accepted connection is told once";
    IPDATA ip{};
    ASSERT_EQ(GetNetWorkIP(server, &ip), 0);
    EXPECT_EQ(std::memcmp(&ip, &kLoopback, 4), 0);

    ASSERT_EQ(NetWorkSend(client, "hello", 5), 0);
    ASSERT_EQ(NetWorkSend(server, "world!", 6), 0);
    // Data length counts the content of whole unread blocks without the four length bytes, so 5
    // and 6 mean each block has fully arrived.
    ASSERT_TRUE(
        FramesUntil([&] { return GetNetWorkDataLength(server) == 5 && GetNetWorkDataLength(client) == 6; }));
    char buffer[16] = {};
    // A peek reports the 5 bytes without consuming them, so the following receive returns the same
    // 5.
    EXPECT_EQ(NetWorkRecvToPeek(server, buffer, 16), 5);
    EXPECT_EQ(NetWorkRecv(server, buffer, 16), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // A receive smaller than what waits takes only the front. The next call then returns the 3
    // bytes left, even though it allows 16.
    EXPECT_EQ(NetWorkRecv(client, buffer, 3), 3);
    EXPECT_EQ(NetWorkRecv(client, buffer + 3, 16), 3);
    EXPECT_EQ(std::string(buffer, 6), "world!");
    EXPECT_EQ(GetNetWorkDataLength(server), 0);

    // Closing one side makes the other lost; once told, the next frame deletes it.
    EXPECT_EQ(CloseNetWork(client), 0);
    // Waits until the server handle is marked lost, with an accept state of -1.
    ASSERT_TRUE(FramesUntil([&] { return GetNetWorkAcceptState(server) == -1; }));
    EXPECT_EQ(GetLostNetWork(), server);
    // Each lost handle is reported once.
    EXPECT_EQ(GetLostNetWork(), -1);
    Frame();
    // A data length of -1 means the handle no longer exists.
    EXPECT_EQ(GetNetWorkDataLength(server), -1) << "deleted after the report";
}

TEST_F(Loopback, EightMegabytesInUnevenPiecesArriveWholeAndInOrder) {
    auto [client, server] = SelfConnection();
    const size_t total = 8 * 1024 * 1024;
    const std::string data = Pattern(total, 7);
    std::string received;
    size_t sent = 0;
    uint32_t seed = 99;
    // Picks lengths of 1 to 300000 from a second recurrence, capped by limit. Sends never run past
    // the end of the data, and receives never ask for more than the buffer holds.
    auto next = [&](size_t limit) {
        seed = seed * 1103515245u + 12345u;
        return std::min<size_t>(limit, 1 + (seed >> 8) % 300000);
    };
    std::vector<char> buffer(400000);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received.size() < total && std::chrono::steady_clock::now() < end) {
        // Sending pauses while more than 2 MiB waits unsent on the client, which keeps the queue
        // bounded while the server drains.
        if (sent < total && GetNetWorkSendDataLength(client) < 2 * 1024 * 1024) {
            size_t piece = next(total - sent);
            ASSERT_EQ(NetWorkSend(client, data.data() + sent, (int)piece), 0);
            sent += piece;
        }
        // One message step per pass, without Frame's pause, to move data quickly. A receive that
        // finds nothing returns 0 and adds nothing.
        Network_ProcessMessages(1);
        int n = NetWorkRecv(server, buffer.data(), (int)next(buffer.size()));
        ASSERT_GE(n, 0);
        received.append(buffer.data(), (size_t)n);
    }
    ASSERT_EQ(received.size(), total);
    EXPECT_TRUE(received == data) << "the bytes arrive whole and in order";
}

TEST_F(Loopback, APeerThatClosesMidTransferLeavesTheWholeBlocks) {
    ASSERT_EQ(PreparationListenNetWork(0), 0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(GetListenNetWorkPort()));
    int server = -1;
    ASSERT_TRUE(FramesUntil([&] { return (server = GetNewAcceptNetWork()) != -1; }));
    // The 4-byte header says 100, but only the first 40 content bytes follow. That leaves 60
    // missing when the peer closes.
    std::string partial = Block(std::string(100, 'p')).substr(0, 4 + 40);
    // A whole five-byte block and the partial one go out in a single send.
    peer.SendAll(Block("hello") + partial);
    close(peer.Fd);
    peer.Fd = -1;
    ASSERT_TRUE(FramesUntil([&] { return GetNetWorkAcceptState(server) == -1; }));
    EXPECT_EQ(GetNetWorkDataLength(server), 5) << "the broken block is not counted";
    char buffer[64];
    EXPECT_EQ(NetWorkRecv(server, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(GetLostNetWork(), server);
    // The log line gives the block size and the bytes still missing: 100 and 100 - 40 = 60.
    EXPECT_TRUE(Has(u"切断されたため受信途中のブロックを破棄しました(100 byte 中 60 byte 未着)"));
    // The loss was already reported, so this frame deletes the handle.
    Frame();
    EXPECT_EQ(GetNetWorkAcceptState(server), -1);
    EXPECT_EQ(GetNetWorkDataLength(server), -1);
}

TEST_F(Loopback, APeerThatNeverReadsBacksUpTheSendQueueUntilItReads) {
    // Caps queued unsent data at 4 MiB, the 4194304 the log line names.
    ASSERT_EQ(SetNetWorkMaxBlockSize(4 * 1024 * 1024), 0);
    ASSERT_EQ(PreparationListenNetWork(0), 0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(GetListenNetWorkPort()));
    int server = -1;
    ASSERT_TRUE(FramesUntil([&] { return (server = GetNewAcceptNetWork()) != -1; }));
    // The engine sends 256 KiB pieces to a peer that never reads, so the kernel buffers fill and
    // the engine's queue grows until a send is refused.
    const std::string piece = Pattern(256 * 1024, 3);
    size_t queued = 0;
    int result = 0;
    // Stops at the first refused send, or after 1000 tries. queued counts only accepted pieces, so
    // it is a multiple of the piece size.
    for (int i = 0; i < 1000 && result == 0; i++) {
        result = NetWorkSend(server, piece.data(), (int)piece.size());
        if (result == 0) queued += piece.size();
        Frame();
    }
    EXPECT_EQ(result, -1) << "the queue stops at the block limit";
    EXPECT_GT(GetNetWorkSendDataLength(server), 0) << "the socket is full";
    EXPECT_TRUE(Has(u"送信待ちのデータが上限の 4194304 byte を超えるため送信できません"));
    EXPECT_EQ(GetNetWorkAcceptState(server), 1) << "the connection stands";

    // The peer starts reading: everything queued follows, as blocks.
    std::string wire;
    size_t expectedBlocks = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t content = 0;
    while (content < queued && std::chrono::steady_clock::now() < end) {
        Frame();
        // Takes whatever arrives within 5 ms, then re-parses the whole wire from the start. Only
        // complete blocks count toward content; a block still arriving ends the scan.
        wire += peer.Receive(1 << 20, 5);
        content = 0;
        expectedBlocks = 0;
        size_t at = 0;
        while (at + 4 <= wire.size()) {
            // The length is read little-endian, as Block writes it. The top byte is widened to
            // uint32_t before the 24-bit shift, so it never lands in the sign bit of an int.
            uint32_t n = (uint8_t)wire[at] | (uint8_t)wire[at + 1] << 8 | (uint8_t)wire[at + 2] << 16 |
                         (uint32_t)(uint8_t)wire[at + 3] << 24;
            if (at + 4 + n > wire.size()) break;
            content += n;
            expectedBlocks++;
            at += 4 + n;
        }
    }
    EXPECT_EQ(content, queued);
    EXPECT_GE(expectedBlocks, 1u);
    EXPECT_EQ(GetNetWorkSendDataLength(server), 0);
    // Every block holds whole pieces, so the content repeats the piece.
    std::string joined;
    for (size_t at = 0; at + 4 <= wire.size();) {
        uint32_t n = (uint8_t)wire[at] | (uint8_t)wire[at + 1] << 8 | (uint8_t)wire[at + 2] << 16 |
                     (uint32_t)(uint8_t)wire[at + 3] << 24;
        // Appends the n content bytes that follow each 4-byte header.
        joined.append(wire, at + 4, n);
        at += 4 + n;
    }
    // queued is a multiple of the piece size, so each piece-sized slice must equal the piece. The
    // streamed offset points to the first slice that differs.
    for (size_t at = 0; at < joined.size(); at += piece.size())
        ASSERT_EQ(joined.compare(at, piece.size(), piece), 0) << at;
}

TEST_F(Loopback, ARefusedConnectionFailsWithItsLogLine) {
    // Nothing listens on this port, so a connection to it is refused.
    int port = FreePort();
    // A blocking connect reports the refusal at once with -1 and the log line.
    EXPECT_EQ(ConnectNetWork(kLoopback, port), -1);
    EXPECT_TRUE(Has(u"接続に失敗しました(エラー 10061)"));
    // An async connect returns a handle at once. The refusal shows up later as state -1, and the
    // handle must still be closed.
    int handle = ConnectNetWork_ASync(kLoopback, port);
    ASSERT_NE(handle, -1);
    EXPECT_TRUE(FramesUntil([&] { return GetNetWorkAcceptState(handle) == -1; }));
    EXPECT_EQ(CloseNetWork(handle), 0);
}

TEST_F(Loopback, HostileBlockLengthsFromAPeerCloseItsConnection) {
    ASSERT_EQ(PreparationListenNetWork(0), 0);
    // Tries one byte over the 16777216 limit, then the largest 32-bit length.
    for (uint32_t length : {16u * 1024 * 1024 + 1, 0xFFFFFFFFu}) {
        Peer peer;
        ASSERT_TRUE(peer.Connect(GetListenNetWorkPort()));
        int server = -1;
        ASSERT_TRUE(FramesUntil([&] { return (server = GetNewAcceptNetWork()) != -1; }));
        // Sends only the header and four content bytes; the header alone decides the outcome.
        peer.SendAll(
            std::string{(char)length, (char)(length >> 8), (char)(length >> 16), (char)(length >> 24)} +
            "data");
        // A program frees what it keeps per connection when told of the loss.
        int lost = -1;
        EXPECT_TRUE(FramesUntil([&] { return (lost = GetLostNetWork()) != -1; })) << "told as lost";
        EXPECT_EQ(lost, server);
        EXPECT_EQ(GetNetWorkAcceptState(server), -1);
        EXPECT_EQ(GetLostNetWork(), -1) << "told once";
        // The handle is deleted on a later frame, after its loss has been reported.
        EXPECT_TRUE(FramesUntil([&] { return GetNetWorkDataLength(server) == -1; })) << "deleted after";
        EXPECT_EQ(GetLostNetWork(), -1);
        // The engine closed its socket, so the peer reads end of stream.
        EXPECT_TRUE(peer.SeesEnd()) << "the peer is disconnected";
    }
    EXPECT_TRUE(
        Has(u"受信したブロックの長さ 16777217 byte が上限 16777216 byte を超えているため接続を閉じます"));
    EXPECT_TRUE(Has(u"受信したブロックの長さ 4294967295 byte"));
}

TEST_F(Loopback, DatagramsToAndFromAPlainPeerCarryTheSendersAddress) {
    // -1 leaves the choice of port to the system; GetUDPSocketPort reports the port taken.
    int udp = MakeUDPSocket(-1);
    ASSERT_NE(udp, -1);
    int port = GetUDPSocketPort(udp);
    ASSERT_GT(port, 0);
    Peer peer;
    int peerPort = peer.BindUDP();
    char buffer[64];
    IPDATA from{};
    int fromPort = 0;
    // While no datagram waits, a receive returns -2 and CheckNetWorkRecvUDP reads 0.
    EXPECT_EQ(NetWorkRecvUDP(udp, &from, &fromPort, buffer, sizeof buffer, 0), -2) << "nothing waits yet";
    EXPECT_EQ(CheckNetWorkRecvUDP(udp), 0);

    sockaddr_in to = Peer::Address(port);
    ASSERT_EQ(sendto(peer.Fd, "ping", 4, 0, (sockaddr *)&to, sizeof to), 4);
    ASSERT_TRUE(FramesUntil([&] { return CheckNetWorkRecvUDP(udp) == 1; }));
    // A last argument of 1 peeks: it returns 2 bytes, cut to the buffer, and leaves the datagram.
    // The next receive still gets all 4.
    EXPECT_EQ(NetWorkRecvUDP(udp, &from, &fromPort, buffer, 2, 1), 2) << "a peek cut to the buffer";
    EXPECT_EQ(NetWorkRecvUDP(udp, &from, &fromPort, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(std::memcmp(&from, &kLoopback, 4), 0);
    EXPECT_EQ(fromPort, peerPort);

    // For datagrams the send returns the byte count, 5, rather than the 0 a block-mode NetWorkSend
    // returns.
    ASSERT_EQ(NetWorkSendUDP(udp, kLoopback, peerPort, "pong!", 5), 5);
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    pollfd p{peer.Fd, POLLIN, 0};
    // Waits up to 5 s so the recvfrom after it cannot block forever.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    ASSERT_EQ(recvfrom(peer.Fd, buffer, sizeof buffer, 0, (sockaddr *)&sender, &length), 5);
    EXPECT_EQ(std::string(buffer, 5), "pong!");
    // The reply's source port is the engine socket's own port.
    EXPECT_EQ(ntohs(sender.sin_port), port);
    EXPECT_EQ(ntohl(sender.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(DeleteUDPSocket(udp), 0);
    // Once deleted, the handle is rejected with -1.
    EXPECT_EQ(NetWorkSendUDP(udp, kLoopback, peerPort, "x", 1), -1);
}

TEST_F(Loopback, ShutDownWithConnectionsOpenClosesThemAll) {
    auto [client, server] = SelfConnection();
    Peer peer;
    ASSERT_TRUE(peer.Connect(GetListenNetWorkPort()));
    // Only needs the accept to have been reported; the peer's handle itself is not used.
    ASSERT_TRUE(FramesUntil([&] { return GetNewAcceptNetWork() != -1; }));
    // Leaves queued data and, on the next line, an open UDP socket for shutdown to deal with.
    ASSERT_EQ(NetWorkSend(client, "unread", 6), 0);
    ASSERT_EQ(MakeUDPSocket(-1) != -1, true);
    EXPECT_EQ(Network_Terminate(), 0);
    EXPECT_TRUE(peer.SeesEnd()) << "the peer's connection was closed";
    EXPECT_EQ(NetSock_IsStarted(), 0) << "WinSock ended and its thread joined";
    EXPECT_TRUE(Has(u"ネットワークログ。ネットワーク関連の終了処理を行います"));
    EXPECT_TRUE(Has(u"ネットワーク関連の終了処理は完了しました"));
    EXPECT_EQ(GetNetWorkAcceptState(server), -1);
    // A second Terminate returns 0 without error, and message processing after the end returns 0.
    EXPECT_EQ(Network_Terminate(), 0) << "a second end does nothing";
    EXPECT_EQ(Network_ProcessMessages(1), 0);
}

TEST_F(Loopback, WithoutBlocksTheBytesGoAsTheyAre) {
    // Turns off block framing, so bytes pass without a length header.
    ASSERT_EQ(SetNetWorkNoMessageMode(1), 0);
    ASSERT_EQ(PreparationListenNetWork(0), 0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(GetListenNetWorkPort()));
    int server = -1;
    ASSERT_TRUE(FramesUntil([&] { return (server = GetNewAcceptNetWork()) != -1; }));
    // In this mode the send returns the 3 bytes sent, not 0.
    EXPECT_EQ(NetWorkSend(server, "raw", 3), 3);
    EXPECT_EQ(peer.Receive(3), "raw") << "no length in front";
    peer.SendAll("bytes");
    // Data length counts the raw bytes waiting, with no block boundary.
    ASSERT_TRUE(FramesUntil([&] { return GetNetWorkDataLength(server) == 5; }));
    char buffer[16];
    EXPECT_EQ(NetWorkRecvToPeek(server, buffer, 16), 5);
    EXPECT_EQ(NetWorkRecv(server, buffer, 16), 5);
    EXPECT_EQ(std::string(buffer, 5), "bytes");
    EXPECT_EQ(NetWorkRecv(server, buffer, 16), 0) << "nothing waits";
}

TEST_F(Loopback, IPv6ConnectionsKeepTheirPeersAddress) {
    // Skips when the engine cannot listen on IPv6 here.
    if (PreparationListenNetWork_IPv6(0) != 0) GTEST_SKIP() << "no IPv6 on this machine";
    IPDATA_IPv6 loopback{};
    // ::1 is all zero bytes except the last, which is 1.
    loopback.Byte[15] = 1;
    int client = ConnectNetWork_IPv6(loopback, GetListenNetWorkPort());
    if (client == -1) GTEST_SKIP() << "no IPv6 loopback";
    int server = -1;
    ASSERT_TRUE(FramesUntil([&] { return (server = GetNewAcceptNetWork()) != -1; }));
    IPDATA_IPv6 ip{};
    ASSERT_EQ(GetNetWorkIP_IPv6(server, &ip), 0);
    EXPECT_EQ(std::memcmp(ip.Byte, loopback.Byte, 16), 0);
    IPDATA v4;
    // An IPv6 peer has no IPv4 address to report, so the call returns -1.
    EXPECT_EQ(GetNetWorkIP(server, &v4), -1) << "not an IPv4 peer";
    ASSERT_EQ(NetWorkSend(client, "six", 3), 0);
    ASSERT_TRUE(FramesUntil([&] { return GetNetWorkDataLength(server) == 3; }));
}

TEST_F(Loopback, APeerThatEndsItsSideAfterAskingStillGetsTheAnswer) {
    ASSERT_EQ(PreparationListenNetWork(0), 0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(GetListenNetWorkPort()));
    int server = -1;
    ASSERT_TRUE(FramesUntil([&] { return (server = GetNewAcceptNetWork()) != -1; }));
    peer.SendAll(Block("question"));
    // A half-close: the peer stops sending but can still read.
    ASSERT_EQ(shutdown(peer.Fd, SHUT_WR), 0);
    int lost = -1;
    // The peer's end of data is enough for the engine to report the handle lost, yet the block
    // already received stays readable.
    ASSERT_TRUE(FramesUntil([&] { return (lost = GetLostNetWork()) != -1; }));
    EXPECT_EQ(lost, server);
    char buffer[16];
    ASSERT_EQ(NetWorkRecv(server, buffer, sizeof buffer), 8);
    EXPECT_EQ(std::string(buffer, 8), "question");
    // A lost handle that has not yet been deleted still accepts a send.
    EXPECT_EQ(NetWorkSend(server, "answer", 6), 0) << "the connection still carries the answer";
    // This frame sends the queued answer before the handle goes. The peer therefore reads the
    // framed answer first and the end of stream after it.
    Frame();
    EXPECT_EQ(peer.Receive(10), Block("answer"));
    EXPECT_TRUE(peer.SeesEnd()) << "then the handle goes and the socket closes";
    EXPECT_EQ(GetNetWorkDataLength(server), -1);
}

TEST_F(Loopback, AnIPv6DatagramSocketReceivesOnThePortItWasGiven) {
    // Binds ::1 on port 0 to learn a free port, then closes it so the engine can bind that port.
    int probe = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    if (probe < 0 || bind(probe, (sockaddr *)&a, sizeof a) != 0) {
        if (probe >= 0) close(probe);
        GTEST_SKIP() << "no IPv6 loopback";
    }
    socklen_t length = sizeof a;
    getsockname(probe, (sockaddr *)&a, &length);
    const int port = ntohs(a.sin6_port);
    close(probe); // free again, for the engine to take

    int udp = MakeUDPSocket_IPv6(port);
    ASSERT_NE(udp, -1);
    ASSERT_EQ(GetUDPSocketPort(udp), port);
    Peer peer;
    peer.Fd = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    from.sin6_addr = in6addr_loopback;
    ASSERT_EQ(bind(peer.Fd, (sockaddr *)&from, sizeof from), 0);
    length = sizeof from;
    getsockname(peer.Fd, (sockaddr *)&from, &length);
    // Sends from the peer's own bound ::1 address to the engine's port, so the sender address and
    // port can be checked.
    sockaddr_in6 to = from;
    to.sin6_port = htons((uint16_t)port);
    ASSERT_EQ(sendto(peer.Fd, "six", 3, 0, (sockaddr *)&to, sizeof to), 3);
    ASSERT_TRUE(FramesUntil([&] { return CheckNetWorkRecvUDP(udp) == 1; }));
    IPDATA_IPv6 sender{};
    int senderPort = 0;
    char buffer[16];
    ASSERT_EQ(NetWorkRecvUDP_IPv6(udp, &sender, &senderPort, buffer, sizeof buffer, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "six");
    EXPECT_EQ(std::memcmp(sender.Byte, &in6addr_loopback, 16), 0) << "from [::1]";
    EXPECT_EQ(senderPort, ntohs(from.sin6_port));
    IPDATA v4;
    // An IPv4 receive on an IPv6 socket returns -1.
    EXPECT_EQ(NetWorkRecvUDP(udp, &v4, nullptr, buffer, sizeof buffer, 0), -1) << "not an IPv4 socket";
    EXPECT_EQ(DeleteUDPSocket(udp), 0);
}

// What decides whether message processing may wait for the next
// notification: anything the program could act on now is news, and once it
// has read or been told, the connection is quiet again.
TEST_F(Loopback, NewsIsWhatTheProgramCouldActOnNow) {
    auto [client, server] = SelfConnection();
    // Once the accept has been reported and nothing has been sent, there is no news.
    EXPECT_EQ(Network_HasNews(), 0) << "connected, told, nothing sent";

    ASSERT_EQ(NetWorkSend(client, "hello", 5), 0);
    ASSERT_TRUE(FramesUntil([&] { return GetNetWorkDataLength(server) == 5; }));
    // A whole unread block counts as news until it is read.
    EXPECT_EQ(Network_HasNews(), 1) << "a whole block unread";
    char buffer[16];
    ASSERT_EQ(NetWorkRecv(server, buffer, 16), 5);
    EXPECT_EQ(Network_HasNews(), 0);

    int second = ConnectNetWork(kLoopback, GetListenNetWorkPort());
    ASSERT_NE(second, -1);
    // A second connection, accepted but not yet handed out, is news.
    ASSERT_TRUE(FramesUntil([&] { return Network_HasNews() == 1; })) << "an accepted connection not yet told";
    int accepted = GetNewAcceptNetWork();
    ASSERT_NE(accepted, -1);
    EXPECT_EQ(Network_HasNews(), 0);

    ASSERT_EQ(CloseNetWork(second), 0);
    // A loss counts as news until GetLostNetWork reports it.
    ASSERT_TRUE(FramesUntil([&] { return Network_HasNews() == 1; })) << "a lost connection not yet told";
    EXPECT_EQ(GetLostNetWork(), accepted);
    EXPECT_EQ(Network_HasNews(), 0);

    // Outside block mode the bytes stay in the socket, told once.
    ASSERT_EQ(SetNetWorkNoMessageMode(1), 0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(GetListenNetWorkPort()));
    int raw = -1;
    ASSERT_TRUE(FramesUntil([&] { return (raw = GetNewAcceptNetWork()) != -1; }));
    EXPECT_EQ(Network_HasNews(), 0);
    peer.SendAll("bytes");
    // Raw bytes waiting in the socket count as news, and reading them makes the connection quiet
    // again.
    ASSERT_TRUE(FramesUntil([&] { return Network_HasNews() == 1; })) << "bytes waiting in the socket";
    EXPECT_EQ(NetWorkRecv(raw, buffer, 16), 5);
    EXPECT_EQ(Network_HasNews(), 0);
    // Puts block mode back once the raw checks are done; the result is not checked.
    SetNetWorkNoMessageMode(0);
}
