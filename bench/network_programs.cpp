// Two programs talking over the loopback address, each end a process of its
// own started from here: bench_network_peer, written on the engine's public
// header alone (its loop is ProcessWindowMessages and the network calls, with
// no sleeps), beside a plain pair of blocking C sockets between two
// processes, in the same run. Measured by the connecting end and read from
// what it prints: the median round trip of a 32-byte message, 256 MiB one
// way in 64 KiB blocks (answered by one byte), and one 16 MiB block echoed.
//
// The plain ends are this program started again with "--plain serve MODE"
// or "--plain rtt|stream|echo PORT [COUNT]", as the engine's peer takes them.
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
constexpr int kWarmUp = 200;
constexpr int kRoundTrips = 3000;
constexpr int kEchoes = 5;

using Clock = std::chrono::steady_clock;

// ---- The plain ends ---------------------------------------------------------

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

int PlainServe(bool echo) {
    std::vector<char> buffer(1 << 20);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress(0);
    socklen_t length = sizeof a;
    if (bind(listener, (sockaddr *)&a, sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (sockaddr *)&a, &length) != 0)
        return 2;
    std::printf("%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    int fd = accept(listener, nullptr, nullptr);
    size_t counted = 0;
    for (;;) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) return 0;
        if (echo) {
            if (!SendAll(fd, buffer.data(), (size_t)n)) return 0;
            continue;
        }
        for (counted += (size_t)n; counted >= kStreamTotal; counted -= kStreamTotal)
            if (!SendAll(fd, "k", 1)) return 0;
    }
}

double Since(Clock::time_point from, double unit) {
    return std::chrono::duration<double>(Clock::now() - from).count() / unit;
}

int PlainClient(const char *what, int port, int count) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress(port);
    if (connect(fd, (sockaddr *)&a, sizeof a) != 0) return 1;
    if (!std::strcmp(what, "rtt")) {
        char message[kMessage] = "ping", answer[kMessage];
        std::vector<double> times;
        for (int i = 0; i < kWarmUp + count; i++) {
            auto start = Clock::now();
            if (!SendAll(fd, message, kMessage) || !ReceiveAll(fd, answer, kMessage)) return 1;
            if (i >= kWarmUp) times.push_back(Since(start, 1e-6));
        }
        for (double t : times)
            std::printf("%.3f\n", t);
    } else if (!std::strcmp(what, "stream")) {
        std::vector<char> piece(kStreamPiece, 'p');
        auto start = Clock::now();
        for (size_t sent = 0; sent < kStreamTotal; sent += kStreamPiece)
            if (!SendAll(fd, piece.data(), kStreamPiece)) return 1;
        char ack;
        if (!ReceiveAll(fd, &ack, 1)) return 1;
        std::printf("%.3f\n", Since(start, 1e-3));
    } else {
        std::vector<char> block(kEchoBlock, 'p'), back(kEchoBlock);
        for (int i = 0; i < count; i++) {
            auto start = Clock::now();
            // The echo comes back while the block still goes out.
            std::thread writer([&] { SendAll(fd, block.data(), kEchoBlock); });
            bool whole = ReceiveAll(fd, back.data(), kEchoBlock);
            writer.join();
            if (!whole) return 1;
            std::printf("%.3f\n", Since(start, 1e-3));
        }
    }
    close(fd);
    return 0;
}

// ---- Starting the ends ---------------------------------------------------------

