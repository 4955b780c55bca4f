// The block framing of the receive and send paths, driven by scripted
// sockets: the table entries for recv, send and closesocket are swapped for
// fakes that hand out or take exactly as many bytes as each case allows.
#include "../core/log_capture.h"
#include "core/winapi.h"
#include "derav/network.h"
#include "network/network_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

struct FAKE_SOCKET {
    std::string Wire;       // bytes the peer has sent
    size_t Available = 0;   // how many of them have arrived
    size_t Read = 0;        // how many the engine took
    std::string Sent;       // bytes the engine sent
    int SendRoom = 1 << 30; // bytes the socket still takes
    bool Closed = false;
};

std::map<SOCKET, FAKE_SOCKET> g_sockets;
std::function<void(SOCKET)> g_onRecv; // runs inside each recv, for nesting
int g_recvCalls = 0;

int WINAPI FakeRecv(SOCKET s, char *buffer, int length, int flags) {
    g_recvCalls++;
    if (g_onRecv) g_onRecv(s);
    FAKE_SOCKET &f = g_sockets[s];
    size_t waiting = f.Available - f.Read;
    if (waiting == 0) return -1; // would block
    size_t n = std::min(waiting, (size_t)length);
    std::memcpy(buffer, f.Wire.data() + f.Read, n);
    if (!(flags & MSG_PEEK)) f.Read += n;
    return (int)n;
}

// A scatter read fills the pieces in order from what has arrived.
int WINAPI FakeWSARecv(SOCKET s, LPWSABUF pieces, DWORD count, DWORD *got, DWORD *flags, LPWSAOVERLAPPED,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
    g_recvCalls++;
    if (g_onRecv) g_onRecv(s);
    FAKE_SOCKET &f = g_sockets[s];
    if (f.Available == f.Read || *flags != 0) return -1;
    DWORD total = 0;
    for (DWORD i = 0; i < count && f.Read < f.Available; i++) {
        size_t n = std::min(f.Available - f.Read, (size_t)pieces[i].len);
        std::memcpy(pieces[i].buf, f.Wire.data() + f.Read, n);
        f.Read += n;
        total += (DWORD)n;
    }
    *got = total;
    return 0;
}

int WINAPI FakeSend(SOCKET s, const char *data, int length, int) {
    FAKE_SOCKET &f = g_sockets[s];
    if (f.SendRoom == 0) return -1;
    int n = std::min(length, f.SendRoom);
    f.Sent.append(data, (size_t)n);
    f.SendRoom -= n;
    return n;
}

// A gather write takes the pieces in order, as far as the room goes.
int g_gatherCalls = 0;
int WINAPI FakeWSASend(SOCKET s, LPWSABUF pieces, DWORD count, DWORD *sent, DWORD, LPWSAOVERLAPPED,
                       LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
    g_gatherCalls++;
    FAKE_SOCKET &f = g_sockets[s];
    if (f.SendRoom == 0) return -1;
    DWORD total = 0;
    for (DWORD i = 0; i < count && f.SendRoom > 0; i++) {
        int n = std::min((int)pieces[i].len, f.SendRoom);
        f.Sent.append(pieces[i].buf, (size_t)n);
        f.SendRoom -= n;
        total += (DWORD)n;
    }
    *sent = total;
    return 0;
}

// Every failure of the fakes is a full or empty socket unless a case says.
int g_lastError = WSAEWOULDBLOCK;
int WINAPI FakeLastError() {
    return g_lastError;
}

int WINAPI FakeClose(SOCKET s) {
    g_sockets[s].Closed = true;
    return 0;
}

template <typename F> FARPROC AsProc(F *f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(f));
}

std::string Block(const std::string &content) {
    uint32_t n = (uint32_t)content.size();
    std::string out{(char)n, (char)(n >> 8), (char)(n >> 16), (char)(n >> 24)};
    return out + content;
}

std::string Length(uint32_t n) {
    return std::string{(char)n, (char)(n >> 8), (char)(n >> 16), (char)(n >> 24)};
}

struct Framing : ::testing::Test {
    LogCapture log;
    FARPROC savedRecv{}, savedSend{}, savedClose{}, savedLastError{};
    SOCKET nextSocket = 0x5000;

