// KinectOpticalFlow on the real GL context with a simulated sensor: set-up (point grids,
// cleared depth, settings file), the shader reload, the frame update's rules (median
// size, model matrix, the gate, freeze, no sensor) and the views before the first output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "GLTestEnvironment.h"
#include "KinectTestSeam.h"
#include "LogCapture.h"
#include "BufferReaders.h"
#include "SensorRig.h"
#include "factories.h"
#include "kinectopticalflow.h"
#include "ofFileUtils.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"

using namespace tamblor::test;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A pipeline set up on a manual-clock simulated sensor in a data folder of its own.
class Pipeline : public ::testing::Test {
protected:
    // Skips the test without a GL context, which leaves `rig` null for TearDown. Set-up's standard
    // output is captured so tests can check exactly what set-up printed; the construction test
    // expects the single line "load shader\n".
    void SetUp() override {
        REQUIRE_GL_CONTEXT();
        rig = std::make_unique<SensorRig>(20 * kinectsim::SimulatedScene::FRAME_PERIOD);
        pipeline = makePipeline();
        testing::internal::CaptureStdout();
        pipeline->setup();
        setupOutput = testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // A null rig means SetUp stopped at REQUIRE_GL_CONTEXT, so no GL check runs without a
        // context. The pipeline is released before the rig it was set up on.
        if (!rig) return;
        EXPECT_NO_GL_ERROR();
        pipeline.reset();
        rig.reset();
    }
    // One sensor frame through the update.
    void frame(bool freeze = false) {
        // A NaN from nextFrame fails the test. ASSERT only returns from this helper, so the update
        // is then skipped for that call.
        ASSERT_FALSE(std::isnan(rig->nextFrame(*pipeline)));
        pipeline->update(freeze);
    }

    // Declared first, so it is destroyed after the pipeline and the rig. The settings file and
    // data paths stay valid while they are torn down.
    TempDataFolder data;
    std::unique_ptr<SensorRig> rig;
    std::shared_ptr<KinectOpticalFlow> pipeline;
    std::string setupOutput;
};

// Reads `count` floats from the start of a buffer object. `count` must not exceed the buffer's
// size, or GL records an error that TearDown reports.
std::vector<float> bufferFloats(GLuint buffer, size_t count) {
    std::vector<float> v(count);
    glGetNamedBufferSubData(buffer, 0, GLsizeiptr(count * sizeof(float)), v.data());
    return v;
}

}  // namespace

// ---- set-up -------------------------------------------------------------------------

TEST_F(Pipeline, ConstructionGivesTheDefaultsAndTheSettingsFileName) {
    // Built without setup(), so these are the constructor's values. `cur` and `pre` start as two
    // different indices, 0 and 1.
    KinectOpticalFlow fresh;
    EXPECT_EQ(fresh.getName(), "KinectV2");
    EXPECT_EQ(fresh.settingsFile, "KinectV2-settings.xml");
    EXPECT_TRUE(fresh.clip);
    EXPECT_EQ(fresh.boxSize, ofVec3f(8, 5, 8));
    EXPECT_EQ(fresh.posOut, nullptr);
    EXPECT_EQ(fresh.velOut, nullptr);
    EXPECT_EQ(fresh.cur, 0);
    EXPECT_EQ(fresh.pre, 1);
    // This is the fixture's pipeline, not `fresh`: its setup printed exactly one line.
    EXPECT_EQ(setupOutput, "load shader\n");
}

