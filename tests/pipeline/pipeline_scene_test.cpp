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

// Whether a pixel lies within `reach` pixels, in x and in y, of a marked one: a summed-area
// table of the marks answers each question in four look-ups.
class MarkedNearby {
public:
    MarkedNearby(const std::vector<bool>& marks, int w, int h) : w_(w), h_(h), sums_(size_t(w + 1) * (h + 1), 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(x + 1, y + 1) = int(marks[size_t(y) * w + x]) + at(x + 1, y) + at(x, y + 1) - at(x, y);
    }
    bool operator()(int x, int y, int reach) const {
        const int x0 = std::max(0, x - reach), x1 = std::min(w_, x + reach + 1);
        const int y0 = std::max(0, y - reach), y1 = std::min(h_, y + reach + 1);
        return sum(x1, y1) - sum(x1, y0) - sum(x0, y1) + sum(x0, y0) > 0;
    }

private:
    int& at(int x, int y) { return sums_[size_t(y) * (w_ + 1) + x]; }
    int sum(int x, int y) const { return sums_[size_t(y) * (w_ + 1) + x]; }
    int w_, h_;
    std::vector<int> sums_;
};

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

// Beside a moving object the flow's window and its coarse levels carry the object's motion
// onto the still surfaces next to it; away from moving things a still point's velocity is
// exactly zero. Pairs 1 and 2 frames apart, as the program takes them at 30 and 15 updates
// a second.
TEST(PipelineScene, StillSurfacesAwayFromMovingObjectsHaveExactlyZeroVelocity) {
    REQUIRE_GL_CONTEXT();
    constexpr int W = 512, H = 424;
    constexpr int REACH = 120;   // pixels from a moving object, in x and in y
    TempDataFolder data;
    SensorRig rig;
    auto pipeline = makePipeline();
    testing::internal::CaptureStdout();
    pipeline->setup();
    testing::internal::GetCapturedStdout();
    pipeline->clip = false;   // the floor and the wall lie outside the default box
    const kinectsim::SimulatedScene& scene = rig.sensor().scene();

    for (double t0 : sceneMoments({1.0, 6.75}))
        for (int gap : {1, 2}) {
            SCOPED_TRACE("pair at " + std::to_string(t0) + " s, " + std::to_string(gap) + " frames apart");
            const double t1 = rig.pairAt(*pipeline, t0, gap, [&] { pipeline->update(false); });
            ASSERT_FALSE(std::isnan(t1));
            const ofFloatPixels pos = readFloats(pipeline->positionFbo.getTexture());
            const ofFloatPixels vel = readFloats(pipeline->velocityFbo.getTexture());

            // What each pixel sees in both frames, and where the sphere or the block is in either.
            const double tBefore = t1 - gap * kinectsim::SimulatedScene::FRAME_PERIOD;
            using kinectsim::Surface;
            auto onObject = [](Surface s) { return s == Surface::Sphere || s == Surface::Block; };
            std::vector<Surface> before(size_t(W) * H), after(before.size());
            std::vector<bool> moving(before.size());
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const size_t i = size_t(y) * W + x;
                    before[i] = scene.surfaceAt(tBefore, float(x), float(y));
                    after[i] = scene.surfaceAt(t1, float(x), float(y));
                    moving[i] = onObject(before[i]) || onObject(after[i]);
                }
            const MarkedNearby movingNear(moving, W, H);

            size_t kept = 0, carried = 0, far = 0;
            float fastest = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const size_t i = size_t(y) * W + x;
                    const bool still = before[i] == Surface::Floor || before[i] == Surface::Wall;
                    if (!still || after[i] != before[i]) continue;
                    const ofVec3f p(pos[4 * i], pos[4 * i + 1], pos[4 * i + 2]);
                    const ofVec3f v(vel[4 * i], vel[4 * i + 1], vel[4 * i + 2]);
                    if (p == ofVec3f(0)) continue;   // rejected: no point
                    ++kept;
                    if (v == ofVec3f(0)) continue;
                    ++carried;
                    fastest = std::max(fastest, v.length());
                    if (!movingNear(x, y, REACH) && ++far <= 5)
                        ADD_FAILURE() << "still pixel " << x << ", " << y << " far from moving ones has velocity "
                                      << v;
                }
            std::printf("pair at %.3f s, %d apart: %zu still points, %zu of them with a velocity, up to %.3f m\n",
                        t0, gap, kept, carried, fastest);
            EXPECT_GT(kept, 150000u) << "the floor and the wall are seen";
            EXPECT_EQ(far, 0u) << "still points with a velocity farther than " << REACH << " pixels from moving ones";
            EXPECT_LT(carried, kept / 10);
        }
    EXPECT_NO_GL_ERROR();
}