    void SetUp() override {
        ASSERT_EQ(Network_InitializeWithoutWindow(), 0);
        savedRecv = WinAPI.recvFunc;
        savedSend = WinAPI.sendFunc;
        savedClose = WinAPI.closesocketFunc;
        savedLastError = WinAPI.WSAGetLastErrorFunc;
        WinAPI.recvFunc = AsProc(FakeRecv);
        WinAPI.sendFunc = AsProc(FakeSend);
        WinAPI.closesocketFunc = AsProc(FakeClose);
        WinAPI.WSAGetLastErrorFunc = AsProc(FakeLastError);
        NETWORK.WSASendFunc = AsProc(FakeWSASend);
        NETWORK.WSARecvFunc = AsProc(FakeWSARecv);
        g_lastError = WSAEWOULDBLOCK;
        g_gatherCalls = 0;
        g_recvCalls = 0;
        g_sockets.clear();
        g_onRecv = nullptr;
    }
    void TearDown() override {
        g_onRecv = nullptr;
        Network_Terminate();
        WinAPI.recvFunc = savedRecv;
        WinAPI.sendFunc = savedSend;
        WinAPI.closesocketFunc = savedClose;
        WinAPI.WSAGetLastErrorFunc = savedLastError;
    }
    // A connection on a fresh scripted socket.
    int Open(const std::string &wire = "") {
        SOCKET s = nextSocket++;
        g_sockets[s].Wire = wire;
        int handle = Network_CreateSocketHandle(s, 0);
        Network_GetHandleData(handle)->Connected = 1;
        return handle;
    }
    FAKE_SOCKET &Sock(int handle) { return g_sockets[Network_GetHandleData(handle)->Socket]; }
    NETWORK_HANDLE_DATA *Data(int handle) { return Network_GetHandleData(handle); }
    std::string ReadAll(int handle) {
        std::string out(Data(handle)->RecvCompleteSize, '\0');
        int n = NetWorkRecv(handle, &out[0], (int)out.size());
        out.resize(n < 0 ? 0 : (size_t)n);
        return out;
    }
    // Receive passes until one makes no progress.
    void Drain(int handle) {
        for (int i = 0; i < 1000; i++) {
            size_t before = Sock(handle).Read;
            RecvSocket(handle);
            if (Sock(handle).Read == before) break;
        }
    }
};

const std::string kWire = Block("abcdefghij") + Block("") + Block("xyz") + Block("Q");
const std::string kContents = "abcdefghijxyzQ";

} // namespace

TEST_F(Framing, BlocksSplitAtEveryByteReassembleExactly) {
    // Short blocks, and long ones (whose rest goes straight into the ring,
    // with the next length in the same scatter read), with and without it.
    const std::string longA(NETWORK_LONG_BLOCK + 3, 'L'), longB(NETWORK_LONG_BLOCK, 'M');
    const std::string longWire = Block(longA) + Block("") + Block(longB) + Block("tail") + Block(longB);
    const std::string longContents = longA + longB + "tail" + longB;
    for (bool scatter : {true, false}) {
        NETWORK.WSARecvFunc = scatter ? AsProc(FakeWSARecv) : nullptr;
        for (size_t split = 0; split <= kWire.size(); split++) {
            int h = Open(kWire);
            Sock(h).Available = split;
            Drain(h);
            EXPECT_LE(Data(h)->RecvCompleteSize, (int)kContents.size());
            Sock(h).Available = kWire.size();
            Drain(h);
            EXPECT_EQ(Data(h)->RecvRemain, 0) << "split " << split;
            EXPECT_EQ(ReadAll(h), kContents) << "split " << split;
        }
        // And one byte at a time.
        int h = Open(kWire);
        for (size_t i = 1; i <= kWire.size(); i++) {
            Sock(h).Available = i;
            Drain(h);
        }
        EXPECT_EQ(ReadAll(h), kContents);
        // Long blocks, split around each length and each block's end.
        std::vector<size_t> splits;
        for (size_t at = 0; at < longWire.size();) {
            uint32_t n =
                (uint8_t)longWire[at] | (uint8_t)longWire[at + 1] << 8 | (uint8_t)longWire[at + 2] << 16;
            for (size_t d = 0; d <= 5; d++) {
                splits.push_back(at + d);
                if (at + 4 + n >= d) splits.push_back(at + 4 + n - d);
            }
            at += 4 + n;
        }
        for (size_t split : splits) {
            if (split > longWire.size()) continue;
            h = Open(longWire);
            Sock(h).Available = split;
            Drain(h);
            Sock(h).Available = longWire.size();
            Drain(h);
            EXPECT_EQ(Data(h)->RecvRemain, 0) << "scatter " << scatter << " split " << split;
            EXPECT_TRUE(ReadAll(h) == longContents) << "scatter " << scatter << " split " << split;
        }
    }
}

