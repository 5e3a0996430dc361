// The hand-over between the frame loop's send() and the worker, under load: frames
// arrive whole and newest-last while both threads run flat out. Built twice, once as
// usual and once with ThreadSanitizer, which also sees the races that leave no trace in
// the bytes.
#include <gtest/gtest.h>

#include "Quenrath.TamblorTransmit.pb.h"
#include "TransmitTestServer.h"
#include "transmitclient.h"

using namespace transmittest;
using Quenrath::TamblorTransmit::Client;
using Quenrath::TamblorTransmit::DataRequest;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t PAYLOAD_SIZE = 217088;

// Under the sanitizer, on a machine busy with other work, a call has been seen to take
// 40 s. With the program's 5-s deadline such a call fails, its frame is lost or reaches
// the service after newer ones, and the order this test checks is no longer the
// client's. So its calls, and its waits for them, get time enough.
constexpr std::chrono::seconds CALL_TIME{120};

// Frame k of a sensor: every depth byte k, every flow byte k + 1, position.x = k. A frame
// whose bytes disagree with its position was torn between two hand-overs.
void sendMarked(Client& client, const std::string& name, int k, Bytes& depth, Bytes& flow) {
    std::fill(depth.begin(), depth.end(), static_cast<uint8_t>(k));
    std::fill(flow.begin(), flow.end(), static_cast<uint8_t>(k + 1));
    client.send(name, depth, flow, ofVec3f(static_cast<float>(k), 0, 0), ofVec3f(0, 0, 0),
                ofVec3f(8, 5, 8));
}

bool uniform(const std::string& s, uint8_t value) {
    return std::all_of(s.begin(), s.end(), [&](char c) { return static_cast<uint8_t>(c) == value; });
}

}  // namespace

TEST(TransmitConcurrency, FramesArriveWholeAndNewestLastWhileBothThreadsRun) {
    ResourceServer server;
    ASSERT_TRUE(server.started());
    Client client(server.address(), {CALL_TIME, Client::FAILURE_REPEAT});
    Bytes depth(PAYLOAD_SIZE), flow(PAYLOAD_SIZE);

    // Wait for the channel, then hand frames over without pause; a second sensor joins
    // half-way, while the worker is busy with the first. The frames counted start after
    // those that waited for the channel, however many those were.
    const int frames = 300;
    int k = 0;
    ASSERT_TRUE(eventually(
        [&] {
            sendMarked(client, "KinectV2", ++k, depth, flow);
            std::this_thread::sleep_for(20ms);
            return server.calls() > 0;
        },
        CALL_TIME));
    const int first = k + 1, last = k + frames;
    for (k = first; k <= last; ++k) {
        sendMarked(client, "KinectV2", k, depth, flow);
        if (k - first >= frames / 2) sendMarked(client, "Second", k, depth, flow);
    }
    k = last;

    // Reads each request once: copying all of them on every poll would hold the server
    // up longer with each call it has answered.
    std::map<std::string, int> newest;
    size_t read = 0;
    const auto newestArrived = [&] {
        for (const std::string& bytes : server.requests(read)) {
            ++read;
            DataRequest r;
            if (r.ParseFromString(bytes)) newest[r.name()] = static_cast<int>(r.positionx());
        }
        return newest["KinectV2"] == k && newest["Second"] == k;
    };
    ASSERT_TRUE(eventually(newestArrived, CALL_TIME)) << "the newest frame of each sensor must reach the service";
    client.stop();

    std::map<std::string, int> previous;
    for (const std::string& bytes : server.requests()) {
        DataRequest r;
        ASSERT_TRUE(r.ParseFromString(bytes));
        const int mark = static_cast<int>(r.positionx());
        EXPECT_TRUE(uniform(r.depthhighdata(), static_cast<uint8_t>(mark))) << r.name() << " frame " << mark;
        EXPECT_TRUE(uniform(r.velocitydata(), static_cast<uint8_t>(mark + 1))) << r.name() << " frame " << mark;
        EXPECT_EQ(r.depthhighdata().size(), PAYLOAD_SIZE);
        EXPECT_GT(mark, previous[r.name()]) << "an older frame of " << r.name() << " followed a newer one";
        previous[r.name()] = mark;
    }
    EXPECT_LT(server.calls(), static_cast<size_t>(2 * frames)) << "frames handed over during a call replace each other";
}

TEST(TransmitConcurrency, SendingToAnUnreachableServiceWhileTheWorkerDropsFrames) {
    Client client("127.0.0.1:" + std::to_string(unusedPort()));
    Bytes depth(PAYLOAD_SIZE), flow(PAYLOAD_SIZE);
    for (int k = 1; k <= 200; ++k) {
        sendMarked(client, "KinectV2", k, depth, flow);
        if (k % 20 == 0) std::this_thread::sleep_for(5ms);
    }
    client.stop();
}

TEST(TransmitConcurrency, StopCancelsAHeldCallWhileFramesKeepComing) {
    ResourceServer server;
    ASSERT_TRUE(server.started());
    server.setMode(ResourceServer::Mode::Hold);
    CoutCapture out;
    Client client(server.address());
    Bytes depth(PAYLOAD_SIZE), flow(PAYLOAD_SIZE);
    int k = 1;
    ASSERT_TRUE(eventually([&] {
        sendMarked(client, "KinectV2", k++, depth, flow);
        std::this_thread::sleep_for(20ms);
        return server.calls() > 0;
    }));
    for (int i = 0; i < 20; ++i) sendMarked(client, "KinectV2", k++, depth, flow);
    returnsOrAbort([&] { client.stop(); }, "stop during a call");
    EXPECT_TRUE(server.waitForCancelled(1));
}