TEST_F(Pipeline, PointGridsHoldEveryTexelCentreRowByRow) {
    // One vertex per depth texel: 512 × 424 = 217088.
    ASSERT_EQ(pipeline->vbo2d.getNumVertices(), 217088);
    ASSERT_EQ(pipeline->vbo3d.getNumVertices(), 217088);
    const std::vector<float> v2 = bufferFloats(pipeline->vbo2d.getVertexBufferId(), 2 * 217088);
    const std::vector<float> v3 = bufferFloats(pipeline->vbo3d.getVertexBufferId(), 3 * 217088);
    struct Case { size_t index; float x, y; };
    // Vertex i sits at (i % 512 + 0.5, i / 512 + 0.5). Index 511 ends row 0 at x 511.5. Index 512
    // starts row 1 at y 1.5. 217087 = 423 × 512 + 511 is the last texel, at (511.5, 423.5). The 3D
    // grid adds z = 0.
    for (Case c : {Case{0, 0.5f, 0.5f}, Case{511, 511.5f, 0.5f}, Case{512, 0.5f, 1.5f}, Case{217087, 511.5f, 423.5f}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(v2[2 * c.index], c.x);
        EXPECT_EQ(v2[2 * c.index + 1], c.y);
        EXPECT_EQ(v3[3 * c.index], c.x);
        EXPECT_EQ(v3[3 * c.index + 1], c.y);
        EXPECT_EQ(v3[3 * c.index + 2], 0.0f);
    }
}

TEST_F(Pipeline, ImagesAndOutputsAreAllocatedAndThePreviousDepthIsCleared) {
    for (ofTexture* t : {&pipeline->vel3dTex, &pipeline->vel3dMedianTex, &pipeline->pos3dTex, &pipeline->pos3dMedianTex}) {
        EXPECT_EQ(t->getTextureData().glInternalFormat, GL_RGBA16F);
        EXPECT_EQ(t->getWidth(), 512);
        EXPECT_EQ(t->getHeight(), 424);
    }
    // Nearest filtering on both outputs, so a receiver that samples a texel gets the stored value
    // without blending with its neighbours.
    for (ofFbo* f : {&pipeline->positionFbo, &pipeline->velocityFbo}) {
        EXPECT_EQ(f->getTexture().getTextureData().glInternalFormat, GL_RGBA16F);
        EXPECT_EQ(f->getTexture().getTextureData().minFilter, GL_NEAREST);
        EXPECT_EQ(f->getTexture().getTextureData().magFilter, GL_NEAREST);
        EXPECT_EQ(f->getWidth(), 512);
        EXPECT_EQ(f->getHeight(), 424);
    }
    // Both depth images are 16-bit single-channel and zero after set-up.
    for (ofTexture& t : pipeline->depthTex) {
        EXPECT_EQ(t.getTextureData().glInternalFormat, GL_R16);
        ofShortPixels pix;
        t.readToPixels(pix);
        ASSERT_EQ(pix.size(), 512u * 424u);
        EXPECT_TRUE(std::all_of(pix.getData(), pix.getData() + pix.size(), [](uint16_t v) { return v == 0; }));
    }

    // So the first update compares the newest depth with no depth at all: no point.
    frame();
    // Every pixel reads (0, …, …, 1): x is 0 and w is 1. This is the "no point" value the copy
    // test relies on.
    const ofFloatPixels pos = readFloats(pipeline->positionFbo.getTexture());
    for (size_t i = 0; i < 512 * 424; ++i) {
        ASSERT_EQ(pos[4 * i], 0.0f) << i;
        ASSERT_EQ(pos[4 * i + 3], 1.0f) << i;
    }
}

TEST_F(Pipeline, SettingsFileRoundTripsEveryParameterInGroupOrder) {
    KinectOpticalFlow& p = *pipeline;
    EXPECT_EQ(p.gui.getName(), "KKinectV2");
    EXPECT_EQ(p.params.getName(), "KKinectV2");
    // Twelve entries at the top level. The loop below lists fifteen, because the optical-flow
    // group and its three children each have a tag.
    ASSERT_EQ(p.params.size(), 12u);
    p.intensity = 42.5f;
    p.showPointCloud = false;
    p.showVelocityArrow = true;
    p.showVelocityMap = false;
    p.updateOnNewFrame = true;
    p.camDotThreshold = 0.75f;
    p.depthDiffThreshold = 0.25f;
    p.useMedian = false;
    p.medianSize = 7;
    p.position = ofVec3f(1.5f, -2, 3.25f);
    p.rotation = ofVec3f(10, -20, 170);
    p.opticalFlow.maxLevel = 4;
    p.opticalFlow.iterations = 9;
    p.opticalFlow.halfWindow = 3;
    p.gui.saveToFile(p.settingsFile);

    // ofToDataPath resolves into the temporary data folder, so the test reads the file the GUI
    // just wrote.
    const std::string text = readFile(ofToDataPath("KinectV2-settings.xml"));
    ASSERT_FALSE(text.empty());
    // rfind with position 0 checks only the start: the file must begin with the root group's tag.
    EXPECT_EQ(text.rfind("<KKinectV2>", 0), 0u) << text;
    // `last` starts at 0, where the root tag sits, so the first parameter must come after it. Each
    // later tag must come after the one before. The group's own tag precedes its children.
    size_t last = 0;
    for (ofAbstractParameter* param :
         std::initializer_list<ofAbstractParameter*>{&p.intensity, &p.showPointCloud, &p.showVelocityArrow,
                                                     &p.showVelocityMap, &p.updateOnNewFrame, &p.camDotThreshold,
                                                     &p.depthDiffThreshold, &p.useMedian, &p.medianSize,
                                                     &p.position, &p.rotation, &p.opticalFlow.params,
                                                     &p.opticalFlow.maxLevel, &p.opticalFlow.iterations,
                                                     &p.opticalFlow.halfWindow}) {
        // Tags use the escaped name, so a parameter whose name needs escaping is still found.
        const size_t at = text.find("<" + param->getEscapedName() + ">");
        ASSERT_NE(at, std::string::npos) << param->getName();
        EXPECT_GT(at, last) << param->getName() << " out of order";
        last = at;
    }

    // A second pipeline in the same data folder loads them at set-up.
    auto other = makePipeline();
    testing::internal::CaptureStdout();
    other->setup();
    // Discards the second pipeline's set-up output; only the loaded values matter here.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(other->intensity.get(), 42.5f);
    EXPECT_FALSE(other->showPointCloud.get());
    EXPECT_TRUE(other->showVelocityArrow.get());
    EXPECT_FALSE(other->showVelocityMap.get());
    EXPECT_TRUE(other->updateOnNewFrame.get());
    EXPECT_FLOAT_EQ(other->camDotThreshold.get(), 0.75f);
    EXPECT_FLOAT_EQ(other->depthDiffThreshold.get(), 0.25f);
    EXPECT_FALSE(other->useMedian.get());
    EXPECT_EQ(other->medianSize.get(), 7);
    EXPECT_EQ(other->position.get(), ofVec3f(1.5f, -2, 3.25f));
    EXPECT_EQ(other->rotation.get(), ofVec3f(10, -20, 170));
    EXPECT_EQ(other->opticalFlow.maxLevel.get(), 4);
    EXPECT_EQ(other->opticalFlow.iterations.get(), 9);
    EXPECT_EQ(other->opticalFlow.halfWindow.get(), 3);
}

TEST_F(Pipeline, ReloadPrintsOnceAndRelinksAllFourteenPrograms) {
    KinectOpticalFlow& p = *pipeline;
    ofxOpticalFlow& f = p.opticalFlow;
    // The fourteen programs: nine of the pipeline and five of its optical flow.
    ofShader* programs[] = {&p.viewerShader, &p.interpolationShader, &p.arrowShader, &p.p3dShader,
                            &p.posVel3dShader, &p.medianShader, &p.mergeShader, &p.intensityShader,
                            &p.highLowShader, &f.opticalFlowShader, &f.grayShader, &f.downsampleShader,
                            &f.encodeShader, &f.IxIyShader};
    // Unloading first makes the count below measure only what reloadShaders links.
    for (ofShader* s : programs) s->unload();
    LogCapture log;
    testing::internal::CaptureStdout();
    p.reloadShaders();
    // One line for the whole reload, not one per program.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "load shader\n");
    int linked = 0;
    for (ofShader* s : programs) linked += s->isLoaded();
    // The interpolation program has no fragment text; a vertex stage alone still links.
    EXPECT_EQ(linked, 14);
    EXPECT_TRUE(f.firstFrame);
    EXPECT_TRUE(log.contains("empty source")) << "the interpolation fragment stage has no text";
}

// ---- frame update -------------------------------------------------------------------

TEST_F(Pipeline, MedianSizeBecomesOddAndAtMostNine) {
    struct Case { int value, used; };
    // Even values go up to the next odd one (2 → 3, 8 → 9). Values above 9 become 9 (12 → 9).
    // Values below 1 become 1 (0 → 1, -3 → 1).
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{2, 3}, Case{4, 5}, Case{8, 9}, Case{9, 9}, Case{12, 9}, Case{-3, 1}}) {
        pipeline->medianSize = c.value;
        // No frame is delivered, so the clamp runs on an update without a new sensor frame.
        pipeline->update(false);
        EXPECT_EQ(pipeline->medianSize.get(), c.used) << c.value;
    }
}

