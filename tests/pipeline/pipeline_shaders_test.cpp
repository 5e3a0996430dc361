// The pipeline's compute and view programs on the real GL context, on small images:
// the depth split and its inverse, the 3-D pass and the median against CPU references,
// the fast median against its plain form bit for bit, the unused programs' arithmetic,
// and the colours of the flow view.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "CpuPipeline.h"
#include "GLTestEnvironment.h"
#include "PlainShaders.h"
#include "ofFbo.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofShader.h"
#include "ofTexture.h"
#include "ofVbo.h"
#include "shaderloader.h"

using tamblor::test::cpuMedian;
using tamblor::test::cpuPosVel3d;
using tamblor::test::Pass3dSettings;
using tamblor::test::Vec3Image;

namespace {

// The loaders take each shader path relative to the folder of this header, as the interpolation
// check below shows when it rebuilds a stage's key from that folder and "shaders/...".
const std::string kOrigin = PIPELINE_SRC_DIR "/kinectopticalflow.h";

// Binary mode keeps line endings as they are on disk, so the framing test sees the exact bytes. A
// file that cannot be opened yields an empty string, which the framing test then stops on.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The caller has already called begin and bound its images; this ends the program after the
// dispatch. The barrier makes the image writes visible to the readToPixels that follows. The group
// count per axis comes from the image size and WORK_GROUP_SIZE, so a 9 x 7 image takes one group
// per axis.
void dispatch(const ofShader& shader, int w, int h) {
    shader.dispatchCompute(ofGetComputeGroupCount(float(w), WORK_GROUP_SIZE),
                           ofGetComputeGroupCount(float(h), WORK_GROUP_SIZE), 1);
    shader.end();
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// The fourth channel is set to 1. Values are stored as half floats, so what the GPU holds can
// differ slightly from `im`, which is why the median test reads its positions back before using
// them.
ofTexture rgba16f(const Vec3Image& im) {
    std::vector<float> data;
    for (const ofVec3f& v : im.data) data.insert(data.end(), {v.x, v.y, v.z, 1.0f});
    ofTexture t;
    t.allocate(im.width, im.height, GL_RGBA16F);
    t.loadData(data.data(), im.width, im.height, GL_RGBA, GL_FLOAT);
    return t;
}

// An allocated but unfilled target for a pass to write into.
ofTexture rgba16f(int w, int h) {
    ofTexture t;
    t.allocate(w, h, GL_RGBA16F);
    return t;
}

// xyz of an RGBA16F texture; `w` receives the fourth channel when given.
Vec3Image readVec3(const ofTexture& t, std::vector<float>* w = nullptr) {
    // Each texel is taken as four floats, matching the RGBA16F textures made above. When `w` is
    // given it is appended to, not cleared, so callers pass an empty vector.
    ofFloatPixels pix;
    t.readToPixels(pix);
    Vec3Image im(int(pix.getWidth()), int(pix.getHeight()));
    for (size_t i = 0; i < im.data.size(); ++i) {
        im.data[i] = ofVec3f(pix[4 * i], pix[4 * i + 1], pix[4 * i + 2]);
        if (w) w->push_back(pix[4 * i + 3]);
    }
    return im;
}

// One 16-bit channel per texel, holding millimetres. `mm` must hold w * h values, because
// std::copy does not check the size.
ofTexture depthTexture(int w, int h, const std::vector<uint16_t>& mm) {
    ofShortPixels pix;
    pix.allocate(w, h, 1);
    std::copy(mm.begin(), mm.end(), pix.getData());
    ofTexture t;
    t.allocate(pix);
    return t;
}

// Every test first needs a GL context, and every test must end with no GL error pending, so a
// stage that raises an error fails the test that ran it.
class PipelineShaders : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_GL_CONTEXT(); }
    void TearDown() override { EXPECT_NO_GL_ERROR(); }
    void loadCompute(ofShader& shader, const std::string& file) {
        // The failure message carries the file name, so that a program that does not load is
        // named.
        ASSERT_TRUE(loadComputeShader(shader, kOrigin, "shaders/" + file)) << file;
    }
};

}  // namespace

// ---- the files ----------------------------------------------------------------------