TEST_F(Framing, AStreamOfLongBlocksTakesSeveralBlocksAReceive) {
    // Every receive is a system call (and on loopback carries the window
    // update the peer handles), so what follows a block's rest comes in the
    // same receive wherever the ring has room for it.
    const int block = 64 * 1024, blocks = 3;
    auto batch = [&](char first, std::string *contents) {
        std::string wire;
        for (int i = 0; i < blocks; i++) {
            std::string content(block, (char)(first + i));
            wire += Block(content);
            *contents += content;
        }
        return wire;
    };
    for (bool scatter : {true, false}) {
        NETWORK.WSARecvFunc = scatter ? AsProc(FakeWSARecv) : nullptr;
        std::string contents;
        int h = Open(batch('a', &contents));
        Sock(h).Available = Sock(h).Wire.size();
        g_recvCalls = 0;
        EXPECT_EQ(RecvSocket(h), 0);
        EXPECT_EQ(Data(h)->RecvCompleteSize, blocks * block);
        EXPECT_LE(g_recvCalls, blocks) << "a fresh ring, scatter " << scatter;
        EXPECT_TRUE(ReadAll(h) == contents);
        // The ring that held them has room for the next ones at once: the
        // next length, then everything else in one receive.
        contents.clear();
        Sock(h).Wire += batch('n', &contents);
        Sock(h).Available = Sock(h).Wire.size();
        g_recvCalls = 0;
        EXPECT_EQ(RecvSocket(h), 0);
        EXPECT_EQ(Data(h)->RecvCompleteSize, blocks * block);
        EXPECT_LE(g_recvCalls, 2) << "scatter " << scatter;
        EXPECT_TRUE(ReadAll(h) == contents);
    }
}

TEST_F(Framing, BlocksWhoseLengthsChangeInsideOneReceiveComeOutWhole) {
    // A receive after a block's rest is laid out for more blocks of the same
    // length; every other length sends what came after it the long way.
    const int K = 1024;
    const std::vector<std::vector<int>> cases = {
        {64 * K, 64 * K, 64 * K, 64 * K, 64 * K},    // all as guessed
        {64 * K, 64 * K, 200 * K, 64 * K},           // longer, with more than the work buffer behind it
        {64 * K, 10, 0, 64 * K, 3, 0},               // short and empty ones
        {40 * K, 64 * K, 64 * K - 1, 1, 64 * K + 1}, // off by one either way
    };
    for (size_t c = 0; c < cases.size(); c++) {
        std::string wire, contents;
        for (size_t b = 0; b < cases[c].size(); b++) {
            std::string content((size_t)cases[c][b], '\0');
            for (size_t i = 0; i < content.size(); i++)
                content[i] = (char)(b * 31 + i * 7 + i / 509);
            wire += Block(content);
            contents += content;
        }
        // Part of the first block, so that the next receive begins inside it;
        // then everything, read as it comes.
        for (size_t first : {(size_t)4 + 100, (size_t)4 + cases[c][0] - 1}) {
            int h = Open(wire);
            Sock(h).Available = first;
            Drain(h);
            Sock(h).Available = wire.size();
            std::string got;
            for (int pass = 0; pass < 100 && got.size() < contents.size(); pass++) {
                Drain(h);
                got += ReadAll(h);
            }
            EXPECT_EQ(Data(h)->ErrorState, 0) << "case " << c;
            EXPECT_EQ(got.size(), contents.size()) << "case " << c << " first " << first;
            EXPECT_TRUE(got == contents) << "case " << c << " first " << first;
        }
    }
}

TEST_F(Framing, PartialLengthsAndBlocksWaitForTheRest) {
    int h = Open(Block("0123456789") + Block("ab") + Block("cd"));
    Sock(h).Available = 3; // three bytes of the length
    EXPECT_EQ(RecvSocket(h), 0);
    EXPECT_EQ(Data(h)->RecvRemain, 0) << "no block begins before its whole length is there";
    EXPECT_EQ(Data(h)->RecvBuffer.DataSize, 0);
    Sock(h).Available = 4 + 3;
    EXPECT_EQ(RecvSocket(h), 0);
    EXPECT_EQ(Data(h)->RecvRemain, 7);
    EXPECT_EQ(Data(h)->RecvBuffer.DataSize, 3);
    EXPECT_EQ(Data(h)->RecvCompleteSize, 0);
    Sock(h).Available = Sock(h).Wire.size();
    EXPECT_EQ(RecvSocket(h), 0);
    EXPECT_EQ(Data(h)->RecvRemain, 0);
    EXPECT_EQ(Data(h)->RecvCompleteSize, 14) << "the rest of the block and both waiting blocks in one pass";
    EXPECT_EQ(ReadAll(h), "0123456789abcd");
}

