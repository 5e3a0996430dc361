// The flow of two successive infrared frames of the simulated sensor at the sensor's full
// size with the default parameters: against the scene's true image motion, the optimised
// flow program against its plain form on images with dark, textureless parts, and how
// many texels its fast path leaves to the plain steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GLTestEnvironment.h"
#include "FlowComparison.h"
#include "OpticalFlowTestSupport.h"
#include "PlainShaders.h"
#include "SimulatedScene.h"
#include "embeddedshaders.h"
#include "ofBufferObject.h"
#include "ofxopticalflow.h"
#include "shaderloader.h"

using namespace tamblor::test;

namespace {

// The sensor's infrared as the pipeline hands it over: a GL_R16 texture drawn as grey.
ofTexture infraredTexture(const kinectsim::SceneFrame& frame) {
    ofShortPixels pix;
    pix.allocate(512, 424, 1);
    std::copy(frame.infrared.begin(), frame.infrared.end(), pix.getData());
    ofTexture tex;
    tex.allocate(pix);
    return tex;
}

// The two pairs at the sensor's size that the fast path is held on: frames 40 and 41 of
// the scene, and a texture that moves everywhere.
struct ImagePair {
    const char* name;
    ofTexture a, b;
};
std::vector<ImagePair> imagePairs() {
    kinectsim::SimulatedScene scene;
    const double t0 = 40 * kinectsim::SimulatedScene::FRAME_PERIOD, t1 = t0 + kinectsim::SimulatedScene::FRAME_PERIOD;
    WavePattern pattern;
    std::vector<ImagePair> pairs;
    pairs.push_back({"scene", infraredTexture(scene.frameAt(t0)), infraredTexture(scene.frameAt(t1))});
    pairs.push_back({"moving texture", greyTexture(pattern.image(512, 424)), greyTexture(pattern.image(512, 424, 1.3f, -0.7f))});
    return pairs;
}

// The flow program as the tests count its plain steps: the registered text with
// COUNT_PLAIN_TEXELS defined, which adds to the storage buffer at binding 0, at the
// level's width, one for each texel that takes plain steps.
bool loadFlowShaderCountingPlainTexels(ofShader& shader) {
    const std::string version = "#version 430 core\n";
    return loadFlowShaderVariant(shader, version, version + "#define COUNT_PLAIN_TEXELS\n");
}

}  // namespace

TEST(OpticalFlowScene, InfraredFlowFollowsTheTrueMotion) {
    REQUIRE_GL_CONTEXT();
    kinectsim::SimulatedScene scene;
    const double t0 = 40 * kinectsim::SimulatedScene::FRAME_PERIOD, t1 = t0 + kinectsim::SimulatedScene::FRAME_PERIOD;
    const kinectsim::SceneFrame f0 = scene.frameAt(t0), f1 = scene.frameAt(t1);
    ofTexture tex0 = infraredTexture(f0), tex1 = infraredTexture(f1);

    ofxOpticalFlow flow;
    flow.reloadShaders();
    flow.update(tex0);
    flow.update(tex1);
    const CpuImage f = readBack(flow.getFlowTexture());

    // Pixels whose whole summation window (and a margin for the motion) sees one surface
    // at both times, with a true motion well inside the pyramid's range: moving ones and
    // static ones separately.
    std::vector<float> movingErrors, staticErrors;
    double movingLength = 0;
    const int reach = 4 + 4;
    for (int y = reach; y < 424 - reach; y += 2)
        for (int x = reach; x < 512 - reach; x += 2) {
            float dx, dy;
            if (!scene.motionAt(t0, t1, float(x), float(y), dx, dy)) continue;
            const kinectsim::Surface s = scene.surfaceAt(t0, float(x), float(y));
            bool uniform = true;
            for (int j = -reach; j <= reach && uniform; j += reach)
                for (int i = -reach; i <= reach && uniform; i += reach)
                    uniform = scene.surfaceAt(t0, float(x + i), float(y + j)) == s &&
                              scene.surfaceAt(t1, float(x + i) + dx, float(y + j) + dy) == s;
            if (!uniform || std::hypot(dx, dy) > 20.0f) continue;
            const float error = std::hypot(f.at(x, y, 0) - dx, f.at(x, y, 1) - dy);
            if (std::hypot(dx, dy) > 0.25f) {
                movingErrors.push_back(error);
                movingLength += std::hypot(dx, dy);
            } else {
                staticErrors.push_back(error);
            }
        }
    ASSERT_GT(movingErrors.size(), 500u);
    ASSERT_GT(staticErrors.size(), 5000u);
    EXPECT_GT(movingLength / movingErrors.size(), 0.5);
    auto quantile = [](std::vector<float> v, double q) {
        std::nth_element(v.begin(), v.begin() + long(q * (v.size() - 1)), v.end());
        return v[size_t(q * (v.size() - 1))];
    };
    EXPECT_LT(quantile(movingErrors, 0.5), 0.1f);
    EXPECT_LT(quantile(movingErrors, 0.9), 0.25f);
    EXPECT_LT(quantile(staticErrors, 0.5), 0.02f);
    EXPECT_LT(quantile(staticErrors, 0.9), 0.05f);
    printf("moving: %zu px, mean motion %.2f px, median error %.3f, 90%% %.3f; static: %zu px, median %.3f, 90%% %.3f\n",
           movingErrors.size(), movingLength / movingErrors.size(), quantile(movingErrors, 0.5), quantile(movingErrors, 0.9), staticErrors.size(),
           quantile(staticErrors, 0.5), quantile(staticErrors, 0.9));
}

