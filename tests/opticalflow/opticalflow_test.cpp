// ofxOpticalFlow on the real GL context: its parameters and life cycle, the passes it
// issues (counted with a pipeline-statistics query), the flow of known motions, and the
// GPU arithmetic against the CPU implementation and the plain form of the flow program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <sstream>

#include "CpuOpticalFlow.h"
#include "GLTestEnvironment.h"
#include "LogCapture.h"
#include "FlowComparison.h"
#include "OpticalFlowTestSupport.h"
#include "PlainShaders.h"
#include "embeddedshaders.h"
#include "ofxopticalflow.h"
#include "shaderloader.h"

using namespace tamblor::test;

namespace {

std::unique_ptr<ofxOpticalFlow> makeFlow(int maxLevel, int iterations = 5, int halfWindow = 4) {
    auto flow = std::make_unique<ofxOpticalFlow>();
    flow->maxLevel = maxLevel;
    flow->iterations = iterations;
    flow->halfWindow = halfWindow;
    flow->reloadShaders();
    return flow;
}

// Feeds a -> b and returns level 0's flow.
CpuImage flowOf(ofxOpticalFlow& flow, const CpuImage& a, const CpuImage& b) {
    ofTexture ta = greyTexture(a), tb = greyTexture(b);
    flow.update(ta);
    flow.update(tb);
    return readBack(flow.getFlowTexture());
}

// A drawable that reports a fractional size and draws a texture at that size.
class FractionalSource : public ofBaseDraws {
public:
    FractionalSource(const ofTexture& tex, float w, float h) : tex_(tex), w_(w), h_(h) {}
    void draw(float x, float y, float w, float h) const override { tex_.draw(x, y, w, h); }
    float getWidth() const override { return w_; }
    float getHeight() const override { return h_; }

private:
    const ofTexture& tex_;
    float w_, h_;
};

class OpticalFlowGL : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_GL_CONTEXT(); }
    void TearDown() override {
        if (GLEnvironment::window()) {
            EXPECT_NO_GL_ERROR();
        }
    }
};

}  // namespace

// ---- Without GPU work ---------------------------------------------------------------------

TEST(OpticalFlow, ConstructionSetsParametersAndAllocatesNothing) {
    ofxOpticalFlow flow;
    EXPECT_EQ(flow.params.getName(), "ofxOpticalFlow");
    EXPECT_EQ(flow.params.size(), 3u);
    struct Expected {
        ofParameter<int>& p;
        const char* name;
        int value, min, max;
    } expected[] = {
        {flow.maxLevel, "Max Level", 5, 1, 10},
        {flow.iterations, "Iterations", 5, 1, 20},
        {flow.halfWindow, "Half Window", 4, 2, 7},
    };
    for (size_t i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(flow.params.get(i).getName(), e.name);
        EXPECT_EQ(e.p.getName(), e.name);
        EXPECT_EQ(e.p.get(), e.value);
        EXPECT_EQ(e.p.getMin(), e.min);
        EXPECT_EQ(e.p.getMax(), e.max);
    }
    // The listener of "Max Level", once.
    EXPECT_EQ(flow.maxLevel.getNumListeners(), 1u);
    EXPECT_EQ(flow.iterations.getNumListeners(), 0u);
    EXPECT_FALSE(flow.firstFrame);
    EXPECT_EQ(flow.workGroupSize, 32);
    EXPECT_TRUE(flow.slices.empty());
    EXPECT_FALSE(flow.fbos[0].isAllocated());
    EXPECT_FALSE(flow.fbos[1].isAllocated());
    EXPECT_EQ(flow.cur, 0);
    EXPECT_EQ(flow.pre, 1);
    EXPECT_FALSE(flow.needRealloc);
    EXPECT_FALSE(flow.opticalFlowShader.isLoaded());
    EXPECT_FALSE(flow.hasOutput);
}

