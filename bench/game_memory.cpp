// ひかりのパズル's resident memory, as a player's machine holds it: the game's
// binary is started on an X server of the benchmark's own (Xvfb), on each
// drawing path, and its memory is read from outside (/proc/PID/smaps_rollup)
// once it has settled on its title (RSS steady for three seconds, its window
// shown), and again twenty seconds later, with its music playing all along:
// what it holds should stay flat. The counters are RSS and PSS in MB at both
// moments; an iteration's time is from the exec to the settled reading.
//
// Beside it, the peer: the plain SDL2 program of the start-up benchmark
// (bench/peer/startup_peer.cpp) that opens the same window with SDL's OpenGL
// renderer and keeps presenting one picture: the floor that SDL, the X
// server and the GL driver (llvmpipe, LLVM) hold here, in a process of its own.
//
// PSS divides shared pages among the processes that map them, so it drops
// while other programs with the same libraries (other GL programs) run; RSS
// does not. HIKARI_BINARY names another build of the game to measure in place
// of this tree's (a build from before a change, for its figures beside these).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench_x_server.h"

namespace {

using Clock = std::chrono::steady_clock;

const char *const kPathNames[] = {"Direct3D 11", "Direct3D 9", "software"};

std::string MakeDir() {
    char pattern[] = "/tmp/derav-memory-XXXXXX";
    return mkdtemp(pattern) ? std::string(pattern) : std::string();
}

void RemoveDir(const std::string &dir) {
    if (dir.rfind("/tmp/derav-memory-", 0) == 0) std::system(("rm -rf '" + dir + "'").c_str());
}

struct MEMORY_READING {
    double RssMB = -1, PssMB = -1;
};

MEMORY_READING ReadMemory(pid_t pid) {
    MEMORY_READING r;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string name, unit;
    long kb;
    while (in >> name) {
        if (name == "Rss:" && in >> kb >> unit)
            r.RssMB = kb / 1024.0;
        else if (name == "Pss:" && in >> kb >> unit)
            r.PssMB = kb / 1024.0;
        else
            in.ignore(1 << 20, '\n');
    }
    return r;
}

struct RUN_RESULT {
    double SettledSeconds = -1;
    MEMORY_READING Settled, Later;
    std::string Error;
};

// Starts the program, waits for its window and for its RSS to hold within
// 1 MB for three seconds (60 s at most), reads its memory, waits `later`
// seconds more and reads it again, then ends it.
RUN_RESULT Measure(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                   const std::string &dir, double later) {
    RUN_RESULT result;
    X_SERVER &server = BenchXServer();
    const Clock::time_point start = Clock::now();
    const pid_t pid = XServer_StartProgram(server, argv, dir, environment);
    if (pid <= 0) {
        result.Error = "the program did not start";
        return result;
    }
    int status = 0;
    if (XServer_FindWindow(server, "--onlyvisible --pid " + std::to_string(pid), 60).empty())
        result.Error = "no window within 60 s";
    std::deque<double> recent; // RSS every 100 ms, the last three seconds
    while (result.Error.empty()) {
        if (XServer_WaitProgram(pid, 0, &status)) {
            result.Error = "the program ended";
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds > 60) {
            result.Error = "no steady memory within 60 s";
            break;
        }
        recent.push_back(ReadMemory(pid).RssMB);
        if (recent.size() > 30) recent.pop_front();
        if (recent.size() == 30 && *std::max_element(recent.begin(), recent.end()) -
                                           *std::min_element(recent.begin(), recent.end()) <
                                       1.0) {
            result.SettledSeconds = seconds;
            result.Settled = ReadMemory(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (result.Error.empty()) {
        if (XServer_WaitProgram(pid, later, &status))
            result.Error = "the program ended";
        else
            result.Later = ReadMemory(pid);
    }
    if (!XServer_WaitProgram(pid, 0, &status)) {
        kill(pid, SIGTERM);
        if (!XServer_WaitProgram(pid, 10, &status)) {
            kill(pid, SIGKILL);
            XServer_WaitProgram(pid, 10, &status);
        }
    }
    if (!result.Error.empty()) {
        std::ifstream err(dir + "/stderr.txt");
        std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        result.Error += ": " + text.substr(0, 400);
    }
    return result;
}

void RunMeasures(benchmark::State &state, const std::function<RUN_RESULT(const std::string &dir)> &once) {
    if (BenchXServer().Pid <= 0) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    double rss = 0, pss = 0, rssLater = 0, pssLater = 0;
    int runs = 0;
    for (auto _ : state) {
        const std::string dir = MakeDir();
        const RUN_RESULT r = once(dir);
        RemoveDir(dir);
        if (!r.Error.empty()) {
            state.SkipWithError(r.Error.c_str());
            break;
        }
        state.SetIterationTime(r.SettledSeconds);
        rss += r.Settled.RssMB;
        pss += r.Settled.PssMB;
        rssLater += r.Later.RssMB;
        pssLater += r.Later.PssMB;
        ++runs;
    }
    if (runs == 0) return;
    state.counters["rss_MB"] = rss / runs;
    state.counters["pss_MB"] = pss / runs;
    state.counters["rss_20s_later_MB"] = rssLater / runs;
    state.counters["pss_20s_later_MB"] = pssLater / runs;
}

constexpr double kLater = 20;

// range(0): drawing path (0 Direct3D 11, 1 Direct3D 9, 2 software).
void BM_GameResidentMemory(benchmark::State &state) {
    const int path = static_cast<int>(state.range(0));
    state.SetLabel(kPathNames[path]);
    RunMeasures(state, [path](const std::string &dir) {
        if (symlink(HIKARI_DATA_BIN, (dir + "/Data.bin").c_str()) != 0) {
            RUN_RESULT failed;
            failed.Error = "no Data.bin";
            return failed;
        }
        // The game as a player starts it, with sound going to SDL's dummy
        // driver (which pulls the mix as a device would) and a fixed board.
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir, "SDL_AUDIODRIVER=dummy",
                                        "HIKARI_TEST_SEED=1"};
        if (path >= 1) env.push_back("DERAV_PLATFORM_NO_D3D11=1");
        if (path >= 2) env.push_back("DERAV_PLATFORM_NO_D3D9=1");
        const char *binary = std::getenv("HIKARI_BINARY");
        return Measure({binary && *binary ? binary : HIKARI_PATH}, env, dir, kLater);
    });
}
BENCHMARK(BM_GameResidentMemory)->DenseRange(0, 2)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PeerResidentMemory(benchmark::State &state) {
    state.SetLabel("SDL2 OpenGL");
    RunMeasures(state, [](const std::string &dir) {
        return Measure({STARTUP_PEER_PATH, "opengl"}, {"XDG_RUNTIME_DIR=" + dir, "SDL_AUDIODRIVER=dummy"},
                       dir, kLater);
    });
}
BENCHMARK(BM_PeerResidentMemory)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
