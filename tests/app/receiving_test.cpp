// The receiving side of the network transmit: the application, on a sensor whose clock the
// test steps, sends its requests to a Resource server in this process, and the decoding
// example that docs/receiving.md points to (docs/decode_request.py) reads each one as a
// service would. Its depth must come back within the page's bounds of the scene's true
// depth, and its flow bytes must be the program's level-0 flow packed as the page says.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GLTestEnvironment.h"
#include "SensorRig.h"
#include "TransmitTestServer.h"
#include "ofApp.h"

namespace {

using tamblor::test::SensorRig;
using tamblor::test::TempDataFolder;

constexpr int W = 512, H = 424;
// The page's bounds: the loss of the depth's low byte, and the high byte's one step where
// a block holds three or more high bytes (an outline over a far background).
constexpr int LOW_BYTE_LOSS = 25;
constexpr int HIGH_BYTE_STEP = 256;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Decoded {
    std::string listing;          // what the example printed: the fields that came
    std::vector<uint16_t> depth;  // millimetres
    std::string flow;             // two bytes a pixel
};

// Runs the example on a request saved in the folder, as a receiving developer would.
Decoded decode(const std::string& folder, const std::string& request) {
    std::ofstream(folder + "request.bin", std::ios::binary).write(request.data(), std::streamsize(request.size()));
    const std::string command = std::string("'") + PYTHON3 + "' '" + DECODE_REQUEST_EXAMPLE + "' '" + folder +
                                "request.bin' '" + folder + "decoded.bin' > '" + folder + "listing.txt' 2>&1";
    const int status = std::system(command.c_str());
    Decoded d;
    d.listing = readFile(folder + "listing.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << d.listing;
    const std::string out = readFile(folder + "decoded.bin");
    if (out.size() != size_t(W) * H * 4) {
        ADD_FAILURE() << "the example wrote " << out.size() << " bytes";
        return d;
    }
    d.depth.resize(size_t(W) * H);
    std::memcpy(d.depth.data(), out.data(), d.depth.size() * 2);   // little-endian, as this machine
    d.flow = out.substr(d.depth.size() * 2);
    return d;
}

// Whether the 4 x 4 block of pixel i holds three or more different high bytes of depth
// (no depth counting as 0): only there can the high byte come back a step off.
bool inOutlineBlock(const std::vector<uint16_t>& depth, size_t i) {
    const int x0 = int(i % W) / 4 * 4, y0 = int(i / W) / 4 * 4;
    std::set<int> highs;
    for (int y = y0; y < y0 + 4; ++y)
        for (int x = x0; x < x0 + 4; ++x) highs.insert(depth[size_t(y) * W + x] >> 8);
    return highs.size() >= 3;
}

// What the checks met over all pairs, printed at the end: the figures the page quotes.
struct Figures {
    size_t depthPixels = 0, within8 = 0, within12 = 0, steps = 0, mostSteps = 0;
    int worstLoss = 0;
    size_t flowBytes = 0, flowExact = 0;   // bytes other than 128 (packed or decoded)
    int worstFlow = 0;

    void print() const {
        const auto share = [&](size_t n) { return 100.0 * double(n) / double(depthPixels); };
        std::printf("depth: %zu pixels with depth; within 8 mm %.2f%%, within 12 mm %.2f%%, within %d mm all but "
                    "%zu (%.3f%%, at most %zu a frame) a high byte off; flow: of %zu bytes not 128, %.2f%% exact, "
                    "all within %d\n",
                    depthPixels, share(within8), share(within12), worstLoss, steps, share(steps), mostSteps,
                    flowBytes, 100.0 * double(flowExact) / double(flowBytes), worstFlow);
    }
};

// "No depth" survives both ways; a depth is within the low byte's loss of the truth, or,
// in an outline block only, a high byte step off as well.
void expectDepthWithinBounds(const std::vector<uint16_t>& truth, const std::vector<uint16_t>& depth, Figures& f) {
    size_t wrong = 0, steps = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        const int error = std::abs(int(depth[i]) - int(truth[i]));
        bool within = (truth[i] == 0) == (depth[i] == 0);
        if (within && truth[i] != 0) {
            ++f.depthPixels;
            f.within8 += error <= 8;
            f.within12 += error <= 12;
            if (error <= LOW_BYTE_LOSS) f.worstLoss = std::max(f.worstLoss, error);
            else if (inOutlineBlock(truth, i) && std::abs(error - HIGH_BYTE_STEP) <= LOW_BYTE_LOSS) ++steps;
            else within = false;
        }
        if (!within && ++wrong <= 5)
            ADD_FAILURE() << "pixel " << i % W << ", " << i / W << ": " << depth[i] << " mm for " << truth[i];
    }
    EXPECT_EQ(wrong, 0u) << "pixels outside the bounds";
    f.steps += steps;
    f.mostSteps = std::max(f.mostSteps, steps);
}

// The byte is the level-0 flow in pixels plus 128, clamped and truncated, give or take
// BC5's loss of one, which few bytes suffer (bytes rounded instead would be one off for
// about half of those that move).
void expectFlowBytesPacked(const std::vector<float>& flow, const std::string& bytes, Figures& f) {
    ASSERT_EQ(flow.size(), bytes.size());
    size_t moving = 0, exact = 0, off = 0;
    for (size_t i = 0; i < flow.size(); ++i) {
        const int packed = int(std::min(std::max(flow[i] + 128.0f, 0.0f), 255.0f));
        const int got = int(uint8_t(bytes[i]));
        if (packed == 128 && got == 128) continue;
        ++moving;
        exact += got == packed;
        off += std::abs(got - packed) > 1;
        f.worstFlow = std::max(f.worstFlow, std::abs(got - packed));
    }
    EXPECT_GT(moving, 2000u) << "the pair shows the scene's motion";
    EXPECT_EQ(off, 0u) << "flow bytes more than one from the packed flow";
    EXPECT_GE(exact, moving * 9 / 10) << "flow bytes equal to the packed flow";
    f.flowBytes += moving;
    f.flowExact += exact;
}

class Receiving : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL_CONTEXT();
        app = std::make_unique<ofApp>();
        app->setup();
        ASSERT_TRUE(server.started());
        app->port = std::to_string(server.port());
    }
    void TearDown() override {
        if (app) {
            EXPECT_NO_GL_ERROR();
        }
        app.reset();
    }
    KinectOpticalFlow& pipeline() { return *app->devices[0].pipeline; }

    // The request of the frame the application holds, frozen so that every update hands
    // the same one over until the server has it.
    std::string request() {
        app->freeze = true;
        app->useGrpc = true;
        const size_t before = server.calls();
        const bool sent = transmittest::eventually([&] {
            app->update();
            return server.calls() > before;
        });
        app->useGrpc = false;
        app->update();   // stops the client: nothing more is in flight
        app->freeze = false;
        EXPECT_TRUE(sent) << "no call reached the server";
        return sent ? server.requests().back() : std::string();
    }

    TempDataFolder data;
    SensorRig rig;
    transmittest::ResourceServer server;
    std::unique_ptr<ofApp> app;
};

}  // namespace