TEST_F(PipelineShaders, EveryStageFileIsFramedAsTheRegistryExpects) {
    // Counts every entry in the shaders folder, whatever its extension.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PIPELINE_SRC_DIR "/shaders")) {
        const std::string text = readFile(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        // An rfind at position 0 tests whether the text begins with this prefix: a space, a
        // newline, then the version line.
        EXPECT_EQ(text.rfind(" \n#version 430 core\n", 0), 0u);
        // This assertion stops the test before back() can be called on an empty string.
        ASSERT_FALSE(text.empty());
        // The last byte must be the closing brace, with no newline after it.
        EXPECT_EQ(text.back(), '}');
        if (entry.path().extension() == ".comp") {
            // Each compute program must use the same group size of 32 that dispatch divides by.
            EXPECT_NE(text.find("#define WORK_GROUP_SIZE 32"), std::string::npos);
            EXPECT_NE(text.find("local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1"),
                      std::string::npos);
        }
        ++files;
    }
    // The expected total of 18 includes the compressor's two encoders.
    EXPECT_EQ(files, 18);   // with the compressor's two encoders
    EXPECT_FALSE(std::filesystem::exists(PIPELINE_SRC_DIR "/shaders/interpolation.frag"));
}

TEST_F(PipelineShaders, EveryProgramLinksAndTheInterpolationStageHasNoText) {
    struct Case { std::string vert, frag, geom; };
    const Case cases[] = {
        {"shaders/pass.vert", "shaders/optical_flow_viewer.frag", ""},
        {"shaders/arrow.vert", "shaders/arrow.frag", "shaders/arrow.geom"},
        {"shaders/p3d.vert", "shaders/p3d.frag", ""},
        {"shaders/intensity.vert", "shaders/intensity.frag", ""},
    };
    for (const Case& c : cases) {
        ofShader shader;
        // An empty geometry path means the program has no geometry stage.
        EXPECT_TRUE(loadShader(shader, kOrigin, c.vert, c.frag, c.geom)) << c.frag;
    }
    for (const char* comp : {"pos_vel_3d.comp", "median.comp", "pos_vel_3d_merge.comp", "depth_to_high_low.comp",
                             "depth_to_high_low_freenect.comp", "compact.comp", "merge_high_low.comp"}) {
        ofShader shader;
        EXPECT_TRUE(loadComputeShader(shader, kOrigin, std::string("shaders/") + comp)) << comp;
    }
    const std::string folder = std::filesystem::path(kOrigin).parent_path().string() + "/";
    // The interpolation stage's key, normalised the same way as the other keys, finds no embedded
    // text, and building a fragment stage from it fails.
    EXPECT_EQ(findEmbeddedShader(normalizeShaderKey(folder + "shaders/interpolation.frag")), nullptr);
    ofShader interpolation;
    EXPECT_FALSE(setupShaderStage(interpolation, GL_FRAGMENT_SHADER, folder + "shaders/interpolation.frag"));
}

// ---- depth split and its inverse ----------------------------------------------------

// Every 16-bit depth, one per texel of a 256 x 256 image.
TEST_F(PipelineShaders, DepthSplitGivesEveryDepthsLowAndHighByte) {
    // A 256 x 256 image holds all 65536 values of a 16-bit depth, one per texel.
    std::vector<uint16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[i] = uint16_t(i);
    ofTexture depth = depthTexture(256, 256, all);
    ofTexture split;
    split.allocate(256, 256, GL_RG8);
    ofShader shader;
    loadCompute(shader, "depth_to_high_low.comp");
    shader.begin();
    // The image units must match the bindings in the program: depth is read from unit 0, and the
    // two bytes are written to unit 1.
    depth.bindAsImage(0, GL_READ_ONLY);
    split.bindAsImage(1, GL_WRITE_ONLY);
    dispatch(shader, 256, 256);
    ofPixels bytes;
    split.readToPixels(bytes);
    ASSERT_EQ(bytes.getNumChannels(), 2u);
    int wrong = 0;
    for (int i = 0; i < 65536; ++i)
        if (bytes[2 * i] != (i & 0xFF) || bytes[2 * i + 1] != (i >> 8)) ++wrong;
    EXPECT_EQ(wrong, 0) << "depths whose bytes are wrong";
    struct Case { int mm, low, high; };
    for (Case c : {Case{1234, 210, 4}, Case{0, 0, 0}, Case{65535, 255, 255}}) {
        EXPECT_EQ(bytes[2 * c.mm], c.low) << c.mm;
        EXPECT_EQ(bytes[2 * c.mm + 1], c.high) << c.mm;
    }
}