TEST_F(Framing, AnEmptyBlockAddsNothing) {
    int h = Open(Block(""));
    Sock(h).Available = Sock(h).Wire.size();
    EXPECT_EQ(RecvSocket(h), 0);
    EXPECT_EQ(Data(h)->RecvCompleteSize, 0);
    EXPECT_EQ(Data(h)->RecvRemain, 0);
    Sock(h).Wire += Block("") + Block("xy") + Block("");
    Sock(h).Available = Sock(h).Wire.size();
    EXPECT_EQ(RecvSocket(h), 0);
    EXPECT_EQ(Data(h)->RecvCompleteSize, 2);
    EXPECT_EQ(ReadAll(h), "xy");
}

TEST_F(Framing, ABlockAcrossTheRingsEndIsStoredInTwoPieces) {
    std::string first(1000, 'a'), second;
    for (int i = 0; i < 1500; i++)
        second.push_back((char)('A' + i % 26));
    int h = Open(Block(first) + Block(second));
    Sock(h).Available = 4 + 1000;
    RecvSocket(h);
    int capacity = Data(h)->RecvBuffer.Capacity;
    std::string head(900, '\0');
    ASSERT_EQ(NetWorkRecv(h, &head[0], 900), 900);
    Sock(h).Available = Sock(h).Wire.size();
    RecvSocket(h);
    EXPECT_EQ(Data(h)->RecvBuffer.Capacity, capacity) << "the ring had room and did not grow";
    EXPECT_LT(Data(h)->RecvBuffer.WriteOffset, Data(h)->RecvBuffer.ReadOffset) << "the block wrapped";
    EXPECT_EQ(Data(h)->RecvCompleteSize, 100 + 1500) << "counted once";
    EXPECT_EQ(ReadAll(h), std::string(100, 'a') + second);
}