TEST_F(Receiving, TheDecodingExampleGivesBackTheDepthAndTheFlowOfTheProgramsRequests) {
    Figures figures;
    for (double t0 : tamblor::test::sceneMoments({1.0, 4.5, 6.75})) {
        SCOPED_TRACE("pair at " + std::to_string(t0) + " s");
        const double t = rig.pairAt(pipeline(), t0, 1, [&] { app->update(); });
        ASSERT_FALSE(std::isnan(t));
        const ofFloatPixels& flow = pipeline().flowPixels;
        const std::vector<float> levelZeroFlow(flow.getData(), flow.getData() + flow.size());
        const std::string request = this->request();
        ASSERT_FALSE(request.empty());
        const Decoded d = decode(data.path(), request);
        ASSERT_EQ(d.depth.size(), size_t(W) * H);

        // The fields at the defaults: those at zero or empty are not sent.
        EXPECT_EQ(d.listing,
                  "1 name: KinectV2\n"
                  "2 depthHighData: 217088 bytes\n"
                  "4 velocityData: 217088 bytes\n"
                  "11 clipSizeX: 8\n"
                  "12 clipSizeY: 5\n"
                  "13 clipSizeZ: 8\n");
        // The depth is the later frame's.
        expectDepthWithinBounds(rig.sensor().scene().frameAt(t).depth, d.depth, figures);
        expectFlowBytesPacked(levelZeroFlow, d.flow, figures);
    }
    figures.print();
}