// This is the inverse of the split. Here the bytes arrive as sampled textures on units 0 and 1,
// and the 16-bit result is written as an image on unit 2.
TEST_F(PipelineShaders, MergeHighLowRebuildsEveryDepthFromItsBytes) {
    ofPixels low, high;
    low.allocate(256, 256, 1);
    high.allocate(256, 256, 1);
    for (int i = 0; i < 65536; ++i) {
        low[i] = uint8_t(i & 0xFF);
        high[i] = uint8_t(i >> 8);
    }
    ofTexture lowTex, highTex, result;
    lowTex.allocate(low);
    highTex.allocate(high);
    result.allocate(256, 256, GL_R16);
    ofShader shader;
    loadCompute(shader, "merge_high_low.comp");
    shader.begin();
    shader.setUniformTexture("low_tex", lowTex, 0);
    shader.setUniformTexture("high_tex", highTex, 1);
    result.bindAsImage(2, GL_WRITE_ONLY);
    dispatch(shader, 256, 256);
    ofShortPixels depth;
    result.readToPixels(depth);
    int wrong = 0;
    // Every texel must rebuild its own index, so all 65536 depths must survive the round trip.
    for (int i = 0; i < 65536; ++i) wrong += depth[i] != i;
    EXPECT_EQ(wrong, 0);
}

// The input here is a float per texel rather than a 16-bit integer.
TEST_F(PipelineShaders, FreenectDepthSplitTakesMillimetresAsFloats) {
    const float mm[4] = {0.0f, 1234.0f, 65535.0f, 257.9f};
    ofTexture depth, split;
    depth.allocate(4, 1, GL_R32F);
    depth.loadData(mm, 4, 1, GL_RED, GL_FLOAT);
    split.allocate(4, 1, GL_RG8);
    ofShader shader;
    loadCompute(shader, "depth_to_high_low_freenect.comp");
    shader.begin();
    depth.bindAsImage(0, GL_READ_ONLY);
    split.bindAsImage(1, GL_WRITE_ONLY);
    dispatch(shader, 4, 1);
    ofPixels bytes;
    split.readToPixels(bytes);
    // 1234 splits into 210 and 4, and 65535 into 255 and 255. 257 = 1 * 256 + 1 gives 1 and 1.
    const int expected[8] = {0, 0, 210, 4, 255, 255, 1, 1};   // 257.9 truncates to 257
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
}

// ---- the unused programs ------------------------------------------------------------

TEST_F(PipelineShaders, CompactPacksFlooredFlowAndPreviousDepth) {
    // Flow is floored: 3.7 becomes 3 and -2.2 becomes -3. It is then stored as value / 1024 + 0.5,
    // so zero flow, and 0.5 (which floors to 0), both give 0.5.
    const float flow[4] = {3.7f, -2.2f, 0.0f, 0.5f};
    ofTexture flowTex, out;
    flowTex.allocate(2, 1, GL_RG16F);
    flowTex.loadData(flow, 2, 1, GL_RG, GL_FLOAT);
    out.allocate(2, 1, GL_RGBA16);
    ofTexture depth = depthTexture(2, 1, {65535, 0});
    ofShader shader;
    loadCompute(shader, "compact.comp");
    shader.begin();
    flowTex.bindAsImage(0, GL_READ_ONLY);
    out.bindAsImage(1, GL_WRITE_ONLY);
    shader.setUniformTexture("pre_depth_tex", depth, 0);
    dispatch(shader, 2, 1);
    ofFloatPixels pix;
    out.readToPixels(pix);
    // For the depth channels, the pixel with previous depth 65535 gives 1 / 65535 and the pixel
    // with depth 0 gives 0. The fourth channel is 1.
    const float expected[8] = {3.0f / 1024 + 0.5f, -3.0f / 1024 + 0.5f, 1.0f / 65535, 1,
                               0.5f, 0.5f, 0, 1};
    // The tolerance is one step of a 16-bit normalised channel.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(pix[i], expected[i], 1.0f / 65535) << i;
}

// ---- 3-D pass -----------------------------------------------------------------------

namespace {

// A 9 x 7 scene (odd sizes, so that the centre column and row have rays with x = 0 and
// y = 0), each pixel a case of its own; the rest move sideways at 2 m.
struct Scene3d {
    // Depths are in millimetres. Every pixel starts at 2000 in both frames.
    static constexpr int W = 9, H = 7;
    std::vector<float> flow = std::vector<float>(2 * W * H, 0.0f);
    std::vector<uint16_t> pre = std::vector<uint16_t>(W * H, 2000);
    std::vector<uint16_t> cur = std::vector<uint16_t>(W * H, 2000);
    // Writes the previous depth at (x, y) and the current depth where the flow lands, at x +
    // int(fx), y + int(fy). The landing pixel must lie inside the 9 x 7 image. Any earlier flow at
    // (x, y) is overwritten.
    void set(int x, int y, float fx, float fy, uint16_t dPre, uint16_t dCur) {
        const int i = y * W + x;
        flow[2 * i] = fx;
        flow[2 * i + 1] = fy;
        pre[i] = dPre;
        cur[(y + int(fy)) * W + x + int(fx)] = dCur;
    }
};

}  // namespace