TEST_F(Framing, LengthsPastTheLimitCloseTheConnectionWithoutAllocating) {
    ASSERT_EQ(SetNetWorkMaxBlockSize(1024), 0);
    struct CASE {
        uint32_t Length;
        bool Accepted;
    } cases[] = {
        {1024, true}, {1025, false}, {0x7FFFFFFF, false}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
    for (const CASE &c : cases) {
        int h = Open(Length(c.Length) + std::string(16, 'z'));
        FAKE_SOCKET &socket = Sock(h);
        socket.Available = socket.Wire.size();
        int result = RecvSocket(h);
        EXPECT_EQ(result, c.Accepted ? 0 : -1) << c.Length;
        EXPECT_EQ(Data(h)->ErrorState, c.Accepted ? 0 : 1) << c.Length;
        EXPECT_EQ(socket.Closed, !c.Accepted) << c.Length;
        if (!c.Accepted) {
            EXPECT_EQ(Data(h)->RecvBuffer.Buffer, nullptr) << "nothing allocated for " << c.Length;
            EXPECT_EQ(RecvSocket(h), -1) << "a broken connection refuses every further receive";
            EXPECT_EQ(NetWorkSend(h, "x", 1), -1);
            EXPECT_EQ(GetNetWorkAcceptState(h), -1);
            EXPECT_EQ(GetLostNetWork(), h) << "the program is told of the loss, once";
            EXPECT_EQ(GetLostNetWork(), -1);
        }
    }
    // A bad length that comes in the same receive as the rest of a block and
    // a whole one behind it: both blocks stay readable, nothing more.
    ASSERT_EQ(SetNetWorkMaxBlockSize(4096), 0);
    for (bool scatter : {true, false}) {
        NETWORK.WSARecvFunc = scatter ? AsProc(FakeWSARecv) : nullptr;
        int h = Open(Block(std::string(1000, 'a')) + Block(std::string(24, 'b')) + Length(5000) +
                     std::string(64, 'z'));
        Sock(h).Available = 4 + 10;
        EXPECT_EQ(RecvSocket(h), 0);
        Sock(h).Available = Sock(h).Wire.size();
        EXPECT_EQ(RecvSocket(h), -1) << "scatter " << scatter;
        EXPECT_EQ(Data(h)->ErrorState, 1);
        EXPECT_EQ(ReadAll(h), std::string(1000, 'a') + std::string(24, 'b')) << "scatter " << scatter;
        EXPECT_EQ(GetLostNetWork(), h);
    }
    std::u16string text = log.Text();
    EXPECT_NE(text.find(u"が上限 1024 byte を超えているため接続を閉じます"), std::u16string::npos);
    EXPECT_NE(text.find(u"5000 byte が上限 4096 byte を超えている"), std::u16string::npos);
    EXPECT_NE(text.find(u"このネットワークハンドルにはエラーが発生しています in RecvSocket"),
              std::u16string::npos);
}

TEST_F(Framing, ALengthSentInPiecesIsFinishedByTheNextWrite) {
    int h = Open();
    Sock(h).SendRoom = 2;
    std::string data(100, 'd');
    ASSERT_EQ(NetWorkSend(h, data.data(), 100), 0);
    EXPECT_EQ(Data(h)->SendPrefixRemain, 2);
    EXPECT_EQ(Sock(h).Sent, Length(100).substr(0, 2));
    Sock(h).SendRoom = 1 << 30;
    EXPECT_EQ(SendSocket(h), 0);
    EXPECT_EQ(Sock(h).Sent, Block(data));
    EXPECT_EQ(GetNetWorkSendDataLength(h), 0);
}

TEST_F(Framing, BytesQueuedDuringABlockGoToTheNext) {
    int h = Open();
    Sock(h).SendRoom = 6; // the length and two bytes
    ASSERT_EQ(NetWorkSend(h, "0123456789", 10), 0);
    ASSERT_EQ(NetWorkSend(h, "abcde", 5), 0);
    Sock(h).SendRoom = 1 << 30;
    EXPECT_EQ(SendSocket(h), 0);
    EXPECT_EQ(Sock(h).Sent, Block("0123456789") + Block("abcde"));
}

TEST_F(Framing, AWrappedSendWhoseSecondPieceGoesInPart) {
    int h = Open();
    // Fill the ring to 1000 (a full socket queues the block whole), send 900
    // of it, queue 1500 behind the rest, which wrap; then the first block's
    // tail goes.
    std::string a(1000, 'a'), b;
    for (int i = 0; i < 1500; i++)
        b.push_back((char)('a' + i % 26));
    Sock(h).SendRoom = 0;
    ASSERT_EQ(NetWorkSend(h, a.data(), 1000), 0);
    int capacity = Data(h)->SendBuffer.Capacity;
    ASSERT_GE(capacity, 100 + 1500);
    Sock(h).SendRoom = 4 + 900;
    ASSERT_EQ(SendSocket(h), 0);
    ASSERT_EQ(NetWorkSend(h, b.data(), 1500), 0);
    Sock(h).SendRoom = 100;
    ASSERT_EQ(SendSocket(h), 0);
    ASSERT_EQ(Data(h)->SendBuffer.Capacity, capacity);
    int tailRoom = capacity - Data(h)->SendBuffer.ReadOffset;
    Sock(h).SendRoom = 4 + tailRoom + 10; // all of the first piece, 10 of the second
    ASSERT_EQ(SendSocket(h), 0);
    EXPECT_EQ(Data(h)->SendBuffer.ReadOffset, 10);
    EXPECT_EQ(Data(h)->SendRemain, 1500 - tailRoom - 10);
    Sock(h).SendRoom = 1 << 30;
    ASSERT_EQ(SendSocket(h), 0);
    EXPECT_EQ(Sock(h).Sent, Block(a) + Block(b));
}

TEST_F(Framing, ANotificationDuringAnotherReceiveIsNotLost) {
    int a = Open(Block("first") + Block("second"));
    int b = Open(Block("other"));
    Sock(a).Available = 4 + 5;
    Sock(b).Available = Sock(b).Wire.size();
    bool nested = false;
    g_onRecv = [&](SOCKET s) {
        if (nested || s != Data(a)->Socket) return;
        nested = true;
        // Notifications served while a's receive runs: one for b, one for a.
        Sock(a).Available = Sock(a).Wire.size();
        EXPECT_EQ(RecvSocket(b), 0) << "another connection is served at once";
        EXPECT_EQ(RecvSocket(a), -1) << "the busy connection notes it";
        EXPECT_EQ(Data(a)->ReadPending, 1);
    };
    EXPECT_EQ(RecvSocket(a), 0);
    EXPECT_EQ(ReadAll(b), "other");
    EXPECT_EQ(ReadAll(a), "firstsecond") << "the noted notification ran after the outer receive";
    EXPECT_EQ(Data(a)->ReadPending, 0);
}

TEST_F(Framing, DeferredEventsAreOnlyNoted) {
    int h = Open(Block("x"));
    Data(h)->EventsDeferred = 1;
    Sock(h).Available = 5;
    EXPECT_EQ(Network_HandleSocketEvent(nullptr, NETWORK_SOCKET_MESSAGE, Data(h)->Socket, FD_READ), 1);
    EXPECT_EQ(Data(h)->ReadPending, 1);
    EXPECT_EQ(Sock(h).Read, 0u);
    EXPECT_EQ(RecvSocket(h), -1);
    // A connect that failed changes nothing; an unknown socket is an error.
    Data(h)->EventsDeferred = 0;
    Data(h)->Connecting = 1;
    Data(h)->Connected = 0;
    Network_HandleSocketEvent(nullptr, NETWORK_SOCKET_MESSAGE, Data(h)->Socket,
                              WSAMAKESELECTREPLY(FD_CONNECT, 10061));
    EXPECT_EQ(Data(h)->Connecting, 1);
    EXPECT_EQ(Data(h)->Connected, 0);
    EXPECT_EQ(Network_HandleSocketEvent(nullptr, NETWORK_SOCKET_MESSAGE, 0x1, FD_READ), 0);
    EXPECT_NE(log.Text().find(u"通信エラー No.1"), std::u16string::npos);
}

TEST_F(Framing, UnreadBlocksWorthTheLimitHoldTheSocketUntilTheProgramReads) {
    // Blocks longer than one receive between blocks takes, so the limit,
    // not the receive, decides where taking stops.
    const int block = 60 * 1024;
    ASSERT_EQ(SetNetWorkMaxBlockSize(100 * 1024), 0);
    std::string wire, contents;
    for (int i = 0; i < 5; i++) {
        std::string content(block, (char)('a' + i));
        wire += Block(content);
        contents += content;
    }
    int h = Open(wire);
    Sock(h).Available = wire.size();
    Drain(h);
    EXPECT_EQ(Data(h)->RecvCompleteSize, 2 * block) << "two blocks, then the socket is left alone";
    EXPECT_EQ(Sock(h).Read, 2u * (4 + block) + 4) << "and the next length, read with the second block";
    std::string got(5 * block, '\0');
    ASSERT_EQ(NetWorkRecv(h, &got[0], 2 * block), 2 * block);
    EXPECT_EQ(Data(h)->RecvCompleteSize, 2 * block) << "reading took up the receive at once";
    ASSERT_EQ(NetWorkRecv(h, &got[2 * block], 2 * block), 2 * block);
    ASSERT_EQ(NetWorkRecv(h, &got[4 * block], block), block);
    EXPECT_TRUE(got == contents);
    EXPECT_EQ(Sock(h).Read, wire.size());
}

TEST_F(Framing, ABlockGoesOutWithItsLengthInOneCallWhereverTheRingWraps) {
    int h = Open();
    const std::string small(32, 's');
    ASSERT_EQ(NetWorkSend(h, small.data(), 32), 0);
    EXPECT_EQ(g_gatherCalls, 1) << "length and contents in one call: no segment waits for an acknowledgement";
    EXPECT_EQ(Sock(h).Sent, Block(small));

    // A block across the send ring's end: its length and both pieces, still one call.
    std::string a(1000, 'a'), b;
    for (int i = 0; i < 1500; i++)
        b.push_back((char)('A' + i % 26));
    h = Open();
    Sock(h).SendRoom = 0;
    ASSERT_EQ(NetWorkSend(h, a.data(), 1000), 0);
    Sock(h).SendRoom = 4 + 900;
    ASSERT_EQ(SendSocket(h), 0);
    ASSERT_EQ(NetWorkSend(h, b.data(), 1500), 0);
    Sock(h).SendRoom = 100;
    ASSERT_EQ(SendSocket(h), 0);
    ASSERT_LT(Data(h)->SendBuffer.WriteOffset, Data(h)->SendBuffer.ReadOffset) << "the block wraps";
    Sock(h).SendRoom = 1 << 30;
    g_gatherCalls = 0;
    ASSERT_EQ(SendSocket(h), 0);
    EXPECT_EQ(g_gatherCalls, 1);
    EXPECT_EQ(Sock(h).Sent, Block(a) + Block(b));
}

TEST_F(Framing, BlocksCutAtEveryByteOfTheWireGoOutWhole) {
    // A block taken by a socket with room for k bytes, then all: sent from
    // a wrapped ring, or straight from the program's memory (nothing was
    // queued before it) with the rest queued across the ring's end.
    for (bool gather : {true, false}) {
        NETWORK.WSASendFunc = gather ? AsProc(FakeWSASend) : nullptr;
        for (bool straight : {false, true}) {
            std::string first(1000, 'f'), second;
            for (int i = 0; i < 90; i++)
                second.push_back((char)('a' + i % 26));
            for (int room = 0; room <= 4 + 90; room++) {
                std::string where = std::string(gather ? "gather" : "sends") +
                                    (straight ? ", straight" : ", queued") + ", room " + std::to_string(room);
                int h = Open();
                // Two blocks queued while the socket is full go as one,
                // all but its last byte: the read offset is near the ring's
                // end.
                Sock(h).SendRoom = 0;
                ASSERT_EQ(NetWorkSend(h, first.data(), 1000), 0);
                ASSERT_EQ(NetWorkSend(h, first.data(), 950), 0);
                Sock(h).SendRoom = 4 + 1949;
                ASSERT_EQ(SendSocket(h), 0);
                RINGBUFFER &ring = Data(h)->SendBuffer;
                ASSERT_GT(ring.ReadOffset + 90, ring.Capacity);
                if (straight) {
                    Sock(h).SendRoom = 1;
                    ASSERT_EQ(SendSocket(h), 0);
                    ASSERT_EQ(GetNetWorkSendDataLength(h), 0);
                    Sock(h).Sent.clear();
                    Sock(h).SendRoom = room;
                    ASSERT_EQ(NetWorkSend(h, second.data(), 90), 0);
                    // Only what the socket left went through the ring, which
                    // was empty and starts again at its start.
                    EXPECT_EQ(ring.ReadOffset, 0) << where;
                    EXPECT_EQ(ring.WriteOffset, room <= 4 ? 90 : 90 - (room - 4)) << where;
                } else {
                    // Queued behind the last byte, across the ring's end.
                    ASSERT_EQ(NetWorkSend(h, second.data(), 90), 0);
                    ASSERT_LT(ring.WriteOffset, ring.ReadOffset) << "wraps";
                    Sock(h).SendRoom = 1;
                    ASSERT_EQ(SendSocket(h), 0);
                    Sock(h).Sent.clear();
                    Sock(h).SendRoom = room;
                    EXPECT_EQ(SendSocket(h), 0);
                }
                EXPECT_EQ(Sock(h).Sent, Block(second).substr(0, (size_t)room)) << where;
                EXPECT_EQ(GetNetWorkSendDataLength(h), room <= 4 ? 90 : 90 - (room - 4)) << where;
                Sock(h).SendRoom = 1 << 30;
                EXPECT_EQ(SendSocket(h), 0);
                EXPECT_EQ(Sock(h).Sent, Block(second)) << where;
                EXPECT_EQ(Data(h)->SendRemain + Data(h)->SendPrefixRemain, 0) << where;
                EXPECT_EQ(GetNetWorkSendDataLength(h), 0) << where;
            }
        }
    }
}

TEST_F(Framing, ASendThatFailsForGoodDropsTheQueueAndRefusesMore) {
    int h = Open();
    Sock(h).SendRoom = 0;
    ASSERT_EQ(NetWorkSend(h, "waiting", 7), 0) << "a full socket keeps the bytes queued";
    EXPECT_EQ(GetNetWorkSendDataLength(h), 7);
    g_lastError = WSAECONNRESET;
    EXPECT_EQ(SendSocket(h), 0);
    EXPECT_EQ(GetNetWorkSendDataLength(h), 0) << "nothing can carry them now";
    EXPECT_EQ(NetWorkSend(h, "more", 4), -1);
    EXPECT_NE(log.Text().find(u"送信に失敗したため送信待ちのデータ 7 byte を破棄しました"),
              std::u16string::npos);
}

TEST_F(Framing, TheReceiveRingGrowsWithWhatArrivesNotWithTheAnnouncedLength) {
    const int size = NETWORK_DEFAULT_MAX_BLOCK_SIZE;
    std::string content(size, '\0');
    uint32_t seed = 5;
    for (char &c : content) {
        seed = seed * 1664525u + 1013904223u;
        c = (char)(seed >> 24);
    }
    int h = Open(Length((uint32_t)size) + content);
    Sock(h).Available = 4 + 10;
    EXPECT_EQ(RecvSocket(h), 0);
    EXPECT_EQ(Data(h)->RecvRemain, size - 10);
    EXPECT_LE(Data(h)->RecvBuffer.Capacity, 2 * NETWORK_RECV_GROW_STEP)
        << "a 4-byte header does not reserve the whole block";
    // The rest in uneven pieces: the ring follows, the block comes out whole.
    for (size_t available = 14; available < Sock(h).Wire.size();) {
        available = std::min(Sock(h).Wire.size(), available * 3 + 777);
        Sock(h).Available = available;
        Drain(h);
        EXPECT_LE((int64_t)Data(h)->RecvBuffer.Capacity,
                  3 * (int64_t)Data(h)->RecvBuffer.DataSize + 2 * 65536);
    }
    EXPECT_EQ(Data(h)->RecvRemain, 0);
    EXPECT_EQ(Data(h)->RecvCompleteSize, size);
    EXPECT_TRUE(ReadAll(h) == content);
}

TEST_F(Framing, AReceiveStopsAtThePassLimitAndTheRestComesWhenReadOrAtTheNextFrame) {
    // 64 KiB blocks worth six times the limit, all there at once: a
    // notification's receive takes whole blocks up to the limit, so the ring
    // stays small.
    const int block = 64 * 1024, limit = NETWORK_RECV_PASS_LIMIT;
    std::string wire, contents;
    for (int i = 0; i < 6 * limit / block; i++) {
        std::string content(block, (char)('a' + i));
        wire += Block(content);
        contents += content;
    }
    int h = Open(wire);
    Sock(h).Available = wire.size();
    // Every receive that finds data notes a nested notification for the same
    // connection, as the pump inside a receive does: the receive that stopped
    // is not run again for it.
    g_onRecv = [&](SOCKET s) {
        if (s == Data(h)->Socket && Sock(h).Available > Sock(h).Read) RecvSocket(h);
    };
    EXPECT_EQ(RecvSocket(h), 0);
    int first = Data(h)->RecvCompleteSize;
    EXPECT_GE(first, limit);
    EXPECT_LT(first, limit + block);
    EXPECT_EQ(Data(h)->RecvDeferred, 1);
    EXPECT_EQ(RecvSocket(h), 0);
    EXPECT_EQ(Data(h)->RecvCompleteSize, first) << "more notifications take nothing while it waits unread";
    // The per-frame step takes a bounded amount more while the program has
    // not read, so a program that waits for more than the limit still gets it.
    EXPECT_EQ(Network_ProcessMessages(1), 0);
    int second = Data(h)->RecvCompleteSize;
    EXPECT_GE(second, first + limit - block);
    EXPECT_LT(second, first + limit + block);
    // A read that leaves the limit's worth unread does not take the receive
    // up: the step still takes more.
    std::string got(contents.size(), '\0');
    ASSERT_EQ(NetWorkRecv(h, &got[0], block), block);
    EXPECT_EQ(Network_ProcessMessages(1), 0);
    int third = Data(h)->RecvCompleteSize;
    EXPECT_GE(third, second - block + limit - block);
    // Reading takes up the receive at once.
    ASSERT_EQ(NetWorkRecv(h, &got[block], third), third);
    EXPECT_GE(Data(h)->RecvCompleteSize, limit - block);
    // While the program reads every frame, its reads take up the receive and
    // the per-frame step adds nothing: what waits unread stays within the
    // limit rather than twice it.
    int at = block + third;
    for (int i = 0; i < 20 && at < (int)contents.size(); i++) {
        int before = Data(h)->RecvCompleteSize;
        Network_ProcessMessages(1);
        EXPECT_EQ(Data(h)->RecvCompleteSize, before) << "frame " << i;
        EXPECT_LT(Data(h)->RecvCompleteSize, limit + block) << "frame " << i;
        int n = NetWorkRecv(h, &got[at], Data(h)->RecvCompleteSize);
        ASSERT_GE(n, 0);
        at += n;
    }
    EXPECT_EQ(at, (int)contents.size());
    EXPECT_TRUE(got == contents);
    EXPECT_EQ(Sock(h).Read, wire.size());
}
