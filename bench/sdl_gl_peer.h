// The SDL2 peer of the drawing benchmarks: a window with SDL's OpenGL renderer
// and no v-sync, so that both sides of a comparison draw through one driver.
//
// The peer draws in a process of its own, as an SDL program would: once the
// engine's platform has chosen the driver's rasterizer threads for its own
// process (LP_NUM_THREADS), a peer in the same process would run with that
// choice instead of the driver's own, and the comparison would not be the one
// a user makes. The benchmark process runs the peer's benchmark alone in a
// child of the same program, with the environment the user started the
// benchmark with, and reports the child's time per frame as its own.
#pragma once

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

struct SDL_GL_PEER {
    SDL_Window *Window = nullptr;
    SDL_Renderer *Renderer = nullptr;
};

// The driver-thread setting as the user started the program, read before
// main, before anything in the engine can set it.
struct SDL_GL_PEER_START_ENV {
    bool UserSetThreads = false;
    std::string UserThreads;
    bool IsChild = false;
};

inline SDL_GL_PEER_START_ENV SdlGlPeer_ReadStartEnv() {
    SDL_GL_PEER_START_ENV env;
    if (const char *threads = std::getenv("LP_NUM_THREADS")) {
        env.UserSetThreads = true;
        env.UserThreads = threads;
    }
    env.IsChild = std::getenv("DERAV_BENCH_PEER_CHILD") != nullptr;
    return env;
}

inline const SDL_GL_PEER_START_ENV kSdlGlPeerStartEnv = SdlGlPeer_ReadStartEnv();

// Registration: the child times its frames itself; the benchmark process sets
// each iteration's time from the child's figure.
inline void SdlGlPeer_Timing(benchmark::internal::Benchmark *b) {
    if (kSdlGlPeerStartEnv.IsChild)
        b->UseRealTime()->MeasureProcessCPUTime();
    else
        b->UseManualTime();
}

inline void SdlGlPeer_Close(SDL_GL_PEER *peer) {
    if (peer->Renderer) SDL_DestroyRenderer(peer->Renderer);
    if (peer->Window) SDL_DestroyWindow(peer->Window);
    *peer = SDL_GL_PEER();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// False, with the benchmark skipped, when SDL's OpenGL renderer is not there.
inline bool SdlGlPeer_Open(benchmark::State &state, const char *title, int width, int height,
                           SDL_GL_PEER *peer) {
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    peer->Window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL);
    peer->Renderer = peer->Window ? SDL_CreateRenderer(peer->Window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_RendererInfo info = {};
    if (peer->Renderer && SDL_GetRendererInfo(peer->Renderer, &info) == 0 &&
        std::string(info.name) == "opengl")
        return true;
    state.SkipWithError("SDL's OpenGL renderer is not available");
    SdlGlPeer_Close(peer);
    return false;
}

// The peer's timed frames: one drawn before the clock starts, then one an
// iteration, the last followed by a pixel read back, which waits for every
// frame queued before it; the number of frames timed.
template <class FRAME>
int64_t SdlGlPeer_TimeFrames(benchmark::State &state, SDL_Renderer *renderer, FRAME frame) {
    frame();
    int64_t frames = 0;
    uint8_t pixel[4];
    const SDL_Rect one = {0, 0, 1, 1};
    for (auto _ : state) {
        frame();
        if (++frames == (int64_t)state.max_iterations)
            SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ABGR8888, pixel, 4);
    }
    return frames;
}

// The first number after "key": in the child's JSON report.
inline bool SdlGlPeer_JsonNumber(const std::string &json, const char *key, double *value) {
    const std::string quoted = std::string("\"") + key + "\":";
    size_t at = json.find(quoted);
    if (at == std::string::npos) return false;
    char *end = nullptr;
    *value = std::strtod(json.c_str() + at + quoted.size(), &end);
    return end != json.c_str() + at + quoted.size();
}

inline double SdlGlPeer_UnitSeconds(const std::string &json) {
    if (json.find("\"time_unit\": \"ns\"") != std::string::npos) return 1e-9;
    if (json.find("\"time_unit\": \"us\"") != std::string::npos) return 1e-6;
    if (json.find("\"time_unit\": \"s\"") != std::string::npos) return 1.0;
    return 1e-3;
}

// In the benchmark process: runs the benchmark `name` (registered with
// SdlGlPeer_Timing) in a child process and reports its time per frame, its
// processor time per frame and its frames per second; returns true, and the
// caller is done. In the child: returns false, and the caller draws.
inline bool SdlGlPeer_RunInOwnProcess(benchmark::State &state, const char *name) {
    if (kSdlGlPeerStartEnv.IsChild) return false;
    char reportPath[] = "/tmp/derav-bench-peer-XXXXXX";
    int fd = mkstemp(reportPath);
    if (fd < 0) {
        state.SkipWithError("cannot make the peer's report file");
        return true;
    }
    close(fd);
    const std::string filter = std::string("--benchmark_filter=^") + name + "(/|$)";
    const std::string out = std::string("--benchmark_out=") + reportPath;
    std::vector<std::string> args = {"/proc/self/exe", filter, out, "--benchmark_out_format=json"};
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0 &&
            std::strncmp(*e, "DERAV_BENCH_PEER_CHILD=", 23) != 0)
            env.push_back(*e);
    env.push_back("DERAV_BENCH_PEER_CHILD=1");
    if (kSdlGlPeerStartEnv.UserSetThreads) env.push_back("LP_NUM_THREADS=" + kSdlGlPeerStartEnv.UserThreads);
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The child's own console report would interleave with this one's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::remove(reportPath);
        state.SkipWithError("the peer's process failed");
        return true;
    }
    std::stringstream json;
    json << std::ifstream(reportPath).rdbuf();
    std::remove(reportPath);
    const std::string report = json.str();
    double iterations = 0, realTime = 0, cpuTime = 0;
    if (report.find("\"error_occurred\": true") != std::string::npos ||
        !SdlGlPeer_JsonNumber(report, "iterations", &iterations) ||
        !SdlGlPeer_JsonNumber(report, "real_time", &realTime) ||
        !SdlGlPeer_JsonNumber(report, "cpu_time", &cpuTime) || realTime <= 0) {
        state.SkipWithError("the peer's process reported no frames");
        return true;
    }
    const double unit = SdlGlPeer_UnitSeconds(report);
    const double frameSeconds = realTime * unit;
    for (auto _ : state)
        state.SetIterationTime(frameSeconds);
    state.counters["fps"] = 1.0 / frameSeconds;
    state.counters["cpu_ms_per_frame"] = cpuTime * unit * 1e3;
    state.counters["peer_frames"] = iterations;
    return true;
}