TEST_F(PipelineShaders, PosVel3dMatchesTheCpuPassOnItsCases) {
    Scene3d scene;
    // This must run before the set calls, which override it. The last column keeps zero flow, so a
    // shift of one pixel never lands outside the image.
    for (int y = 0; y < Scene3d::H; ++y)
        for (int x = 0; x < Scene3d::W; ++x) {
            scene.flow[2 * (y * Scene3d::W + x)] = 1.0f;   // sideways by one pixel
            if (x == Scene3d::W - 1) scene.flow[2 * (y * Scene3d::W + x)] = 0.0f;
        }
    // The flow lands on (1, 0), which keeps 2000. Only the previous depth is missing.
    scene.set(0, 0, 1, 0, 0, 2000);      // no previous depth
    scene.set(2, 0, 1, 0, 2000, 0);      // no current depth where the flow lands
    // The current depth is written at (5, 0). 1000 - 500 mm is 0.5 m, equal to the depthDiff of
    // 0.5 set in every configuration below.
    scene.set(4, 0, 1, 0, 500, 1000);    // 0.5 m apart: exactly the threshold below
    scene.set(6, 0, 1, 0, 500, 1001);    // just beyond it
    // With zero flow the pixel lands on itself. The depth changes from 1.5 m to 1.8 m, which is
    // motion purely along the sensor ray.
    scene.set(0, 6, 0, 0, 1500, 1800);   // straight along its ray: the direction test
    scene.set(2, 6, 0, 0, 1500, 1500);   // still: kept with zero velocity

    ofTexture flowTex;
    flowTex.allocate(Scene3d::W, Scene3d::H, GL_RG16F);
    flowTex.loadData(scene.flow.data(), Scene3d::W, Scene3d::H, GL_RG, GL_FLOAT);
    ofTexture preTex = depthTexture(Scene3d::W, Scene3d::H, scene.pre);
    ofTexture curTex = depthTexture(Scene3d::W, Scene3d::H, scene.cur);
    ofTexture velTex = rgba16f(Scene3d::W, Scene3d::H), posTex = rgba16f(Scene3d::W, Scene3d::H);
    ofShader shader;
    loadCompute(shader, "pos_vel_3d.comp");

    struct Config { const char* what; Pass3dSettings s; };
    std::vector<Config> configs;
    {
        // Box faces through the centre ray: x = 2 (translation) and y = 0 on the floor.
        Pass3dSettings s;
        // The box is 4 wide, so its half width is 2. With this translation the centre ray's points
        // have x = 2, on the face.
        s.model.translate(2.0f, 0.0f, 0.0f);
        s.boxSize = ofVec3f(4.0f, 5.0f, 8.0f);
        s.depthDiff = 0.5f;
        configs.push_back({"clip box with the sensor on two faces", s});
    }
    {
        Pass3dSettings s;
        // A quarter turn about y, followed by an offset. The box is small, but clip is off, so the
        // box does not matter here.
        s.model.rotate(ofQuaternion(90.0f, ofVec3f(0, 1, 0)));
        s.model.translate(0.5f, 1.0f, -0.25f);
        s.boxSize = ofVec3f(1.0f, 1.0f, 1.0f);
        s.clip = false;
        s.depthDiff = 0.5f;
        configs.push_back({"rotated, clip off", s});
    }
    {
        Pass3dSettings s;
        s.clip = false;
        s.depthDiff = 0.5f;
        configs.push_back({"sensor frame, clip off", s});
    }
    for (const Config& c : configs) {
        SCOPED_TRACE(c.what);
        shader.begin();
        // Uniforms are set again after each begin, for each configuration. camDot comes from the
        // defaults of Pass3dSettings.
        shader.setUniformMatrix4f("model_mat", c.s.model);
        shader.setUniform3f("box_size", c.s.boxSize);
        shader.setUniform1i("clip", c.s.clip ? 1 : 0);
        shader.setUniform1f("scale", 65535.0f);
        shader.setUniform1f("cam_dot_threshold", c.s.camDot);
        shader.setUniform1f("depth_diff_threshold", c.s.depthDiff);
        // Unit 0 holds the flow, unit 1 the velocity and unit 2 the position. On the sampler side,
        // unit 0 is the previous depth and unit 1 the current depth.
        flowTex.bindAsImage(0, GL_READ_ONLY);
        velTex.bindAsImage(1, GL_WRITE_ONLY);
        posTex.bindAsImage(2, GL_WRITE_ONLY);
        shader.setUniformTexture("pre_depth_tex", preTex, 0);
        shader.setUniformTexture("depth_tex", curTex, 1);
        dispatch(shader, Scene3d::W, Scene3d::H);

        Vec3Image pos, vel, gpuPos, gpuVel;
        // The CPU reference is given the same inputs and settings as the GPU dispatch.
        cpuPosVel3d(Scene3d::W, Scene3d::H, scene.flow, scene.pre, scene.cur, c.s, pos, vel);
        std::vector<float> posW, velW;
        gpuPos = readVec3(posTex, &posW);
        gpuVel = readVec3(velTex, &velW);
        int kept = 0;
        for (int y = 0; y < Scene3d::H; ++y)
            for (int x = 0; x < Scene3d::W; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                for (int k = 0; k < 3; ++k) {
                    // The tolerance is 0.2 % of the expected value plus 1e-4 absolute. This leaves
                    // room for the half-float storage of the outputs.
                    EXPECT_NEAR(gpuPos.at(x, y)[k], pos.at(x, y)[k], 2e-3f * std::fabs(pos.at(x, y)[k]) + 1e-4f);
                    EXPECT_NEAR(gpuVel.at(x, y)[k], vel.at(x, y)[k], 2e-3f * std::fabs(vel.at(x, y)[k]) + 1e-4f);
                }
                // The pass writes 1 in the fourth channel for every pixel, whether the pixel is
                // kept or rejected.
                EXPECT_EQ(posW[size_t(y) * Scene3d::W + x], 1.0f);
                EXPECT_EQ(velW[size_t(y) * Scene3d::W + x], 1.0f);
                // A rejected pixel has position (0, 0, 0). Requiring more than 10 kept pixels
                // keeps the comparison from passing on images that are all zeros.
                kept += pos.at(x, y) != ofVec3f(0);
            }
        EXPECT_GT(kept, 10);
    }

    // The cases themselves, so that the reference is not merely agreeing with itself.
    Vec3Image pos, vel;
    // configs[1] is the rotated configuration with clip off.
    cpuPosVel3d(Scene3d::W, Scene3d::H, scene.flow, scene.pre, scene.cur, configs[1].s, pos, vel);
    EXPECT_EQ(pos.at(0, 0), ofVec3f(0));
    EXPECT_EQ(pos.at(2, 0), ofVec3f(0));
    EXPECT_NE(pos.at(4, 0), ofVec3f(0)) << "a depth step of exactly the threshold passes";
    EXPECT_EQ(pos.at(6, 0), ofVec3f(0));
    EXPECT_NE(pos.at(0, 6), ofVec3f(0)) << "the rotated world velocity is not along the sensor ray";
    EXPECT_NE(pos.at(2, 6), ofVec3f(0));
    EXPECT_EQ(vel.at(2, 6), ofVec3f(0));
    cpuPosVel3d(Scene3d::W, Scene3d::H, scene.flow, scene.pre, scene.cur, configs[2].s, pos, vel);
    // In the sensor frame with no rotation, a change of depth at a fixed pixel is along the ray,
    // so the direction test rejects it.
    EXPECT_EQ(pos.at(0, 6), ofVec3f(0)) << "motion along the ray is dropped";
    EXPECT_NE(pos.at(2, 6), ofVec3f(0));
    cpuPosVel3d(Scene3d::W, Scene3d::H, scene.flow, scene.pre, scene.cur, configs[0].s, pos, vel);
    // (4, 3) is the centre of the 9 x 7 image: its ray has x = 0 and y = 0. After the translation
    // by 2 it lies exactly on the face x = 2 and on the floor y = 0.
    EXPECT_NE(pos.at(4, 3), ofVec3f(0)) << "a point on the x = width / 2 face passes";
    EXPECT_FLOAT_EQ(pos.at(4, 3).x, 2.0f);
    EXPECT_FLOAT_EQ(pos.at(4, 3).y, 0.0f);
    EXPECT_EQ(pos.at(4, 4), ofVec3f(0)) << "below the floor";
    EXPECT_EQ(pos.at(5, 3), ofVec3f(0)) << "beyond x = width / 2";
}

