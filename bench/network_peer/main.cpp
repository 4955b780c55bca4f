// A program on the engine's public header alone, as a user writes one: it
// starts the engine, and its loop is ProcessWindowMessages and the network
// calls, with no sleeps. bench_network_programs starts it as either end of a
// connection and reads what it prints.
//
//   serve echo|sink    listens on a free port and prints it; echo sends
//                      back what arrives, sink answers one byte for every
//                      256 MiB
//   rtt PORT COUNT     32-byte round trips; prints each time in microseconds
//   stream PORT        256 MiB in 64 KiB blocks, waits for the one-byte
//                      answer; prints the milliseconds
//   echo PORT COUNT    one 16 MiB block echoed COUNT times; prints each time
//                      in milliseconds
#include "DeRav.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMessage = 32;
constexpr size_t kStreamTotal = 256u << 20;
constexpr int kStreamPiece = 64 << 10;
constexpr int kEchoBlock = 16 << 20;
constexpr int kWarmUp = 200;
const IPDATA kLoopback = {127, 0, 0, 1};

using Clock = std::chrono::steady_clock;

// The caption names the window class, by which a second running copy is
// refused: each end gets its own.
bool Start(const char *role) {
    std::u16string caption = u"network peer ";
    for (const char *c = role; *c; c++)
        caption += (char16_t)*c;
    for (auto t = Clock::now().time_since_epoch().count(); t > 0; t /= 10)
        caption += (char16_t)(u'0' + t % 10);
    SetLogFileOutput(0);
    ChangeWindowMode(1);
    SetMainWindowText(caption.c_str());
    SetScreenMode(320, 240, 32, 60);
    if (InitializeLibrary() != 0) return false;
    // Drawn to the back screen, as a program that flips its frames draws:
    // the front screen would be refreshed from a timer in the loop.
    SetDrawScreen(DX_SCREEN_BACK);
    return true;
}

int Serve(bool echo) {
    if (PreparationListenNetWork(0) != 0) return 2;
    std::printf("%d\n", GetListenNetWorkPort());
    std::fflush(stdout);
    std::vector<char> buffer(kEchoBlock);
    int connection = -1;
    size_t counted = 0;
    while (ProcessWindowMessages() == 0) {
        if (connection == -1) connection = GetNewAcceptNetWork();
        if (connection == -1) continue;
        if (GetLostNetWork() == connection) break;
        int length = GetNetWorkDataLength(connection);
        if (length <= 0) continue;
        int n = NetWorkRecv(connection, buffer.data(), std::min(length, (int)buffer.size()));
        if (n <= 0) continue;
        if (echo) {
            NetWorkSend(connection, buffer.data(), n);
            continue;
        }
        for (counted += (size_t)n; counted >= kStreamTotal; counted -= kStreamTotal)
            NetWorkSend(connection, "k", 1);
    }
    return 0;
}

// Runs frames until length bytes of whole blocks wait; false when the
// connection or the engine ends first.
bool WaitFor(int connection, int length) {
    for (;;) {
        int have = GetNetWorkDataLength(connection);
        if (have >= length) return true;
        if (have < 0 || GetNetWorkAcceptState(connection) != 1 || ProcessWindowMessages() != 0) return false;
    }
}

int Fail(const char *what) {
    std::fprintf(stderr, "network_peer: %s\n", what);
    return 1;
}

double Since(Clock::time_point from, double unit) {
    return std::chrono::duration<double>(Clock::now() - from).count() / unit;
}

int RoundTrips(int connection, int count) {
    char message[kMessage] = "ping", answer[kMessage];
    std::vector<double> times;
    for (int i = 0; i < kWarmUp + count; i++) {
        auto start = Clock::now();
        if (NetWorkSend(connection, message, kMessage) != 0 || !WaitFor(connection, kMessage))
            return Fail("no answer");
        if (NetWorkRecv(connection, answer, kMessage) != kMessage || std::memcmp(answer, message, kMessage))
            return Fail("a wrong answer");
        if (i >= kWarmUp) times.push_back(Since(start, 1e-6));
    }
    for (double t : times)
        std::printf("%.3f\n", t);
    return 0;
}

int Stream(int connection) {
    std::vector<char> piece(kStreamPiece, 'e');
    auto start = Clock::now();
    for (size_t sent = 0; sent < kStreamTotal;) {
        // A few blocks queued ahead keep the socket busy between frames.
        if (GetNetWorkSendDataLength(connection) < 4 * kStreamPiece) {
            if (NetWorkSend(connection, piece.data(), kStreamPiece) != 0) return Fail("a send failed");
            sent += kStreamPiece;
            continue;
        }
        if (ProcessWindowMessages() != 0) return Fail("the engine ended");
    }
    char ack;
    if (!WaitFor(connection, 1) || NetWorkRecv(connection, &ack, 1) != 1) return Fail("no answer");
    std::printf("%.3f\n", Since(start, 1e-3));
    return 0;
}

int Echo(int connection, int count) {
    std::vector<char> block(kEchoBlock, 'e'), back(kEchoBlock);
    for (int i = 0; i < count; i++) {
        auto start = Clock::now();
        if (NetWorkSend(connection, block.data(), kEchoBlock) != 0 || !WaitFor(connection, kEchoBlock) ||
            NetWorkRecv(connection, back.data(), kEchoBlock) != kEchoBlock)
            return Fail("no echo");
        std::printf("%.3f\n", Since(start, 1e-3));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s serve echo|sink | rtt PORT COUNT | stream PORT | echo PORT COUNT\n",
                     argv[0]);
        return 2;
    }
    if (!Start(argv[1])) {
        std::fprintf(stderr, "network_peer: the engine did not start\n");
        return 1;
    }
    int result;
    if (!std::strcmp(argv[1], "serve")) {
        result = Serve(!std::strcmp(argv[2], "echo"));
    } else {
        int connection = ConnectNetWork(kLoopback, std::atoi(argv[2]));
        int count = argc > 3 ? std::atoi(argv[3]) : 1;
        if (connection == -1)
            result = Fail("no connection");
        else if (!std::strcmp(argv[1], "rtt"))
            result = RoundTrips(connection, count);
        else if (!std::strcmp(argv[1], "stream"))
            result = Stream(connection);
        else
            result = Echo(connection, count);
    }
    std::fflush(stdout);
    EndLibrary();
    return result;
}
