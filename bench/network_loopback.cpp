// TCP throughput over the loopback address: the engine's block-framed send
// and receive with notification by window messages (sender and receiver in
// one thread, as a program that talks to itself each frame), beside a plain
// pair of blocking POSIX sockets with a writer thread, both moving 8 MiB in
// 64 KiB pieces.
#include "core/log.h"
#include "derav/network.h"
#include "network/network.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Each iteration moves 8 MiB in 64 KiB pieces, so 128 sends per iteration.
constexpr size_t kTotal = 8 << 20;
constexpr size_t kPiece = 64 << 10;

void BM_EngineLoopback(benchmark::State &state) {
    SetLogFileOutput(0);
    const IPDATA loopback = {127, 0, 0, 1};
    // Listening on port 0 leaves the port to the engine, and GetListenNetWorkPort reads back the
    // port it took.
    if (PreparationListenNetWork(0) != 0) return state.SkipWithError("listen failed");
    int client = ConnectNetWork(loopback, GetListenNetWorkPort());
    int server = -1;
    // Both ends share this thread, so the accepted connection only shows up after messages are
    // processed. The loop gives up after 100000 frames and leaves server at -1.
    for (int i = 0; i < 100000 && server == -1; i++) {
        Network_ProcessMessages(1);
        server = GetNewAcceptNetWork();
    }
    if (client == -1 || server == -1) return state.SkipWithError("connect failed");
    std::vector<char> out(kPiece, 'e'), in(kPiece);
    for (auto _ : state) {
        size_t sent = 0, received = 0;
        while (received < kTotal) {
            // At most four pieces (256 KiB) are kept queued on the client. More are sent only when
            // the queue drops below that, and none once all 128 are out.
            if (sent < kTotal && GetNetWorkSendDataLength(client) < (int)(4 * kPiece)) {
                if (NetWorkSend(client, out.data(), (int)kPiece) != 0)
                    return state.SkipWithError("send failed");
                sent += kPiece;
            }
            // Both ends run in one thread, so only this call moves queued data onto the socket and
            // brings arriving data to the server. Without it the loop would spin with nothing
            // received.
            Network_ProcessMessages(1);
            // A receive can return 0 when nothing has arrived yet. The loop then goes round again,
            // and only a negative value ends it.
            int n = NetWorkRecv(server, in.data(), (int)in.size());
            if (n < 0) return state.SkipWithError("receive failed");
            received += (size_t)n;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
    Network_Terminate();
}

void BM_PosixBlockingPair(benchmark::State &state) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 on the loopback address lets the system pick a port. getsockname then
    // writes that port back into a, which connect reuses.
    bind(listener, (sockaddr *)&a, sizeof a);
    listen(listener, 1);
    socklen_t length = sizeof a;
    getsockname(listener, (sockaddr *)&a, &length);
    int writer = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(writer, (sockaddr *)&a, sizeof a) != 0) return state.SkipWithError("connect failed");
    // The connect already finished against the listen backlog, so this accept returns at once even
    // in the same thread.
    int reader = accept(listener, nullptr, nullptr);
    std::vector<char> out(kPiece, 'p'), in(kPiece);
    for (auto _ : state) {
        // A blocking send of 8 MiB would stall once the socket buffers fill, with nothing reading
        // in this thread. So the writer runs on its own thread while this one receives.
        std::thread send_thread([&] {
            for (size_t sent = 0; sent < kTotal;) {
                // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
                ssize_t n = send(writer, out.data(), kPiece, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += (size_t)n;
            }
        });
        for (size_t received = 0; received < kTotal;) {
            ssize_t n = recv(reader, in.data(), in.size(), 0);
            // On error or close the loop ends early, but the join below still runs.
            if (n <= 0) break;
            received += (size_t)n;
        }
        send_thread.join();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
    close(reader);
    close(writer);
    close(listener);
}

} // namespace

BENCHMARK(BM_EngineLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PosixBlockingPair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