// ---- median -------------------------------------------------------------------------

namespace {

// Velocities of exact lengths 1 to 6, several of each length in different directions, so
// that ties are frequent and tell which sample won; positions are random.
void medianInputs(int w, int h, unsigned seed, Vec3Image& vel, Vec3Image& pos) {
    // Every component and every length is a small integer. For example, (2, 4, 4) has length 6.
    // These values are exact in half floats, so the GPU and the CPU compare identical velocities.
    static const ofVec3f palette[] = {
        {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, -2, 0}, {1, 2, 2}, {2, 1, 2},
        {2, 2, 1}, {0, 0, 4}, {-4, 0, 0}, {0, 3, 4}, {3, 4, 0}, {4, 0, 3}, {2, 4, 4}, {4, 2, 4}};
    // A fixed seed makes the inputs the same on every run.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, int(std::size(palette)) - 1);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f);
    vel = Vec3Image(w, h);
    pos = Vec3Image(w, h);
    for (size_t i = 0; i < vel.data.size(); ++i) {
        vel.data[i] = palette[pick(rng)];
        pos.data[i] = ofVec3f(any(rng), any(rng), any(rng));
    }
}

void runMedian(const ofShader& shader, int n, ofTexture& vel, ofTexture& velOut, ofTexture& pos,
               ofTexture& posOut) {
    shader.begin();
    // Both window sizes tried are odd. Units 0 and 2 are the inputs, and 1 and 3 the outputs, for
    // velocity and position respectively.
    shader.setUniform1i("win_size", n);
    vel.bindAsImage(0, GL_READ_ONLY);
    velOut.bindAsImage(1, GL_WRITE_ONLY);
    pos.bindAsImage(2, GL_READ_ONLY);
    posOut.bindAsImage(3, GL_WRITE_ONLY);
    dispatch(shader, int(vel.getWidth()), int(vel.getHeight()));
}

}  // namespace

