// Two programs talking over the loopback address: the engine's block
// connection, each end a process of its own that runs the per-frame network
// step in its loop, beside a plain pair of blocking C sockets between two
// processes, in the same run. Measured: the median round trip of a 32-byte
// message, 256 MiB one way in 64 KiB blocks (answered by one byte), and one
// 16 MiB block echoed.
//
// The far end is this program started again with "--serve KIND MODE": KIND
// engine or plain, MODE echo (everything back) or sink (one byte back for
// every 256 MiB).
#include "core/log.h"
#include "derav/network.h"
#include "network/network.h"
#include "win/winuser.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMessage = 32;
constexpr size_t kStreamTotal = 256u << 20;
constexpr size_t kStreamPiece = 64u << 10;
constexpr size_t kEchoBlock = 16u << 20;
const IPDATA kLoopback = {127, 0, 0, 1};

using Clock = std::chrono::steady_clock;

// One pass of a program's loop with nothing else to do: the per-frame
// network step, then a wait for the next message (a socket notification)
// instead of spinning, as a program waits for its next frame.
void Frame(bool idle) {
    if (idle) WaitMessage();
    Network_ProcessMessages(1);
}

// ---- The far end ----------------------------------------------------------

[[noreturn]] void ServeEngine(bool echo) {
    SetLogFileOutput(0);
    // Made before the port is told, so that the first timed exchange does
    // not wait for its pages.
    std::vector<char> buffer(kEchoBlock);
    if (PreparationListenNetWork(0) != 0) std::exit(2);
    std::printf("%d\n", GetListenNetWorkPort());
    std::fflush(stdout);
    int connection = -1;
    size_t counted = 0;
    for (bool idle = false;; Frame(idle)) {
        idle = true;
        if (connection == -1) connection = GetNewAcceptNetWork();
        if (connection == -1) continue;
        if (GetLostNetWork() == connection) std::exit(0);
        int length = GetNetWorkDataLength(connection);
        if (length <= 0) continue;
        idle = false;
        int n = NetWorkRecv(connection, buffer.data(), std::min(length, (int)buffer.size()));
        if (n <= 0) continue;
        if (echo) {
            NetWorkSend(connection, buffer.data(), n);
            continue;
        }
        for (counted += (size_t)n; counted >= kStreamTotal; counted -= kStreamTotal)
            NetWorkSend(connection, "k", 1);
    }
}

bool SendAll(int fd, const char *data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

bool ReceiveAll(int fd, char *data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t n = recv(fd, data + done, size - done, 0);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

[[noreturn]] void ServePlain(bool echo) {
    std::vector<char> buffer(1 << 20);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress(0);
    socklen_t length = sizeof a;
    if (bind(listener, (sockaddr *)&a, sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (sockaddr *)&a, &length) != 0)
        std::exit(2);
    std::printf("%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    int fd = accept(listener, nullptr, nullptr);
    size_t counted = 0;
    for (;;) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) std::exit(0);
        if (echo) {
            if (!SendAll(fd, buffer.data(), (size_t)n)) std::exit(0);
            continue;
        }
        for (counted += (size_t)n; counted >= kStreamTotal; counted -= kStreamTotal)
            if (!SendAll(fd, "k", 1)) std::exit(0);
    }
}

// ---- The near end ---------------------------------------------------------

// The far end as a process of its own; its port, or -1.
struct FarEnd {
    pid_t Pid = -1;
    int Port = -1;
    FarEnd(const char *kind, const char *mode) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        Pid = fork();
        if (Pid == 0) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            execl("/proc/self/exe", "bench_network_programs", "--serve", kind, mode, (char *)nullptr);
            _exit(127);
        }
        close(pipeFds[1]);
        char line[32] = {};
        FILE *in = fdopen(pipeFds[0], "r");
        if (Pid > 0 && in && std::fgets(line, sizeof line, in)) Port = std::atoi(line);
        if (in) std::fclose(in);
    }
    ~FarEnd() {
        if (Pid <= 0) return;
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
    }
};

struct EngineEnd {
    int Handle = -1;
    explicit EngineEnd(int port) {
        SetLogFileOutput(0);
        Handle = ConnectNetWork(kLoopback, port);
    }
    ~EngineEnd() { Network_Terminate(); }
    // Runs the program's frames until length bytes of whole blocks wait.
    bool WaitFor(int length) {
        auto end = Clock::now() + std::chrono::seconds(60);
        while (GetNetWorkDataLength(Handle) < length) {
            if (Clock::now() > end || GetNetWorkDataLength(Handle) < 0) return false;
            Frame(true);
        }
        return true;
    }
};

struct PlainEnd {
    int Fd = -1;
    explicit PlainEnd(int port) {
        Fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = LoopbackAddress(port);
        if (connect(Fd, (sockaddr *)&a, sizeof a) != 0) {
            close(Fd);
            Fd = -1;
        }
    }
    ~PlainEnd() {
        if (Fd >= 0) close(Fd);
    }
};

void ReportMedian(benchmark::State &state, std::vector<double> &times) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p90_us"] = times[times.size() * 9 / 10];
    state.counters["p99_us"] = times[times.size() * 99 / 100];
    state.counters["max_us"] = times.back();
}

