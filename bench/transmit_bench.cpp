// Cost of the transmit client on the frame loop, and how many frames it delivers.
// send() must cost the same whether the service is there or not (two copies of 217,088
// bytes and two short locks); delivery is measured to a Resource server on loopback.
#include <benchmark/benchmark.h>

#include "transmit_testserver.h"
#include "transmitclient.h"

using namespace transmittest;
using Quenrath::TamblorTransmit::Client;

namespace {

struct Frame {
    std::vector<uint8_t> depth = std::vector<uint8_t>(217088, 0x5a);
    std::vector<uint8_t> flow = std::vector<uint8_t>(217088, 0x80);
    ofVec3f position{0, 1, 0}, rotation{0, 0, 0}, clipSize{8, 5, 8};
    void sendTo(Client& c) const { c.send("KinectV2", depth, flow, position, rotation, clipSize); }
};

bool connect(Client& client, const ResourceServer& server, const Frame& f) {
    return eventually([&] {
        f.sendTo(client);
        std::this_thread::sleep_for(20ms);
        return server.calls() > 0;
    });
}

void BM_SendServiceReachable(benchmark::State& state) {
    ResourceServer server;
    server.keepRequests(false);
    Client client(server.address());
    Frame f;
    if (!server.started() || !connect(client, server, f)) {
        state.SkipWithError("no loopback server");
        return;
    }
    size_t before = server.calls();
    for (auto _ : state) f.sendTo(client);
    state.counters["delivered"] = static_cast<double>(server.calls() - before);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.depth.size() + f.flow.size()));
}

void BM_SendServiceUnreachable(benchmark::State& state) {
    Client client("127.0.0.1:" + std::to_string(unusedPort()));
    Frame f;
    for (auto _ : state) f.sendTo(client);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.depth.size() + f.flow.size()));
}

// The frame loop hands frames over flat out; the worker sends the newest after each call.
void BM_DeliveredFramesProducerFlatOut(benchmark::State& state) {
    ResourceServer server;
    server.keepRequests(false);
    Client client(server.address());
    Frame f;
    if (!server.started() || !connect(client, server, f)) {
        state.SkipWithError("no loopback server");
        return;
    }
    size_t before = server.calls();
    for (auto _ : state) {
        f.position.x += 1;
        f.sendTo(client);
    }
    state.counters["delivered_fps"] =
        benchmark::Counter(static_cast<double>(server.calls() - before), benchmark::Counter::kIsRate);
}

// One frame at a time: hand it over and wait until the service has it.
void BM_DeliveredFramesOneAtATime(benchmark::State& state) {
    ResourceServer server;
    server.keepRequests(false);
    Client client(server.address());
    Frame f;
    if (!server.started() || !connect(client, server, f)) {
        state.SkipWithError("no loopback server");
        return;
    }
    size_t expected = server.calls();
    for (auto _ : state) {
        // settle: a copy of the previous frame may still be on its way
        server.waitForCalls(expected, std::chrono::seconds(1));
        expected = server.calls() + 1;
        f.sendTo(client);
        if (!server.waitForCalls(expected)) {
            state.SkipWithError("a frame was not delivered");
            break;
        }
    }
    state.counters["delivered_fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SendServiceReachable)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SendServiceUnreachable)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DeliveredFramesProducerFlatOut)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DeliveredFramesOneAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