TEST_F(Pipeline, ModelMatrixRotatesAboutXThenYThenZAndThenTranslates) {
    struct Case { ofVec3f rotation, position, forward; };
    // Rotations are in degrees and applied to (0, 0, -1). About y by 90 gives (-1, 0, 0). About x
    // by 90 gives (0, 1, 0), and a further 90 about z gives (-1, 0, 0). Position (1, 2, 3) alone
    // gives (1, 2, 2). In the last case, rotating first gives (-1, 0, 0) and then +(1, 0, 0) gives
    // the origin. Translating first would give (-1, 0, -1).
    const Case cases[] = {
        {{0, 90, 0}, {0, 0, 0}, {-1, 0, 0}},
        {{90, 0, 90}, {0, 0, 0}, {-1, 0, 0}},   // about x gives (0, 1, 0), then about z
        {{90, 0, 0}, {0, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 2, 3}, {1, 2, 2}},
        {{0, 90, 0}, {1, 0, 0}, {0, 0, 0}},     // the translation comes after the rotation
    };
    for (const Case& c : cases) {
        pipeline->rotation = c.rotation;
        pipeline->position = c.position;
        pipeline->update(false);
        const ofVec3f got = pipeline->modelMatrix.transformPoint(ofVec3f(0, 0, -1));
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << ", position " << c.position);
        // The tolerance absorbs the rounding of sine and cosine at 90 degrees.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.forward[k], 1e-6f);
    }
}