TEST_F(PipelineShaders, MedianMatchesTheCpuMedianOfRowMedians) {
    // At 21 x 13 the windows reach past the edges, where samples clamp.
    const int W = 21, H = 13;   // not a multiple of any window: edges clamp
    Vec3Image vel, pos;
    medianInputs(W, H, 3, vel, pos);
    ofTexture velTex = rgba16f(vel), posTex = rgba16f(pos);
    ofTexture velOut = rgba16f(W, H), posOut = rgba16f(W, H);
    // The CPU works on what the GPU holds (positions rounded to half floats).
    pos = readVec3(posTex);
    ofShader shader;
    loadCompute(shader, "median.comp");
    for (int n : {1, 3, 5, 7, 9}) {
        SCOPED_TRACE(testing::Message() << "window " << n);
        runMedian(shader, n, velTex, velOut, posTex, posOut);
        Vec3Image wantVel, wantPos;
        cpuMedian(vel, pos, n, wantVel, wantPos);
        std::vector<float> w;
        Vec3Image gotVel = readVec3(velOut, &w), gotPos = readVec3(posOut);
        int wrong = 0;
        for (size_t i = 0; i < vel.data.size(); ++i)
            wrong += gotVel.data[i] != wantVel.data[i] || gotPos.data[i] != wantPos.data[i] || w[i] != 1.0f;
        EXPECT_EQ(wrong, 0);
        // With a window of one, every pixel must come out as it went in.
        if (n == 1) {
            EXPECT_EQ(gotVel.data, vel.data) << "a window of one copies";
            EXPECT_EQ(gotPos.data, pos.data);
        }
    }
}

TEST_F(PipelineShaders, MedianOfEqualLengthsKeepsTheCentre) {
    // Every velocity has length 3; each pixel's position names the pixel.
    const int W = 7, H = 7;
    const ofVec3f dirs[3] = {{1, 2, 2}, {2, 1, 2}, {2, 2, 1}};
    Vec3Image vel(W, H), pos(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The directions cycle by (x + 2y) % 3, so neighbours differ while all lengths tie at
            // 3. Any pixel taking a neighbour's sample would change both its velocity and the
            // position that names it.
            vel.at(x, y) = dirs[(x + 2 * y) % 3];
            pos.at(x, y) = ofVec3f(float(x), float(y), 0);
        }
    ofTexture velTex = rgba16f(vel), posTex = rgba16f(pos), velOut = rgba16f(W, H), posOut = rgba16f(W, H);
    ofShader shader;
    loadCompute(shader, "median.comp");
    runMedian(shader, 5, velTex, velOut, posTex, posOut);
    Vec3Image gotVel = readVec3(velOut), gotPos = readVec3(posOut);
    EXPECT_EQ(gotPos.data, pos.data);
    EXPECT_EQ(gotVel.data, vel.data);
}