TEST(OpticalFlow, MaxLevelChangeOnlyMarksThePyramid) {
    ofxOpticalFlow flow;
    flow.maxLevel = 3;
    EXPECT_TRUE(flow.needRealloc);
    EXPECT_TRUE(flow.firstFrame);
    EXPECT_TRUE(flow.slices.empty());
    // Setting an equal value is a change event too.
    flow.needRealloc = flow.firstFrame = false;
    flow.maxLevel = 3;
    EXPECT_TRUE(flow.needRealloc);
    EXPECT_TRUE(flow.firstFrame);
    // Other parameters do not touch the pyramid.
    flow.needRealloc = flow.firstFrame = false;
    flow.iterations = 7;
    flow.halfWindow = 3;
    EXPECT_FALSE(flow.needRealloc);
    EXPECT_FALSE(flow.firstFrame);
}

// A copy of "Max Level" (as a panel or an outer group holds one) outlives the object:
// changing it afterwards must not write into the destroyed object.
TEST(OpticalFlow, DestroyedObjectIsNoLongerAListener) {
    alignas(ofxOpticalFlow) unsigned char storage[sizeof(ofxOpticalFlow)];
    auto* flow = new (storage) ofxOpticalFlow;
    ofParameter<int> copy = flow->maxLevel;
    flow->~ofxOpticalFlow();
    std::memset(storage, 0x5a, sizeof(storage));
    copy = 4;
    for (unsigned char byte : storage) ASSERT_EQ(byte, 0x5a);
}

TEST(OpticalFlow, ShaderFilesAreRegisteredWithTheirTraits) {
    const std::string folder = OFXOPTICALFLOW_SRC_DIR "/";
    struct File {
        const char* name;
        bool endsWithLineBreak;
    } files[] = {{"gray.comp", false},       {"downsample.comp", false},   {"encode.comp", false},
                 {"IxIy.comp", false},       {"optical_flow.comp", true},  {"smooth.comp", false}};
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        std::ifstream in(folder + "shaders/" + f.name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.rfind(" \n#version 430 core\n", 0), 0u);
        EXPECT_EQ(s.substr(s.size() - 2), f.endsWithLineBreak ? "}\n" : "\n}");
        EXPECT_NE(s.find("#define WORK_GROUP_SIZE 32\n"), std::string::npos);
        EXPECT_NE(s.find("layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;"),
                  std::string::npos);
        EXPECT_EQ(s.find("#pragma include"), std::string::npos);
        const char* embedded = findEmbeddedShader(normalizeShaderKey(folder + "shaders/" + f.name));
        ASSERT_NE(embedded, nullptr);
        EXPECT_EQ(std::string(embedded), s);
    }
    const std::string key = normalizeShaderKey(folder + "shaders/IxIy.comp");
    EXPECT_EQ(key.substr(key.size() - 9), "ixiy.comp");
}

// ---- Life cycle -----------------------------------------------------------------------------

TEST_F(OpticalFlowGL, CalcBeforeUpdateDoesNothing) {
    auto flow = makeFlow(5);
    InvocationCounter counter;
    flow->calc();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_FALSE(flow->hasOutput);
    EXPECT_TRUE(flow->slices.empty());
    EXPECT_FALSE(flow->getFlowTexture().isAllocated());
    EXPECT_EQ(&flow->getFlowTexture(), &makeFlow(2)->getFlowTexture());
}

