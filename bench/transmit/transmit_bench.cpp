// Cost of the transmit client on the frame loop, how many frames it delivers, and how
// soon the first frame reaches a service. send() must cost the same whether the service
// is there or not (two copies of 217,088 bytes and two short locks); delivery is measured
// to a Resource server on loopback; the first request to a service in a process of its
// own, which leaves the client's connection to the client.
#include <benchmark/benchmark.h>

#include "TransmitServiceProcess.h"
#include "TransmitTestServer.h"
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

// A Resource server on loopback that keeps no requests, a client whose channel to it is
// connected, and the frame they exchange.
struct Loopback {
    ResourceServer server;
    Client client{server.address()};
    Frame f;
    bool connected = false;
    Loopback() {
        server.keepRequests(false);
        connected = server.started() && connect(client, server, f);
    }
};

void BM_SendServiceReachable(benchmark::State& state) {
    Loopback loopback;
    if (!loopback.connected) {
        state.SkipWithError("no loopback server");
        return;
    }
    auto& [server, client, f, connected] = loopback;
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
    Loopback loopback;
    if (!loopback.connected) {
        state.SkipWithError("no loopback server");
        return;
    }
    auto& [server, client, f, connected] = loopback;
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
    Loopback loopback;
    if (!loopback.connected) {
        state.SkipWithError("no loopback server");
        return;
    }
    auto& [server, client, f, connected] = loopback;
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

// Seconds from the client's creation to the first request, frames handed over at 30/s.
void BM_FirstRequestAfterClientCreation(benchmark::State& state) {
    ServiceProcess service;
    if (!service.started()) {
        state.SkipWithError("no service process");
        return;
    }
    Frame f;
    for (auto _ : state) {
        const auto made = std::chrono::steady_clock::now();
        Client client(service.address());
        const double seconds = secondsToFirstCall(service, [&] { f.sendTo(client); }, made);
        client.stop();
        if (seconds < 0) {
            state.SkipWithError("no request");
            break;
        }
        state.SetIterationTime(seconds);
        service.waitForCall(std::chrono::milliseconds(100));  // a call still on its way
    }
}

// Seconds from a service's restart to the next request, after an outage of 330 ms; the
// rest is gRPC's reconnection back-off (about 1 s after the first failed attempt).
void BM_FirstRequestAfterServiceRestart(benchmark::State& state) {
    auto service = std::make_unique<ServiceProcess>();
    if (!service->started()) {
        state.SkipWithError("no service process");
        return;
    }
    const int port = service->port();
    Frame f;
    Client client(service->address());
    const auto handOver = [&] { f.sendTo(client); };
    if (secondsToFirstCall(*service, handOver, std::chrono::steady_clock::now()) < 0) {
        state.SkipWithError("no request");
        return;
    }
    for (auto _ : state) {
        service->kill();
        for (int i = 0; i < 10; ++i) {
            handOver();
            std::this_thread::sleep_for(33ms);
        }
        service = std::make_unique<ServiceProcess>(port);
        const double seconds = service->started()
                                   ? secondsToFirstCall(*service, handOver, std::chrono::steady_clock::now())
                                   : -1;
        if (seconds < 0) {
            state.SkipWithError("no request after the restart");
            break;
        }
        state.SetIterationTime(seconds);
    }
    client.stop();
}

}  // namespace

BENCHMARK(BM_SendServiceReachable)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SendServiceUnreachable)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DeliveredFramesProducerFlatOut)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DeliveredFramesOneAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FirstRequestAfterClientCreation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FirstRequestAfterServiceRestart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