TEST_F(PipelineShaders, FastMedianGivesThePlainFormsBits) {
    // With groups of 32, 40 x 35 spans two groups on each axis, so the windows cross group
    // borders.
    const int W = 40, H = 35;   // two groups per axis
    Vec3Image vel(W, H), pos(W, H);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-2.0f, 2.0f);
    for (size_t i = 0; i < vel.data.size(); ++i) {
        vel.data[i] = ofVec3f(any(rng), any(rng), any(rng));
        pos.data[i] = ofVec3f(any(rng), any(rng), any(rng));
        // Every fifth velocity is zero. Every seventh is an earlier velocity mirrored in x, with
        // the same length, so the two tie. Index 0 gets both.
        if (i % 5 == 0) vel.data[i] = ofVec3f(0);                        // rejected pixels
        if (i % 7 == 0) vel.data[i] = ofVec3f(-vel.data[i / 2].x, vel.data[i / 2].y, vel.data[i / 2].z);  // ties
    }
    ofTexture velTex = rgba16f(vel), posTex = rgba16f(pos);
    ofTexture fastVel = rgba16f(W, H), fastPos = rgba16f(W, H), plainVel = rgba16f(W, H), plainPos = rgba16f(W, H);
    ofShader fast, plain;
    loadCompute(fast, "median.comp");
    ASSERT_TRUE(tamblor::test::loadPlainMedianShader(plain));
    for (int n : {1, 3, 5, 7, 9}) {
        SCOPED_TRACE(testing::Message() << "window " << n);
        runMedian(fast, n, velTex, fastVel, posTex, fastPos);
        runMedian(plain, n, velTex, plainVel, posTex, plainPos);
        ofShortPixels a, b;
        for (auto [x, y] : {std::pair{&fastVel, &plainVel}, std::pair{&fastPos, &plainPos}}) {
            ofFloatPixels fa, fb;
            x->readToPixels(fa);
            y->readToPixels(fb);
            ASSERT_EQ(fa.size(), fb.size());
            // memcmp compares the raw bits of the two results, so the fast program must match the
            // plain one exactly, not just within a tolerance.
            EXPECT_EQ(std::memcmp(fa.getData(), fb.getData(), fa.getTotalBytes()), 0);
        }
    }
}

// ---- flow view ----------------------------------------------------------------------

TEST_F(PipelineShaders, FlowViewColoursByDirectionAndLength) {
    struct Case { float fx, fy; int r, g, b; };
    const Case cases[] = {
        {3, 0, 255, 240, 240},    // hue 0 at saturation 0.06
        {-3, 0, 255, 240, 240},   // the same hue: the angle is weighted by y, which is 0
        {0, 50, 128, 0, 255},     // hue -0.25
        {0, -50, 128, 255, 0},    // hue 0.25
        {0, 0, 255, 255, 255},    // no flow: white
    };
    const int n = int(std::size(cases));
    std::vector<float> flow;
    for (const Case& c : cases) flow.insert(flow.end(), {c.fx, c.fy});
    ofTexture flowTex;
    flowTex.allocate(n, 1, GL_RG16F);
    flowTex.loadData(flow.data(), n, 1, GL_RG, GL_FLOAT);
    // Nearest filtering makes each one-pixel fragment read exactly its own flow texel.
    flowTex.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    ofFbo fbo;
    fbo.allocate(n, 1, GL_RGB8);
    ofShader viewer;
    ASSERT_TRUE(loadShader(viewer, kOrigin, "shaders/pass.vert", "shaders/optical_flow_viewer.frag", ""));
    fbo.begin();
    // The clear sets the background to opaque black before drawing.
    ofClear(0, 0, 0, 255);
    viewer.begin();
    viewer.setUniformTexture("tex", flowTex, 0);
    // Drawing the flow texture across the n pixels with the viewer bound replaces each texel's
    // value with its view colour.
    flowTex.draw(0, 0, float(n), 1);
    viewer.end();
    fbo.end();
    ofPixels pix;
    fbo.readToPixels(pix);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "flow " << cases[i].fx << ", " << cases[i].fy);
        // The channel count is read from the pixels rather than assumed, so the index stays right
        // whatever layout the read-back gives.
        const int channels = int(pix.getNumChannels());
        EXPECT_NEAR(pix[i * channels], cases[i].r, 1);
        EXPECT_NEAR(pix[i * channels + 1], cases[i].g, 1);
        EXPECT_NEAR(pix[i * channels + 2], cases[i].b, 1);
    }
}