// Dark parts of the infrared leave windows whose matrix is singular at float precision,
// where the least tiny difference in a sum moves the step by pixels; the moving texture
// keeps every iteration running everywhere.
TEST(OpticalFlowScene, OptimisedFlowGivesThePlainFormsBits) {
    REQUIRE_GL_CONTEXT();
    for (ImagePair& pair : imagePairs()) {
        SCOPED_TRACE(pair.name);
        ofxOpticalFlow fast, plain;
        fast.reloadShaders();
        plain.reloadShaders();
        ASSERT_TRUE(loadPlainFlowShader(plain.opticalFlowShader));
        for (ofxOpticalFlow* f : {&fast, &plain}) {
            f->update(pair.a);
            f->update(pair.b);
        }
        expectSameFlowBits(fast, plain);
    }
}

// The plain steps give the fast path's bits, so only a count shows the fast path serving
// fewer texels. The grid cannot serve a texel whose sample points come left of or above
// the image off whole texels: on the moving texture mostly the texels of the left and top
// edges take plain steps, on the scene's frames a few of the top edge. Each level-0 count
// is held to the one of the time of writing with a small margin; the counting program
// must give the shipped program's bits.
TEST(OpticalFlowScene, FewTexelsLeaveTheFastPath) {
    REQUIRE_GL_CONTEXT();
    // Level 0's count of each pair when this was written, and the most it may be.
    const struct {
        GLuint measured, most;
    } limits[] = {{12, 40}, {4348, 4500}};
    std::vector<ImagePair> pairs = imagePairs();
    ofShader countingProgram;
    ASSERT_TRUE(loadFlowShaderCountingPlainTexels(countingProgram));
    const std::vector<GLuint> zeros(512 + 1, 0);   // a count for each width up to level 0's
    const GLsizeiptr bytes = GLsizeiptr(zeros.size() * sizeof(GLuint));
    for (size_t k = 0; k < pairs.size(); ++k) {
        ImagePair& pair = pairs[k];
        SCOPED_TRACE(pair.name);
        ofxOpticalFlow shipped, counting;
        shipped.reloadShaders();
        counting.reloadShaders();
        counting.opticalFlowShader = countingProgram;
        ofBufferObject counts;
        counts.allocate(bytes, zeros.data(), GL_DYNAMIC_READ);
        counts.bindBase(GL_SHADER_STORAGE_BUFFER, 0);
        shipped.update(pair.a);
        shipped.update(pair.b);
        counting.update(pair.a);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        counts.updateData(0, bytes, zeros.data());   // only the flow from a to b counts
        counting.update(pair.b);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        std::vector<GLuint> plain(zeros.size());
        glGetNamedBufferSubData(counts.getId(), 0, bytes, plain.data());
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
        expectSameFlowBits(counting, shipped);
        const GLuint level0 = plain[size_t(counting.slices[0]->flow.getWidth())];
        printf("%s: %u of level 0's texels take plain steps (%u when this test was written)\n", pair.name, level0,
               limits[k].measured);
        EXPECT_GT(level0, 0u);
        EXPECT_LE(level0, limits[k].most);
        EXPECT_NO_GL_ERROR();
    }
}