// A program started with its output read through a pipe.
struct Child {
    pid_t Pid = -1;
    FILE *Out = nullptr;
    explicit Child(const std::vector<std::string> &args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        Pid = fork();
        if (Pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char *> argv;
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        Out = fdopen(fds[0], "r");
    }
    // The lines it prints until it ends.
    std::vector<double> Values() {
        std::vector<double> values;
        char line[64];
        while (Out && std::fgets(line, sizeof line, Out))
            values.push_back(std::atof(line));
        return values;
    }
    // True when it ended with 0.
    bool Wait() {
        if (Out) std::fclose(Out);
        Out = nullptr;
        int status = 0;
        if (Pid <= 0 || waitpid(Pid, &status, 0) != Pid) return false;
        Pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~Child() {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
        if (Out) std::fclose(Out);
    }
};

std::string g_self;

std::vector<std::string> Command(bool engine, std::vector<std::string> args) {
    args.insert(args.begin(), engine ? std::string(DERAV_NETWORK_PEER) : g_self);
    if (!engine) args.insert(args.begin() + 1, "--plain");
    return args;
}

// Runs one exchange: a server, then the client against it; what the client
// printed, empty on failure.
std::vector<double> Run(benchmark::State &state, bool engine, const char *serveMode, const char *what,
                        int count) {
    Child server(Command(engine, {"serve", serveMode}));
    char line[32] = {};
    if (!server.Out || !std::fgets(line, sizeof line, server.Out)) {
        state.SkipWithError("the server did not start");
        return {};
    }
    Child client(
        Command(engine, {what, line[0] ? std::to_string(std::atoi(line)) : "0", std::to_string(count)}));
    std::vector<double> values = client.Values();
    bool clientDone = client.Wait();
    // A server whose client failed may wait for it for ever.
    if (!clientDone) kill(server.Pid, SIGTERM);
    bool serverDone = server.Wait();
    if (!clientDone || !serverDone || values.empty()) {
        state.SkipWithError("the exchange failed");
        return {};
    }
    return values;
}

void RoundTrip32(benchmark::State &state, bool engine) {
    for (auto _ : state) {
        std::vector<double> times = Run(state, engine, "echo", "rtt", kRoundTrips);
        if (times.empty()) return;
        double total = 0;
        for (double t : times)
            total += t;
        state.SetIterationTime(total / 1e6);
        std::sort(times.begin(), times.end());
        state.counters["median_us"] = times[times.size() / 2];
        state.counters["p90_us"] = times[times.size() * 9 / 10];
        state.counters["p99_us"] = times[times.size() * 99 / 100];
        state.counters["max_us"] = times.back();
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void Stream256MiB(benchmark::State &state, bool engine) {
    for (auto _ : state) {
        std::vector<double> ms = Run(state, engine, "sink", "stream", 1);
        if (ms.empty()) return;
        state.SetIterationTime(ms[0] / 1e3);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kStreamTotal);
}

// The first echo apart from the others: it also pays for memory touched the
// first time (buffers that grow to the block's size).
void Echo16MiB(benchmark::State &state, bool engine) {
    for (auto _ : state) {
        std::vector<double> ms = Run(state, engine, "echo", "echo", kEchoes);
        if (ms.empty()) return;
        double total = 0;
        for (double t : ms)
            total += t;
        state.SetIterationTime(total / 1e3);
        state.counters["first_ms"] = ms[0];
        std::vector<double> rest(ms.begin() + 1, ms.end());
        std::sort(rest.begin(), rest.end());
        if (!rest.empty()) state.counters["rest_median_ms"] = rest[rest.size() / 2];
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kEchoes * (int64_t)kEchoBlock);
}

} // namespace

BENCHMARK_CAPTURE(RoundTrip32, Engine, true)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(RoundTrip32, PlainSockets, false)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(Stream256MiB, Engine, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(Stream256MiB, PlainSockets, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(Echo16MiB, Engine, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(Echo16MiB, PlainSockets, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

int main(int argc, char **argv) {
    if (argc >= 4 && !std::strcmp(argv[1], "--plain")) {
        if (!std::strcmp(argv[2], "serve")) return PlainServe(!std::strcmp(argv[3], "echo"));
        return PlainClient(argv[2], std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 1);
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    g_self.assign(self, (size_t)n);
    // The engine's ends run without a display or a sound device.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
