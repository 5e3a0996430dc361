// The pipeline end to end on the simulated sensor at full size: the velocity image of the
// moving sphere agrees with the scene's true 3-D motion per frame, and the still
// background gives zero velocity at its true position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GLTestEnvironment.h"
#include "BufferReaders.h"
#include "SensorRig.h"
#include "SimulatedScene.h"
#include "factories.h"
#include "kinectopticalflow.h"
#include "ofGLUtils.h"

using namespace tamblor::test;

namespace {

float quantile(std::vector<float> v, double q) {
    if (v.empty()) return NAN;
    const size_t k = size_t(q * double(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

}  // namespace

TEST(PipelineScene, VelocityFollowsTheScenesTrueMotionAndStillSurfacesStayStill) {
    REQUIRE_GL_CONTEXT();
    TempDataFolder data;
    SensorRig rig(40 * kinectsim::SimulatedScene::FRAME_PERIOD);
    auto pipeline = makePipeline();
    testing::internal::CaptureStdout();
    pipeline->setup();
    testing::internal::GetCapturedStdout();
    // The whole scene: no clip box, so that the floor and the wall are seen too.
    pipeline->clip = false;

    double t0 = 0, t1 = 0;
    for (int i = 0; i < 4; ++i) {
        t0 = t1;
        t1 = rig.nextFrame(*pipeline);
        ASSERT_FALSE(std::isnan(t1));
        pipeline->update(false);
    }
    const ofFloatPixels pos = readFloats(pipeline->positionFbo.getTexture());
    const ofFloatPixels vel = readFloats(pipeline->velocityFbo.getTexture());

    const kinectsim::SimulatedScene& scene = rig.sensor().scene();
    std::vector<float> movingErrors, stillSpeeds, positionErrors;
    double trueSpeed = 0;
    int rejected = 0;
    const int reach = 6;   // the flow's window, the median's and a margin
    for (int y = reach; y < 424 - reach; y += 2)
        for (int x = reach; x < 512 - reach; x += 2) {
            const size_t i = size_t(y) * 512 + x;
            const ofVec3f p(pos[4 * i], pos[4 * i + 1], pos[4 * i + 2]);
            const ofVec3f v(vel[4 * i], vel[4 * i + 1], vel[4 * i + 2]);
            float dx, dy;
            if (!scene.motionAt(t0, t1, float(x), float(y), dx, dy)) continue;
            const kinectsim::Surface s = scene.surfaceAt(t0, float(x), float(y));
            bool uniform = true;
            for (int j = -reach; j <= reach && uniform; j += reach)
                for (int k = -reach; k <= reach && uniform; k += reach)
                    uniform = scene.surfaceAt(t0, float(x + k), float(y + j)) == s &&
                              scene.surfaceAt(t1, float(x + k) + dx, float(y + j) + dy) == s;
            if (!uniform) continue;
            kinectsim::Vec3 a, b;
            if (!scene.positionAt(t0, float(x), float(y), a) || !scene.positionAt(t1, float(x) + dx, float(y) + dy, b))
                continue;
            if (p == ofVec3f(0)) {
                ++rejected;
                continue;
            }
            positionErrors.push_back((p - ofVec3f(a.x, a.y, a.z)).length());
            const ofVec3f truth(b.x - a.x, b.y - a.y, b.z - a.z);
            if (s == kinectsim::Surface::Sphere && truth.length() > 0.005f) {
                movingErrors.push_back((v - truth).length());
                trueSpeed += truth.length();
            } else if (s == kinectsim::Surface::Floor || s == kinectsim::Surface::Wall) {
                stillSpeeds.push_back(v.length());
            }
        }
    ASSERT_GT(movingErrors.size(), 100u);
    ASSERT_GT(stillSpeeds.size(), 5000u);
    const float meanSpeed = float(trueSpeed / movingErrors.size());
    std::printf("sphere: %zu px, mean true motion %.1f mm/frame, velocity error median %.2f mm, 90%% %.2f mm; "
                "still: %zu px, speed median %.2f mm, 90%% %.2f mm; position error median %.1f mm; rejected %d\n",
                movingErrors.size(), meanSpeed * 1000, quantile(movingErrors, 0.5) * 1000,
                quantile(movingErrors, 0.9) * 1000, stillSpeeds.size(), quantile(stillSpeeds, 0.5) * 1000,
                quantile(stillSpeeds, 0.9) * 1000, quantile(positionErrors, 0.5) * 1000, rejected);
    EXPECT_LT(quantile(movingErrors, 0.5), 0.15f * meanSpeed);
    EXPECT_LT(quantile(movingErrors, 0.9), 0.4f * meanSpeed);
    EXPECT_EQ(quantile(stillSpeeds, 0.5), 0.0f);
    EXPECT_LT(quantile(stillSpeeds, 0.9), 0.002f);
    EXPECT_LT(quantile(positionErrors, 0.5), 0.01f);
    EXPECT_NO_GL_ERROR();
}