TEST_F(Pipeline, UpdateOnNewFrameSkipsTheInputStageWithoutANewFrame) {
    pipeline->updateOnNewFrame = true;
    frame();
    const int cur = pipeline->cur;
    // One byte per texel, 217088 in all, once a frame has passed.
    const std::vector<uint8_t> depthBytes = payload(pipeline->depthCompressor);
    ASSERT_EQ(depthBytes.size(), 217088u);
    // With updateOnNewFrame on and no frame, the input stage does not run: `cur` stays and the
    // sensor reports no new frame.
    pipeline->update(false);   // no new frame
    EXPECT_EQ(pipeline->cur, cur);
    EXPECT_FALSE(pipeline->kinect->isFrameNew);
    frame();
    // The next real frame runs the stage again, which moves `cur`.
    EXPECT_NE(pipeline->cur, cur);

    // Off, the stage runs on the repeated frame: both depth images then hold the same.
    pipeline->updateOnNewFrame = false;
    // Off, the stage runs on the same sensor frame again. The newest and the previous depth image
    // then hold identical bytes.
    pipeline->update(false);
    ofShortPixels a, b;
    pipeline->depthTex[0].readToPixels(a);
    pipeline->depthTex[1].readToPixels(b);
    EXPECT_EQ(std::memcmp(a.getData(), b.getData(), a.getTotalBytes()), 0);
}