TEST_F(OpticalFlowGL, UpdatesSwapTheInputsAndTheFirstFlowIsZero) {
    WavePattern pattern;
    const CpuImage a = pattern.image(40, 30), b = pattern.image(40, 30, 1.0f, 0.0f);
    auto flow = makeFlow(2);
    ofTexture ta = greyTexture(a), tb = greyTexture(b);

    flow->update(ta);
    EXPECT_EQ(flow->cur, 1);
    EXPECT_EQ(flow->pre, 0);
    EXPECT_TRUE(flow->hasOutput);
    EXPECT_FALSE(flow->firstFrame);
    // The previous input is a cleared image: no texture, so no motion anywhere.
    const CpuImage first = readBack(flow->getFlowTexture());
    for (float v : first.data) ASSERT_EQ(v, 0.0f);
    const CpuImage previous = readBack(flow->fbos[flow->pre].getTexture());
    for (float v : previous.data) ASSERT_EQ(v, 0.0f);

    flow->update(tb);
    EXPECT_EQ(flow->cur, 0);
    EXPECT_EQ(flow->pre, 1);
    // fbos[cur] holds the newest input as grey, fbos[pre] the one before.
    const CpuImage cur = readBack(flow->fbos[flow->cur].getTexture());
    const CpuImage pre = readBack(flow->fbos[flow->pre].getTexture());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(cur.at(x, y, c), b.at(x, y, 0), 1e-3) << x << "," << y;
                ASSERT_NEAR(pre.at(x, y, c), a.at(x, y, 0), 1e-3) << x << "," << y;
            }
            ASSERT_EQ(cur.at(x, y, 3), 1.0f);
        }

    // A new size: both frame buffers and every level anew, and again a zero first flow.
    ofTexture small = greyTexture(pattern.image(24, 20));
    flow->update(small);
    EXPECT_EQ(flow->fbos[0].getWidth(), 24.0f);
    EXPECT_EQ(flow->fbos[1].getHeight(), 20.0f);
    ASSERT_EQ(flow->slices.size(), 2u);
    EXPECT_EQ(flow->slices[1]->flow.getWidth(), 12.0f);
    const CpuImage resized = readBack(flow->getFlowTexture());
    for (float v : resized.data) ASSERT_EQ(v, 0.0f);
}

// The copy of an input into its frame buffer holds the source's texels bit for bit (grey
// in red, green and blue, alpha 1): random values that half floats hold exactly, at a size
// at which filtering at llvmpipe's interpolated coordinates would let neighbours in.
TEST_F(OpticalFlowGL, InputCopyIsTheSourceBitForBit) {
    std::mt19937 random(5);
    CpuImage im(96, 80, 1);
    for (float& v : im.data) v = float(random() % 1025) / 1024.0f;
    auto flow = makeFlow(1);
    ofTexture source = greyTexture(im);
    flow->update(source);
    const CpuImage copy = readBack(flow->fbos[flow->cur].getTexture());
    size_t differ = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const float v = im.at(x, y, 0);
            differ += copy.at(x, y, 0) != v || copy.at(x, y, 1) != v || copy.at(x, y, 2) != v || copy.at(x, y, 3) != 1.0f;
        }
    EXPECT_EQ(differ, 0u) << "texels of " << im.width * im.height << " that differ";
}

// A source whose size is not a whole number keeps its frame buffers (and so the
// previous input) from one update to the next.
TEST_F(OpticalFlowGL, FractionalSourceSizeKeepsThePreviousInput) {
    WavePattern pattern;
    auto flow = makeFlow(2);
    ofTexture ta = greyTexture(pattern.image(48, 40)), tb = greyTexture(pattern.image(48, 40, 1.0f, 0.0f));
    FractionalSource sa(ta, 48.5f, 40.25f), sb(tb, 48.5f, 40.25f);
    flow->update(sa);
    flow->update(sb);
    EXPECT_EQ(flow->fbos[flow->cur].getWidth(), 48.0f);
    const CpuImage f = readBack(flow->getFlowTexture());
    EXPECT_NEAR(f.at(24, 20, 0), 1.0f, 0.1f);
}

// A source without size (an unallocated texture) is refused with one message per
// update and changes nothing; the next proper source is taken as the first input.
TEST_F(OpticalFlowGL, SourceWithoutSizeIsRefused) {
    auto flow = makeFlow(2);
    ofTexture empty;
    {
        LogCapture log;
        flow->update(empty);
        EXPECT_EQ(log.messages(OF_LOG_ERROR),
                  std::vector<std::string>{"update: the source has no size (0 x 0); nothing is done"});
    }
    EXPECT_FALSE(flow->hasOutput);
    EXPECT_EQ(flow->cur, 0);
    EXPECT_FALSE(flow->fbos[0].isAllocated());
    EXPECT_TRUE(flow->slices.empty());
    ofTexture source = greyTexture(uniformImage(16, 12, 0.5f));
    flow->update(source);
    EXPECT_TRUE(flow->hasOutput);
    EXPECT_EQ(flow->cur, 1);
    EXPECT_EQ(flow->slices.size(), 2u);
}