// ---- velocity arrows ----------------------------------------------------------------

// Two points: one at (0, 0, -1) moving 10 cm along x gives a 5 mm ribbon from red to
// green; one without a position (0, 0, 0) gives nothing, whatever its velocity.
TEST_F(PipelineShaders, ArrowIsARibbonFromThePositionToPositionPlusVelocity) {
    Vec3Image pos(2, 1), vel(2, 1);
    pos.at(0, 0) = ofVec3f(0, 0, -1);
    vel.at(0, 0) = ofVec3f(0.1f, 0, 0);
    pos.at(1, 0) = ofVec3f(0, 0, 0);
    vel.at(1, 0) = ofVec3f(0, 0.008f, 0);
    ofTexture posTex = rgba16f(pos), velTex = rgba16f(vel);
    // With nearest filtering, each point reads exactly its own texel of position and velocity.
    posTex.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    velTex.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    // Each point sits at the centre of one texel of the 2 x 1 textures.
    const ofVec2f points[2] = {{0.5f, 0.5f}, {1.5f, 0.5f}};
    ofVbo vbo;
    vbo.setVertexData(points, 2, GL_STATIC_DRAW);
    ofShader arrow;
    ASSERT_TRUE(loadShader(arrow, kOrigin, "shaders/arrow.vert", "shaders/arrow.frag", "shaders/arrow.geom"));

    // 64 x 16 pixels over x -0.05..0.15 and y -0.01..0.01: 3.125 mm and 1.25 mm a pixel.
    ofFbo fbo;
    fbo.allocate(64, 16, GL_RGBA8);
    fbo.begin();
    ofClear(0, 0, 0, 255);
    ofMatrix4x4 projection;
    // z = -1 moved by the translation below still lies well inside the depth range of -10 to 10.
    projection.makeOrthoMatrix(-0.05, 0.15, -0.01, 0.01, -10, 10);
    ofSetMatrixMode(OF_MATRIX_PROJECTION);
    ofLoadMatrix(projection);
    ofSetMatrixMode(OF_MATRIX_MODELVIEW);
    ofLoadIdentityMatrix();
    ofTranslate(0, 0, -1);   // the eye away from both points, so both have a side vector
    // Blending is off, so the ribbon's colours are written as computed over the black clear.
    ofDisableBlendMode();
    arrow.begin();
    arrow.setUniformTexture("pos3d_tex", posTex, 0);
    arrow.setUniformTexture("vel3d_tex", velTex, 1);
    vbo.draw(GL_POINTS, 0, 2);
    arrow.end();
    fbo.end();
    ofPixels pix;
    fbo.readToPixels(pix);
    auto at = [&](int x, int y) {
        const size_t i = (size_t(y) * 64 + x) * pix.getNumChannels();
        return ofVec3f(pix[i], pix[i + 1], pix[i + 2]);
    };
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) lit += at(x, y) != ofVec3f(0);
    // 10 cm at 3.125 mm per pixel gives 32 columns, and 5 mm at 1.25 mm per pixel gives 4 rows.
    // The slack allows for an extra column at each end and an extra row on each side.
    EXPECT_NEAR(lit, 32 * 4, 2 * 4 + 2 * 32) << "32 x 4 pixels: 10 cm long, 5 mm wide";
    // x = 0 falls at column 16 and x = 0.1 at column 48, while y = 0 lies between rows 7 and 8. So
    // (17, 7) is just past the start, where the ribbon is red, and (46, 8) is near the end, where
    // it is green.
    const ofVec3f start = at(17, 7), end = at(46, 8);
    EXPECT_GT(start.x, 200);
    EXPECT_LT(start.y, 55);
    EXPECT_GT(end.y, 200);
    EXPECT_LT(end.x, 55);
    EXPECT_EQ(start.z, 0);
    // Column 8 is at x = -0.025, before the position.
    EXPECT_EQ(at(8, 8), ofVec3f(0)) << "nothing before the position";
    EXPECT_EQ(at(32, 1), ofVec3f(0)) << "nothing beyond the ribbon's width";
    // Column 16 is where a ribbon from (0, 0, 0) along y would show. The rows near the centre are
    // skipped because the first ribbon covers them.
    for (int y : {1, 2, 3, 4, 5, 11, 12, 13, 14, 15})
        EXPECT_EQ(at(16, y), ofVec3f(0)) << "no ribbon for the point without a position, row " << y;
}