TEST_F(Pipeline, FreezeKeepsBothPayloadsWhileTheOutputsFollowTheParameters) {
    pipeline->clip = false;
    // Three frames, so both depth images hold sensor data and both payloads are full size.
    for (int i = 0; i < 3; ++i) frame();
    const std::vector<uint8_t> depthBytes = payload(pipeline->depthCompressor);
    const std::vector<uint8_t> flowBytes = payload(pipeline->flowCompressor);
    ASSERT_EQ(depthBytes.size(), 217088u);
    ASSERT_EQ(flowBytes.size(), 217088u);
    const ofFloatPixels before = readFloats(pipeline->positionFbo.getTexture());
    const int cur = pipeline->cur;

    pipeline->position = ofVec3f(0, 1, 0);   // the world moves up by a metre
    // A frame arrives but is frozen. The second frozen update has no frame at all. Neither may
    // touch the payloads or `cur`.
    frame(true);
    pipeline->update(true);
    EXPECT_EQ(payload(pipeline->depthCompressor), depthBytes);
    EXPECT_EQ(payload(pipeline->flowCompressor), flowBytes);
    EXPECT_EQ(pipeline->cur, cur);

    const ofFloatPixels after = readFloats(pipeline->positionFbo.getTexture());
    int moved = 0, valid = 0;
    for (size_t i = 0; i < 512 * 424; ++i) {
        // Texels that were (0, 0, 0) had no point and are left out of both counts.
        if (before[4 * i] == 0 && before[4 * i + 1] == 0 && before[4 * i + 2] == 0) continue;
        ++valid;
        // A texel counts as moved when its y grew by 1 within 0.01, following the new position
        // parameter even while frozen.
        moved += std::fabs(after[4 * i + 1] - before[4 * i + 1] - 1.0f) < 0.01f;
    }
    ASSERT_GT(valid, 10000);
    // Integer arithmetic: with 20000 valid texels, more than 18000 must have moved.
    EXPECT_GT(moved, valid * 9 / 10);
}

// positionFbo and velocityFbo are copies of the images bit for bit, with and without the
// median: a receiver that tests for the (0, 0, 0) of "no point" finds every one of them.
TEST_F(Pipeline, OutputCopiesAreTheImagesBitForBit) {
    for (bool median : {true, false}) {
        pipeline->useMedian = median;
        // Two frames per setting, so the previous depth image holds a real frame and flow is
        // computed for the current setting.
        frame();
        frame();
        struct Copy {
            const char* what;
            const ofTexture& image;
            const ofFbo& fbo;
        } copies[] = {{"position", *pipeline->posOut, pipeline->positionFbo},
                      {"velocity", *pipeline->velOut, pipeline->velocityFbo}};
        for (const Copy& c : copies) {
            // Compared as bytes with memcmp, not with ==. A -0 against 0, or differing NaN bits,
            // still count as a difference.
            const ofFloatPixels image = readFloats(c.image), copy = readFloats(c.fbo.getTexture());
            ASSERT_EQ(copy.size(), image.size());
            size_t differ = 0, noPoint = 0, markersLost = 0;
            for (size_t i = 0; i < image.size(); ++i) differ += std::memcmp(&image[i], &copy[i], sizeof(float)) != 0;
            for (size_t i = 0; i < image.size(); i += 4) {
                // Only texels whose image value is (0, 0, 0) are checked for the marker in the
                // copy.
                if (image[i] != 0 || image[i + 1] != 0 || image[i + 2] != 0) continue;
                ++noPoint;
                markersLost += copy[i] != 0 || copy[i + 1] != 0 || copy[i + 2] != 0;
            }
            EXPECT_EQ(differ, 0u) << c.what << (median ? " with" : " without") << " the median: floats of "
                                  << image.size() << " that differ; (0, 0, 0) that is not: " << markersLost;
            // Without enough no-point texels, the marker check would prove nothing.
            EXPECT_GT(noPoint, 1000u) << c.what << ": the scene has pixels without a point";
        }
    }
}

// ---- views --------------------------------------------------------------------------

namespace {
// A 60-degree perspective from `eye` towards the scene, with points of 2 pixels.
void lookAt(const ofVec3f& eye, double aspect) {
    // Sets both matrices through the framework's matrix stack: near plane 0.1 and far plane 100,
    // looking at (0, 0, -2) with y up.
    ofMatrix4x4 view, projection;
    view.makeLookAtViewMatrix(eye, ofVec3f(0, 0, -2), ofVec3f(0, 1, 0));
    projection.makePerspectiveMatrix(60, aspect, 0.1, 100);
    ofSetMatrixMode(OF_MATRIX_PROJECTION);
    ofLoadMatrix(projection);
    ofSetMatrixMode(OF_MATRIX_MODELVIEW);
    ofLoadMatrix(view);
    glPointSize(2);
}

// Adds a depth attachment so the 3D draws have a depth buffer. `format` is the one colour
// attachment's internal format.
void allocateWithDepth(ofFbo& fbo, int width, int height, GLint format) {
    ofFbo::Settings s;
    s.width = width;
    s.height = height;
    s.useDepth = true;
    s.colorFormats = {format};
    fbo.allocate(s);
}
}  // namespace