// ---- Pyramid and passes --------------------------------------------------------------------

TEST_F(OpticalFlowGL, LevelSizesAndGroupCountsAt512x424) {
    struct Case {
        int maxLevel;
        std::vector<std::array<int, 4>> levels;   // width, height, groups x, groups y
    } cases[] = {
        {5, {{512, 424, 16, 14}, {256, 212, 8, 7}, {128, 106, 4, 4}, {64, 53, 2, 2}, {32, 27, 1, 1}}},
        {10,
         {{512, 424, 16, 14}, {256, 212, 8, 7}, {128, 106, 4, 4}, {64, 53, 2, 2}, {32, 27, 1, 1}, {16, 14, 1, 1},
          {8, 7, 1, 1}, {4, 4, 1, 1}, {2, 2, 1, 1}, {1, 1, 1, 1}}},
    };
    ofTexture source = greyTexture(uniformImage(512, 424, 0.5f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxLevel);
        auto flow = makeFlow(c.maxLevel, 1);
        uint64_t groups = 0, coarser = 0;   // over all levels, over levels 1 and up
        for (size_t k = 0; k < c.levels.size(); ++k) {
            groups += uint64_t(c.levels[k][2]) * c.levels[k][3];
            if (k > 0) coarser += uint64_t(c.levels[k][2]) * c.levels[k][3];
        }
        const uint64_t full = uint64_t(c.levels[0][2]) * c.levels[0][3];
        const uint64_t pyramid = full + coarser + groups;   // grey, downsample, encode
        const uint64_t calc = pyramid + 2 * groups;         // + derivatives and flow

        uint64_t first, second, afterReload;
        {
            InvocationCounter counter;
            flow->update(source);
            first = counter.count();
        }
        ASSERT_EQ(flow->slices.size(), c.levels.size());
        for (size_t k = 0; k < c.levels.size(); ++k) {
            SCOPED_TRACE(k);
            const ofxOpticalFlow::Slice& s = *flow->slices[k];
            for (const ofTexture* t : {&s.gray[0], &s.gray[1], &s.encoded[0], &s.encoded[1], &s.Ix, &s.Iy, &s.flow}) {
                EXPECT_EQ(t->getWidth(), float(c.levels[k][0]));
                EXPECT_EQ(t->getHeight(), float(c.levels[k][1]));
                EXPECT_EQ(t->getTextureData().minFilter, GL_NEAREST);
                EXPECT_EQ(t->getTextureData().magFilter, GL_NEAREST);
            }
            EXPECT_EQ(s.gray[0].getTextureData().glInternalFormat, GL_R16F);
            EXPECT_EQ(s.encoded[1].getTextureData().glInternalFormat, GL_RGBA16F);
            EXPECT_EQ(s.Iy.getTextureData().glInternalFormat, GL_RGBA16F);
            EXPECT_EQ(s.flow.getTextureData().glInternalFormat, GL_RG16F);
        }
        {
            InvocationCounter counter;
            flow->update(source);
            second = counter.count();
        }
        flow->reloadShaders();
        {
            InvocationCounter counter;
            flow->calc();
            afterReload = counter.count();
        }
        // The first calc and the one after a reload also build the previous pyramid.
        EXPECT_EQ(first, (calc + pyramid) * 1024);
        EXPECT_EQ(second, calc * 1024);
        EXPECT_EQ(afterReload, (calc + pyramid) * 1024);
        EXPECT_EQ(&flow->getFlowTexture(), &flow->slices[0]->flow);
    }
}

TEST_F(OpticalFlowGL, FrameBuffersAreHalfFloatAtTheSourceSize) {
    auto flow = makeFlow(1);
    ofTexture source = greyTexture(uniformImage(20, 12, 0.5f));
    flow->update(source);
    for (ofFbo& fbo : flow->fbos) {
        EXPECT_EQ(fbo.getWidth(), 20.0f);
        EXPECT_EQ(fbo.getHeight(), 12.0f);
        EXPECT_EQ(fbo.getTexture().getTextureData().glInternalFormat, GL_RGBA16F);
        EXPECT_EQ(fbo.getSettings().numSamples, 0);
        EXPECT_FALSE(fbo.getSettings().useDepth);
    }
}

