// The flow of two successive infrared frames of the simulated sensor at the sensor's full
// size with the default parameters: against the scene's true image motion, and the
// optimised flow program against its plain form on images with dark, textureless parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GLTestEnvironment.h"
#include "FlowComparison.h"
#include "OpticalFlowTestSupport.h"
#include "PlainShaders.h"
#include "SimulatedScene.h"
#include "ofxopticalflow.h"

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
    kinectsim::SimulatedScene scene;
    const double t0 = 40 * kinectsim::SimulatedScene::FRAME_PERIOD, t1 = t0 + kinectsim::SimulatedScene::FRAME_PERIOD;
    WavePattern pattern;
    struct Pair {
        const char* name;
        ofTexture a, b;
    } pairs[] = {{"scene", infraredTexture(scene.frameAt(t0)), infraredTexture(scene.frameAt(t1))},
                 {"moving texture", greyTexture(pattern.image(512, 424)), greyTexture(pattern.image(512, 424, 1.3f, -0.7f))}};
    for (Pair& pair : pairs) {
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