TEST_F(Pipeline, ViewsDrawNothingBeforeTheFirstOutput) {
    ofFbo target;
    allocateWithDepth(target, 1280, 636, GL_RGBA8);
    // Counts pixels whose RGB differs from the clear colour (10, 20, 30); alpha is ignored.
    // `cloud` chooses the perspective point-cloud draw over the flat draw.
    auto drawn = [&](bool cloud) {
        target.begin();
        ofClear(10, 20, 30, 255);
        if (cloud) {
            lookAt(ofVec3f(0, 0, 3), 1280.0 / 636.0);
            pipeline->drawPointCloud();
        } else {
            pipeline->draw();
        }
        target.end();
        ofPixels pix;
        target.readToPixels(pix);
        size_t changed = 0;
        for (size_t i = 0; i < pix.getWidth() * pix.getHeight(); ++i)
            changed += pix[4 * i] != 10 || pix[4 * i + 1] != 20 || pix[4 * i + 2] != 30;
        return changed;
    };
    // Before any frame, neither draw may change a single pixel.
    EXPECT_EQ(drawn(false), 0u);
    EXPECT_EQ(drawn(true), 0u);
    frame();
    frame();
    // More than a 256 × 424 area must change once two frames have produced output.
    EXPECT_GT(drawn(false), 256u * 424u) << "the previews and the flow view";
    EXPECT_GT(drawn(true), 1000u) << "the point cloud";
}

// The update lists the points for the draws; a draw after the images changed without an
// update, or one that needs arrows the update did not list, lists again. Each picture
// matches drawing every point.
TEST_F(Pipeline, PointCloudListsFollowTheImagesBetweenUpdates) {
    ofFbo target;
    allocateWithDepth(target, 320, 240, GL_RGB8);
    // Draws with compaction on or off as asked, then puts it back on for later draws. The raw
    // bytes are returned so two pictures compare exactly.
    auto picture = [&](bool compact) {
        pipeline->compactPoints = compact;
        target.begin();
        ofClear(0, 0, 0, 255);
        lookAt(ofVec3f(0, 1, 4), 320.0 / 240.0);
        pipeline->drawPointCloud();
        target.end();
        ofPixels pix;
        target.readToPixels(pix);
        pipeline->compactPoints = true;
        return std::vector<unsigned char>(pix.getData(), pix.getData() + pix.size());
    };
    // Arrows off first, so the later switch shows whether a draw lists arrows the update never
    // listed.
    pipeline->showVelocityArrow = false;
    frame();
    frame();
    const std::vector<unsigned char> clipped = picture(true);
    // The compacted lists made by the update must give the same bytes as drawing every point.
    EXPECT_EQ(clipped, picture(false)) << "the update's lists";

    pipeline->clip = false;
    // Both images are recomputed with the clip off but without an update, so the update's lists
    // are out of date for the next draw.
    pipeline->computePosVel3d();
    pipeline->filterMedian();
    const std::vector<unsigned char> unclipped = picture(true);
    EXPECT_EQ(unclipped, picture(false)) << "images changed after the update";
    EXPECT_NE(unclipped, clipped) << "the clip changes the picture";

    // Turned on after the update, so the last update listed no arrows.
    pipeline->showVelocityArrow = true;
    const std::vector<unsigned char> arrows = picture(true);
    EXPECT_EQ(arrows, picture(false)) << "arrows the update did not list";
    EXPECT_NE(arrows, unclipped) << "the arrows show";
}

// ---- without a sensor ---------------------------------------------------------------