// Changing "Max Level" while only calc runs (the application's freeze) rebuilds every
// level and both pyramids from the held pair: the flow equals that of a fresh object.
// A level below 1, possible from a settings file, is taken as 1.
TEST_F(OpticalFlowGL, MaxLevelChangeWhileFrozenRebuildsBothPyramids) {
    WavePattern pattern(11);
    const CpuImage a = pattern.image(64, 48), b = pattern.image(64, 48, 2.5f, -1.0f);
    // 64 x 48 runs in 2 x 2 groups, each coarser level (32 x 24, 16 x 12, 8 x 6) in one.
    struct Case {
        int newMaxLevel, levels, groups;
    } cases[] = {{2, 2, 5}, {4, 4, 7}, {0, 1, 4}, {-3, 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newMaxLevel);
        auto frozen = makeFlow(3);
        flowOf(*frozen, a, b);
        frozen->maxLevel = c.newMaxLevel;
        uint64_t invocations;
        {
            InvocationCounter counter;
            frozen->calc();
            invocations = counter.count();
        }
        ASSERT_EQ(frozen->slices.size(), size_t(c.levels));
        auto fresh = makeFlow(c.levels);
        const CpuImage expected = flowOf(*fresh, a, b);
        const CpuImage got = readBack(frozen->getFlowTexture());
        ASSERT_EQ(got.data.size(), expected.data.size());
        for (size_t i = 0; i < got.data.size(); ++i) ASSERT_EQ(got.data[i], expected.data[i]) << i;
        // Two pyramids (grey, downsample, encode), then derivatives and flow per level.
        const uint64_t pyramid = 4 + (c.groups - 4) + c.groups;
        EXPECT_EQ(invocations, (2 * pyramid + 2 * uint64_t(c.groups)) * 1024);
    }
}

// ---- Flow of known motions ------------------------------------------------------------------

TEST_F(OpticalFlowGL, TranslationsGiveTheirFlowAwayFromTheEdges) {
    struct Case {
        float dx, dy;
    } cases[] = {{3.0f, 0.0f}, {0.0f, -2.0f}, {0.4f, 0.3f}, {-1.5f, 2.25f}};
    WavePattern pattern;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
        auto flow = makeFlow(3);
        const CpuImage f = flowOf(*flow, pattern.image(64, 48), pattern.image(64, 48, c.dx, c.dy));
        const int margin = 10;
        int n = 0, close = 0;
        double sumX = 0, sumY = 0;
        for (int y = margin; y < 48 - margin; ++y)
            for (int x = margin; x < 64 - margin; ++x) {
                const float ex = f.at(x, y, 0) - c.dx, ey = f.at(x, y, 1) - c.dy;
                sumX += f.at(x, y, 0);
                sumY += f.at(x, y, 1);
                close += std::sqrt(ex * ex + ey * ey) < 0.1f;
                ++n;
            }
        EXPECT_NEAR(sumX / n, c.dx, 0.02);
        EXPECT_NEAR(sumY / n, c.dy, 0.02);
        EXPECT_GE(close, n * 95 / 100);
    }
}

TEST_F(OpticalFlowGL, FeaturelessInputsGiveZeroFlow) {
    auto flow = makeFlow(3);
    const CpuImage f = flowOf(*flow, uniformImage(40, 30, 0.3f), uniformImage(40, 30, 0.6f));
    for (float v : f.data) ASSERT_EQ(v, 0.0f);
}