double Microseconds(Clock::time_point from) {
    return std::chrono::duration<double, std::micro>(Clock::now() - from).count();
}

// The first pass apart from the others: it also pays for memory touched the
// first time (buffers that grow to the block's size), which on a virtual
// machine can cost more than the transfer.
void ReportFirstAndRest(benchmark::State &state, std::vector<double> &times) {
    if (times.empty()) return;
    state.counters["first_ms"] = times[0];
    std::vector<double> rest(times.begin() + 1, times.end());
    if (rest.empty()) return;
    std::sort(rest.begin(), rest.end());
    state.counters["rest_median_ms"] = rest[rest.size() / 2];
}

void BM_RoundTrip32_Engine(benchmark::State &state) {
    FarEnd far("engine", "echo");
    EngineEnd near(far.Port);
    if (near.Handle == -1) return state.SkipWithError("connect failed");
    char message[kMessage] = "ping", answer[kMessage];
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        if (NetWorkSend(near.Handle, message, (int)kMessage) != 0 || !near.WaitFor((int)kMessage))
            return state.SkipWithError("no answer");
        NetWorkRecv(near.Handle, answer, (int)kMessage);
        times.push_back(Microseconds(start));
    }
    ReportMedian(state, times);
}

void BM_RoundTrip32_PlainSockets(benchmark::State &state) {
    FarEnd far("plain", "echo");
    PlainEnd near(far.Port);
    if (near.Fd < 0) return state.SkipWithError("connect failed");
    char message[kMessage] = "ping", answer[kMessage];
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!SendAll(near.Fd, message, kMessage) || !ReceiveAll(near.Fd, answer, kMessage))
            return state.SkipWithError("no answer");
        times.push_back(Microseconds(start));
    }
    ReportMedian(state, times);
}

void BM_Stream256MiB_Engine(benchmark::State &state) {
    FarEnd far("engine", "sink");
    EngineEnd near(far.Port);
    if (near.Handle == -1) return state.SkipWithError("connect failed");
    std::vector<char> piece(kStreamPiece, 'e');
    for (auto _ : state) {
        for (size_t sent = 0; sent < kStreamTotal;) {
            // A few blocks queued ahead keep the socket busy between frames.
            if (GetNetWorkSendDataLength(near.Handle) < (int)(4 * kStreamPiece)) {
                if (NetWorkSend(near.Handle, piece.data(), (int)kStreamPiece) != 0)
                    return state.SkipWithError("send failed");
                sent += kStreamPiece;
                continue;
            }
            Frame(true);
        }
        char ack;
        if (!near.WaitFor(1)) return state.SkipWithError("no answer");
        NetWorkRecv(near.Handle, &ack, 1);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kStreamTotal);
}

void BM_Stream256MiB_PlainSockets(benchmark::State &state) {
    FarEnd far("plain", "sink");
    PlainEnd near(far.Port);
    if (near.Fd < 0) return state.SkipWithError("connect failed");
    std::vector<char> piece(kStreamPiece, 'p');
    for (auto _ : state) {
        for (size_t sent = 0; sent < kStreamTotal; sent += kStreamPiece)
            if (!SendAll(near.Fd, piece.data(), kStreamPiece)) return state.SkipWithError("send failed");
        char ack;
        if (!ReceiveAll(near.Fd, &ack, 1)) return state.SkipWithError("no answer");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kStreamTotal);
}

void BM_Echo16MiB_Engine(benchmark::State &state) {
    FarEnd far("engine", "echo");
    EngineEnd near(far.Port);
    if (near.Handle == -1) return state.SkipWithError("connect failed");
    std::vector<char> block(kEchoBlock, 'e'), back(kEchoBlock);
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        if (NetWorkSend(near.Handle, block.data(), (int)kEchoBlock) != 0 || !near.WaitFor((int)kEchoBlock))
            return state.SkipWithError("no echo");
        NetWorkRecv(near.Handle, back.data(), (int)kEchoBlock);
        times.push_back(Microseconds(start) / 1000);
    }
    ReportFirstAndRest(state, times);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kEchoBlock);
}

void BM_Echo16MiB_PlainSockets(benchmark::State &state) {
    FarEnd far("plain", "echo");
    PlainEnd near(far.Port);
    if (near.Fd < 0) return state.SkipWithError("connect failed");
    std::vector<char> block(kEchoBlock, 'p'), back(kEchoBlock);
    std::vector<double> times;
    for (auto _ : state) {
        auto start = Clock::now();
        // The echo comes back while the block still goes out.
        std::thread writer([&] { SendAll(near.Fd, block.data(), kEchoBlock); });
        bool whole = ReceiveAll(near.Fd, back.data(), kEchoBlock);
        writer.join();
        if (!whole) return state.SkipWithError("no echo");
        times.push_back(Microseconds(start) / 1000);
    }
    ReportFirstAndRest(state, times);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kEchoBlock);
}

} // namespace

BENCHMARK(BM_RoundTrip32_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_RoundTrip32_PlainSockets)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_Stream256MiB_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Stream256MiB_PlainSockets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Echo16MiB_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Echo16MiB_PlainSockets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--serve") == 0) {
        bool echo = std::strcmp(argv[3], "echo") == 0;
        if (std::strcmp(argv[2], "engine") == 0) ServeEngine(echo);
        ServePlain(echo);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