TEST(PipelineWithoutSensor, EveryStepRunsOnImagesNoFrameFilled) {
    REQUIRE_GL_CONTEXT();
    TempDataFolder data;
    kinectsim::ScopedSeam seam;
    // The seam makes the sensor lookup fail, so set-up runs with no sensor. It prints "load
    // shader" first and then a line naming the failed call.
    kinectsim::failCall(kinectsim::Call::GetDefaultKinectSensor, E_FAIL);
    auto pipeline = makePipeline();
    testing::internal::CaptureStdout();
    pipeline->setup();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("load shader\n", 0), 0u);
    EXPECT_NE(printed.find("GetDefaultKinectSensor"), std::string::npos) << printed;
    // Two updates without sensor frames still fill both payloads to full size.
    for (int i = 0; i < 2; ++i) pipeline->update(false);
    EXPECT_EQ(payload(pipeline->depthCompressor).size(), 217088u);
    EXPECT_EQ(payload(pipeline->flowCompressor).size(), 217088u);
    // The median is on by default, so the position output is the median image.
    EXPECT_EQ(pipeline->posOut, &pipeline->pos3dMedianTex);
    const ofFloatPixels vel = readFloats(pipeline->velocityFbo.getTexture());
    EXPECT_EQ(vel[0], 0.0f);
    // Pixel 0 of the velocity copy is (0, …, …, 1), as on the cleared images.
    EXPECT_EQ(vel[3], 1.0f);
    pipeline->useMedian = false;
    // A frozen update still changes the output choice to follow useMedian.
    pipeline->update(true);
    EXPECT_EQ(pipeline->velOut, &pipeline->vel3dTex);
    pipeline->draw();
    pipeline->drawPointCloud();
    // Saving works without a sensor, and the file lands in the temporary data folder.
    pipeline->gui.saveToFile(pipeline->settingsFile);
    EXPECT_TRUE(ofFile::doesFileExist(pipeline->settingsFile));
    EXPECT_NO_GL_ERROR();
}

// ---- flow bytes ---------------------------------------------------------------------

TEST(FlowPacking, EachComponentPlus128ClampedAndTruncated) {
    struct Case { float flow; int byte; };
    // flowByte adds 128, clamps to 0…255 and truncates. -0.5 gives 127.5 → 127. 0.99 gives 128.99
    // → 128. 127 gives 255, and 130 clamps to 255. -128 gives 0, and -200 clamps to 0. NaN of
    // either sign gives 128, and the infinities clamp to the ends.
    const Case cases[] = {Case{0, 128},    Case{-0.5f, 127},       Case{0.99f, 128},        Case{127, 255},
                          Case{130, 255},  Case{-128, 0},          Case{-200, 0},           Case{std::nanf(""), 128},
                          Case{-std::nanf(""), 128}, Case{INFINITY, 255}, Case{-INFINITY, 0}};
    for (Case c : cases) EXPECT_EQ(flowByte(c.flow), c.byte) << c.flow;
    // The same values through the packing of a whole image, long enough for its vectors.
    ofFloatPixels many;
    // 37 × 3 texels with 2 channels is 222 values: the 11 cases cycle 20 times and then two more.
    many.allocate(37, 3, 2);
    ofPixels packed;
    for (size_t i = 0; i < many.size(); ++i) many[i] = cases[i % std::size(cases)].flow;
    packFlow(many, packed);
    for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(packed[i], cases[i % std::size(cases)].byte) << "value " << i;

    ofFloatPixels flow;
    flow.allocate(3, 2, 2);
    // Values run from -3 to 8 over the 12 entries, so byte i is value + 128 = 125 + i.
    for (size_t i = 0; i < flow.size(); ++i) flow[i] = float(i) - 3.0f;
    ofPixels bytes;
    packFlow(flow, bytes);
    ASSERT_EQ(bytes.getNumChannels(), 2u);
    ASSERT_EQ(bytes.getWidth(), 3u);
    for (size_t i = 0; i < flow.size(); ++i) EXPECT_EQ(bytes[i], 125 + int(i)) << "byte " << i;
}