// With one level there is no coarser guess: the flow is the refinement alone, at most
// hw long, however far the image moved.
TEST_F(OpticalFlowGL, OneLevelNeverExceedsTheHalfWindow) {
    WavePattern pattern;
    auto flow = makeFlow(1, 10, 2);
    uint64_t invocations;
    ofTexture ta = greyTexture(pattern.image(48, 40)), tb = greyTexture(pattern.image(48, 40, 6.0f, -3.0f));
    flow->update(ta);
    {
        InvocationCounter counter;
        flow->update(tb);
        invocations = counter.count();
    }
    EXPECT_EQ(invocations, 4u * 4 * 1024);   // grey, encode, derivatives, flow; 2 x 2 groups each
    const CpuImage f = readBack(flow->getFlowTexture());
    float longest = 0;
    for (int i = 0; i < f.width * f.height; ++i)
        longest = std::max(longest, std::hypot(f.data[2 * i], f.data[2 * i + 1]));
    EXPECT_LE(longest, 2.0f + halfStep(2.0f));   // the stored components may round up
    EXPECT_GT(longest, 1.5f);
}

// ---- The GPU arithmetic ---------------------------------------------------------------------

// Every pass against the CPU implementation fed with the GPU's own inputs, rounding each
// 16-bit store toward zero as llvmpipe does: the pyramid passes agree exactly, the flow
// levels within one half-float step (their sums run in a different order of float
// operations).
TEST_F(OpticalFlowGL, PassesMatchTheCpuImplementation) {
    WavePattern pattern(3);
    const int w = 37, h = 29;   // odd sizes: the coarser level rounds up
    auto flow = makeFlow(2);
    flowOf(*flow, pattern.image(w, h), pattern.image(w, h, 1.7f, -0.6f));
    const HalfRounding rtz = HalfRounding::TowardZero;
    const int pre = flow->pre, cur = flow->cur;

    // steps: 0 for exact equality, 1 for one half-float step.
    auto expectClose = [](const CpuImage& gpu, const CpuImage& cpu, const char* what, float steps = 0.0f) {
        SCOPED_TRACE(what);
        ASSERT_EQ(gpu.width, cpu.width);
        ASSERT_EQ(gpu.height, cpu.height);
        ASSERT_EQ(gpu.channels, cpu.channels);
        for (size_t i = 0; i < gpu.data.size(); ++i)
            ASSERT_LE(std::fabs(gpu.data[i] - cpu.data[i]), steps * halfStep(cpu.data[i])) << "element " << i;
    };

    std::vector<CpuLevel> gpu(2);
    for (int k = 0; k < 2; ++k) {
        const ofxOpticalFlow::Slice& s = *flow->slices[k];
        for (int i = 0; i < 2; ++i) {
            gpu[k].gray[i] = readBack(s.gray[i]);
            gpu[k].encoded[i] = readBack(s.encoded[i]);
        }
        gpu[k].Ix = readBack(s.Ix);
        gpu[k].Iy = readBack(s.Iy);
        gpu[k].flow = readBack(s.flow);
    }
    ASSERT_EQ(gpu[1].gray[0].width, 19);
    ASSERT_EQ(gpu[1].gray[0].height, 15);
    for (int i : {pre, cur}) {
        const CpuImage input = readBack(flow->fbos[i].getTexture());
        expectClose(gpu[0].gray[i], cpuGray(input, rtz), "gray");
        expectClose(gpu[1].gray[i], cpuDownsample(gpu[0].gray[i], rtz), "downsample");
        for (int k = 0; k < 2; ++k) expectClose(gpu[k].encoded[i], cpuEncode(gpu[k].gray[i], rtz), "encode");
    }
    for (int k = 0; k < 2; ++k) {
        CpuImage ix, iy;
        cpuDerivatives(gpu[k].encoded[pre], ix, iy, rtz);
        expectClose(gpu[k].Ix, ix, "Ix");
        expectClose(gpu[k].Iy, iy, "Iy");
    }
    const FlowParams fp;
    expectClose(gpu[1].flow,
                cpuFlowLevel(nullptr, gpu[1].encoded[pre], gpu[1].encoded[cur], gpu[1].Ix, gpu[1].Iy, fp, rtz),
                "flow, level 1", 1.0f);
    expectClose(gpu[0].flow,
                cpuFlowLevel(&gpu[1].flow, gpu[0].encoded[pre], gpu[0].encoded[cur], gpu[0].Ix, gpu[0].Iy, fp, rtz),
                "flow, level 0", 1.0f);
}

// The flow program as a driver without subgroup votes compiles it: each texel leaves
// the iterations that keep a grid on its own.
bool loadFlowShaderWithoutVote(ofShader& shader) {
    return loadFlowShaderVariant(shader, "#ifdef GL_ARB_shader_group_vote\n", "#if 0\n");
}

// The optimised flow program against its plain form, level by level: the same bits at
// every texel. The cases take the unrolled path (hw 4), the plain loop inside it (other
// hw, down to a window of one texel), one and no iteration, texels whose window samples
// left of and above the image, and a still half of the image, whose texels end their
// iterations early; each with and without the subgroup vote.
TEST_F(OpticalFlowGL, OptimisedFlowGivesThePlainFormsBits) {
    struct Case {
        int halfWindow, iterations;
        float dx, dy;
        bool leftHalfStill;
    } cases[] = {{4, 5, 3.0f, 1.0f, false},   {4, 5, -2.5f, -1.75f, false}, {4, 2, 0.3f, -0.2f, false},
                 {3, 5, 1.2f, 0.7f, false},   {7, 3, -4.0f, 2.0f, false},   {4, 5, 1.5f, -0.5f, true},
                 {4, 1, 0.6f, 0.4f, false},   {4, 0, 1.0f, 1.0f, false},    {0, 3, 0.5f, 0.5f, false}};
    WavePattern pattern(5);
    const CpuImage a = pattern.image(64, 48);
    // Each program is built once; the flows of the cases share it.
    ofShader noVoteProgram, plainProgram;
    ASSERT_TRUE(loadFlowShaderWithoutVote(noVoteProgram));
    ASSERT_TRUE(loadPlainFlowShader(plainProgram));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hw " << c.halfWindow << ", shift " << c.dx << ", " << c.dy
                                          << (c.leftHalfStill ? ", left half still" : ""));
        CpuImage b = pattern.image(64, 48, c.dx, c.dy);
        if (c.leftHalfStill)
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 32; ++x) b.at(x, y, 0) = a.at(x, y, 0);
        auto fast = makeFlow(3, c.iterations, c.halfWindow);
        auto noVote = makeFlow(3, c.iterations, c.halfWindow);
        auto plain = makeFlow(3, c.iterations, c.halfWindow);
        noVote->opticalFlowShader = noVoteProgram;
        plain->opticalFlowShader = plainProgram;
        flowOf(*fast, a, b);
        flowOf(*noVote, a, b);
        flowOf(*plain, a, b);
        expectSameFlowBits(*fast, *plain);
        {
            SCOPED_TRACE("without the subgroup vote");
            expectSameFlowBits(*noVote, *plain);
        }
    }
}

// The blur that is embedded but never loaded by the add-on.
TEST_F(OpticalFlowGL, SmoothIsABinomialBlurWithZeroOutside) {
    ofShader smooth;
    ASSERT_TRUE(loadComputeShader(smooth, OFXOPTICALFLOW_SRC_DIR "/ofxopticalflow.h", "shaders/smooth.comp"));
    WavePattern pattern(9);
    const CpuImage src = pattern.image(9, 7);
    ofTexture in, out;
    in.allocate(9, 7, GL_R16F);
    in.loadData(src.data.data(), 9, 7, GL_RED, GL_FLOAT);
    out.allocate(9, 7, GL_R16F);
    const CpuImage stored = readBack(in);
    smooth.begin();
    in.bindAsImage(0, GL_READ_ONLY);
    out.bindAsImage(1, GL_WRITE_ONLY);
    smooth.dispatchCompute(1, 1, 1);
    smooth.end();
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    const CpuImage got = readBack(out);
    const float weights[3][3] = {{0.0625f, 0.125f, 0.0625f}, {0.125f, 0.25f, 0.125f}, {0.0625f, 0.125f, 0.0625f}};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            float expected = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) expected += weights[j + 1][i + 1] * stored.load(x + i, y + j, 0);
            ASSERT_NEAR(got.at(x, y, 0), expected, halfStep(expected)) << x << "," << y;
        }
}
