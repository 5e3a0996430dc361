// The simulated sensor SDK and its scene, without GL: the scene against brute-force ray
// casts and its own ground truth, the SDK objects' reference counts, streams, clock,
// coordinate mapper and failure seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "Kinect.h"
#include "KinectTestSeam.h"
#include "SimulatedScene.h"
#include "SimulatedSensor.h"

using namespace kinectsim;

namespace {

// Sizes of the depth and infrared images (W × H) and of the colour image (CW × CH); every buffer
// here is row-major, so pixel (x, y) sits at index y * W + x, or y * CW + x for colour.
constexpr int W = 512, H = 424;
constexpr int CW = 1920, CH = 1080;

// Bilinear sample of a 16-bit image at fractional pixel centre coordinates.
float sample(const std::vector<uint16_t>& img, float x, float y) {
    // Flooring picks the top-left of the four neighbours and fx, fy weight the right and lower
    // ones: x = 3.25 gives x0 = 3, fx = 0.25, so a row blends 0.75 of column 3 with 0.25 of column
    // 4. There is no bounds check: it reads column x0 + 1 and row y0 + 1, so x must stay below W -
    // 1 and y below H - 1.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    auto at = [&](int xx, int yy) { return float(img[size_t(yy) * W + xx]); };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// Owns one reference of an SDK object.
template <class T>
struct Ref {
    // A null p means nothing is held; reset releases the one held reference and nulls p, so the
    // destructor and repeated resets never release twice.
    T* p = nullptr;
    ~Ref() { reset(); }
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
    // Overloading & makes `&ref` yield the T** that SDK getters fill, writing straight into p; it
    // does not release what p already holds, so a Ref should be empty when passed, as the tests
    // ensure with reset or a fresh Ref.
    T** operator&() { return &p; }
    T* operator->() { return p; }
    explicit operator bool() const { return p != nullptr; }
};

}  // namespace

// ---- the scene -------------------------------------------------------------------------

TEST(SimulatedScene, CamerasHaveTheSensorsGeometry) {
    // The figures agree with pinhole geometry: 2·atan(212 / 367.19) ≈ 60° across the 424 rows and
    // 2·atan(256 / 367.19) ≈ 69.8° across the 512 columns.
    EXPECT_NEAR(depthCamera().focal, 367.19f, 0.01f);
    EXPECT_NEAR(depthCamera().verticalFov(), 60.0f, 1e-3f);
    EXPECT_NEAR(depthCamera().horizontalFov(), 69.8f, 0.1f);
    EXPECT_NEAR(colorCamera().horizontalFov(), 84.1f, 0.1f);
    EXPECT_NEAR(colorCamera().verticalFov(), 53.8f, 0.1f);
}

// The renderer draws the static background once and re-casts only around the moving
// objects; every pixel must still be what a full ray cast says.
TEST(SimulatedScene, FrameMatchesThePerPixelGroundTruth) {
    const SimulatedScene scene;
    for (double t : {0.0, 1.7, 4.25, 6.6}) {
        const SceneFrame f = scene.frameAt(t);
        ASSERT_EQ(f.depth.size(), size_t(W * H));
        int mismatches = 0, holes = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t i = size_t(y) * W + x;
                Vec3 p;
                const bool hit = scene.positionAt(t, float(x), float(y), p);
                // The camera looks down -z, so a visible point has negative z and its depth in
                // millimetres is -z·1000; p.z = -2.5 gives 2500. A miss expects 0, and a
                // difference of 1 mm is allowed for rounding.
                const int expected = hit ? int(std::lround(-p.z * 1000.0f)) : 0;
                if (std::abs(int(f.depth[i]) - expected) > 1) ++mismatches;
                // Infrared must be zero exactly where no surface is hit and positive wherever one
                // is, so holes in the two images coincide.
                if (!hit) {
                    ++holes;
                    EXPECT_EQ(f.infrared[i], 0);
                } else {
                    EXPECT_GT(f.infrared[i], 0) << x << "," << y;
                }
            }
        EXPECT_EQ(mismatches, 0) << "t = " << t;
        EXPECT_GT(holes, 1000) << "the opening in the wall is out of range";
    }
}

TEST(SimulatedScene, IsAPureFunctionOfTime) {
    const SimulatedScene a, b;
    // The second argument asks for colour too; two separate scene objects at the same time must
    // give identical images in all three channels.
    const SceneFrame f1 = a.frameAt(2.5, true), f2 = b.frameAt(2.5, true);
    EXPECT_EQ(f1.depth, f2.depth);
    EXPECT_EQ(f1.infrared, f2.infrared);
    EXPECT_EQ(f1.color, f2.color);
    // Colour is RGBA, four bytes per pixel.
    EXPECT_EQ(f1.color.size(), size_t(CW * CH * 4));
    // One frame period later the depth must change, so the equality above is not just a static
    // scene.
    EXPECT_NE(a.frameAt(2.5 + SimulatedScene::FRAME_PERIOD).depth, f1.depth);
}

// What the header promises about the clip box x -4..4, y 0..5, z -4..4 (sensor at the
// origin): floor and wall outside, the sphere inside, the block partly outside.
TEST(SimulatedScene, ObjectsSitInTheClipBoxAsDescribed) {
    const SimulatedScene scene;
    // The box bounds are inclusive on every face.
    auto inBox = [](const Vec3& p) {
        return p.x >= -4 && p.x <= 4 && p.y >= 0 && p.y <= 5 && p.z >= -4 && p.z <= 4;
    };
    int sphereOut = 0, sphereIn = 0, blockIn = 0, blockOut = 0, staticIn = 0;
    // Sampled every 0.5 s over 18 s on every fourth pixel in each direction, so moving objects are
    // caught at many positions.
    for (double t = 0; t < 18.0; t += 0.5)
        for (int y = 0; y < H; y += 4)
            for (int x = 0; x < W; x += 4) {
                Vec3 p;
                if (!scene.positionAt(t, float(x), float(y), p)) continue;
                const Surface s = scene.surfaceAt(t, float(x), float(y));
                const bool in = inBox(p);
                // The conditional picks which counter is incremented: the sphere must never leave
                // the box, the block must be seen on both sides of it, and no floor or wall point
                // may fall inside.
                if (s == Surface::Sphere) (in ? sphereIn : sphereOut)++;
                if (s == Surface::Block) (in ? blockIn : blockOut)++;
                if ((s == Surface::Floor || s == Surface::Wall) && in) ++staticIn;
            }
    EXPECT_GT(sphereIn, 0);
    EXPECT_EQ(sphereOut, 0);
    EXPECT_GT(blockIn, 0);
    EXPECT_GT(blockOut, 0);
    EXPECT_EQ(staticIn, 0);
}

// The true motion carries a surface point to where the next frame shows it, and the
// infrared texture moves with it (brightness nearly constant along the motion).
TEST(SimulatedScene, TrueMotionFollowsTheSurfaces) {
    const SimulatedScene scene;
    // t1 is exactly one frame after t0, the pair a flow step would see.
    const double t0 = 3.0, t1 = t0 + SimulatedScene::FRAME_PERIOD;
    const SceneFrame f0 = scene.frameAt(t0), f1 = scene.frameAt(t1);
    float maxSphere = 0, maxBlock = 0;
    double brightnessError = 0;
    int checked = 0;
    for (int y = 2; y < H - 2; y += 3)
        for (int x = 2; x < W - 2; x += 3) {
            float dx, dy;
            const Surface s = scene.surfaceAt(t0, float(x), float(y));
            // motionAt fails only where no surface is hit at t0.
            if (!scene.motionAt(t0, t1, float(x), float(y), dx, dy)) {
                EXPECT_EQ(s, Surface::None);
                continue;
            }
            const float m = std::hypot(dx, dy);
            // Floor and wall are static, so their motion must be exactly zero, not just small.
            if (s == Surface::Floor || s == Surface::Wall) {
                ASSERT_EQ(m, 0.0f);
                continue;
            }
            (s == Surface::Sphere ? maxSphere : maxBlock) = std::max(
                s == Surface::Sphere ? maxSphere : maxBlock, m);
            // Where the true motion says the point at (x, y) appears in the next frame.
            const float x1 = x + dx, y1 = y + dy;
            // Only points still seen on the same surface, away from its outline.
            bool interior = true;
            // A 3 × 3 neighbourhood at ±1.5 px must lie on the same surface at both times; this
            // drops outlines and points that become occluded, where brightness cannot be compared.
            for (float oy : {-1.5f, 0.0f, 1.5f})
                for (float ox : {-1.5f, 0.0f, 1.5f})
                    interior = interior && scene.surfaceAt(t1, x1 + ox, y1 + oy) == s &&
                               scene.surfaceAt(t0, x + ox, y + oy) == s;
            if (!interior) continue;
            Vec3 p1;
            ASSERT_TRUE(scene.positionAt(t1, x1, y1, p1));
            Vec3 p0;
            scene.positionAt(t0, float(x), float(y), p0);
            const float ir0 = f0.infrared[size_t(y) * W + x];
            const float ir1 = sample(f1.infrared, x1, y1);
            // Relative error, with the divisor floored at 1 so a zero infrared value cannot divide
            // by zero.
            brightnessError += std::fabs(ir1 - ir0) / std::max(ir0, 1.0f);
            ++checked;
        }
    // At least 500 interior samples; mean brightness change below 3 %; sphere motion between 1 and
    // 5 px per frame; the block moving by more than 0.1 px.
    ASSERT_GT(checked, 500);
    EXPECT_LT(brightnessError / checked, 0.03) << "texture does not move with the surface";
    EXPECT_GT(maxSphere, 1.0f);
    EXPECT_LT(maxSphere, 5.0f);
    EXPECT_GT(maxBlock, 0.1f);
    // Rounding to quarter pixels: a peak of 2.3 px gives 9; the two peaks must land in different
    // quarters.
    EXPECT_NE(std::lround(maxSphere * 4), std::lround(maxBlock * 4)) << "different velocities";
}

// Optical flow needs texture at every scale it works on: fine (2 px) and coarse (30 px).
TEST(SimulatedScene, InfraredHasDetailAtFineAndCoarseScales) {
    const SimulatedScene scene;
    const SceneFrame f = scene.frameAt(1.0);
    // For each lag the mean absolute difference between pixels that far apart, relative to the
    // mean brightness, must exceed 4 %.
    for (int lag : {2, 8, 30}) {
        double diff = 0, mean = 0;
        int n = 0;
        // Only rows 10 to 199 are used, and zero pixels (holes) are skipped so they do not count
        // as texture.
        for (int y = 10; y < 200; ++y)          // the wall and the objects
            for (int x = 0; x + lag < W; ++x) {
                const float a = f.infrared[size_t(y) * W + x], b = f.infrared[size_t(y) * W + x + lag];
                if (a == 0 || b == 0) continue;
                diff += std::fabs(a - b);
                mean += a;
                ++n;
            }
        EXPECT_GT(diff / mean, 0.04) << "lag " << lag;
    }
}

// ---- the sensor and its objects --------------------------------------------------------

class SimulatedSdk : public ::testing::Test {
protected:
    // A manual clock starting at 2.0 means frames appear only when the test calls step();
    // setDefaultSensor makes GetDefaultKinectSensor hand out this sensor.
    void SetUp() override {
        SensorOptions o;
        o.manualClock = true;
        o.startTime = 2.0;
        sensor = SimulatedSensor::create(o);
        setDefaultSensor(sensor);
    }
    // Reader and sensor Refs go first, then injected failures, hooks and the default; only then
    // may the count of live objects be zero and the references be back to the one from create,
    // which the final Release drops.
    void TearDown() override {
        reader.reset();
        kinect.reset();
        clearFailures();
        clearCallHooks();
        setDefaultSensor(nullptr);
        EXPECT_EQ(sensor->liveObjects(), 0) << "an SDK object was not released";
        EXPECT_EQ(sensor->references(), 1u);
        sensor->Release();
    }
    // Opens the default sensor and a reader of `sources`.
    void open(DWORD sources) {
        ASSERT_EQ(GetDefaultKinectSensor(&kinect), S_OK);
        ASSERT_EQ(kinect->Open(), S_OK);
        ASSERT_EQ(kinect->OpenMultiSourceFrameReader(sources, &reader), S_OK);
    }
    ScopedSeam seam;
    SimulatedSensor* sensor = nullptr;
    Ref<IKinectSensor> kinect;
    Ref<IMultiSourceFrameReader> reader;
};

TEST_F(SimulatedSdk, DefaultSensorIsHandedOutWithAReference) {
    // Each handed-out sensor or mapper adds one reference, and leaving the block must return both
    // counts to where they were.
    EXPECT_EQ(sensor->references(), 2u);   // the test's and the seam's
    {
        Ref<IKinectSensor> k;
        ASSERT_EQ(GetDefaultKinectSensor(&k), S_OK);
        EXPECT_EQ(k.p, sensor);
        EXPECT_EQ(sensor->references(), 3u);
        Ref<ICoordinateMapper> m;
        ASSERT_EQ(k->get_CoordinateMapper(&m), S_OK);
        EXPECT_EQ(sensor->mapperReferences(), 2u);
    }
    EXPECT_EQ(sensor->references(), 2u);
    EXPECT_EQ(sensor->mapperReferences(), 1u);
    // A null out-pointer is refused with E_POINTER.
    EXPECT_EQ(GetDefaultKinectSensor(nullptr), E_POINTER);
}

TEST_F(SimulatedSdk, ReaderGetsOnlyNewerFramesAndTheNewestOfThem) {
    open(FrameSourceTypes_Depth | FrameSourceTypes_Infrared);
    Ref<IMultiSourceFrame> frame;
    // Before any step there is no frame: E_PENDING and the out-pointer stays null.
    EXPECT_EQ(reader->AcquireLatestFrame(&frame), E_PENDING);
    EXPECT_EQ(frame.p, nullptr);
    sensor->step();
    // After two steps only the later frame is delivered; with the clock at 2.0 it lies one period
    // past the start.
    const double newest = sensor->step();
    ASSERT_EQ(reader->AcquireLatestFrame(&frame), S_OK);
    {
        Ref<IMultiSourceFrame> again;
        // A frame already acquired is not handed out again until another step.
        EXPECT_EQ(reader->AcquireLatestFrame(&again), E_PENDING) << "the same frame twice";
    }
    Ref<IDepthFrameReference> ref;
    ASSERT_EQ(frame->get_DepthFrameReference(&ref), S_OK);
    Ref<IDepthFrame> depth;
    ASSERT_EQ(ref->AcquireFrame(&depth), S_OK);
    UINT n = 0;
    UINT16* buf = nullptr;
    ASSERT_EQ(depth->AccessUnderlyingBuffer(&n, &buf), S_OK);
    const SceneFrame truth = sensor->scene().frameAt(newest);
    EXPECT_TRUE(std::equal(buf, buf + n, truth.depth.begin())) << "not the newest frame";
    EXPECT_DOUBLE_EQ(newest, 2.0 + SimulatedScene::FRAME_PERIOD);
    // Only the one successful acquire is counted; the E_PENDING answers are not.
    EXPECT_EQ(sensor->framesAcquired(), 1u);
}

TEST_F(SimulatedSdk, FramesCarryTheScenesImagesAndTheRequestedStreamsOnly) {
    struct Case {
        DWORD sources;
        bool depth, infrared, color;
    };
    // Each source mask is paired with the streams it must yield: 8 depth, 2 infrared, 1 colour, 10
    // both depth and infrared, 11 all three.
    for (const Case c : {Case{10, true, true, false}, Case{8, true, false, false},
                         Case{2, false, true, false}, Case{11, true, true, true},
                         Case{1, false, false, true}}) {
        SCOPED_TRACE(c.sources);
        open(c.sources);
        EXPECT_EQ(sensor->lastReaderSources(), c.sources);
        const double t = sensor->step();
        // Colour is rendered for the ground truth only when the case requests it.
        const SceneFrame truth = sensor->scene().frameAt(t, c.color);
        Ref<IMultiSourceFrame> frame;
        ASSERT_EQ(reader->AcquireLatestFrame(&frame), S_OK);

        Ref<IDepthFrameReference> dref;
        ASSERT_EQ(frame->get_DepthFrameReference(&dref), S_OK);
        Ref<IDepthFrame> depth;
        const HRESULT hd = dref->AcquireFrame(&depth);
        // An unrequested stream may fail to acquire or hand out null; either counts as absent.
        EXPECT_EQ(SUCCEEDED(hd) && depth, c.depth);
        if (depth) {
            UINT n = 0;
            UINT16* buf = nullptr;
            ASSERT_EQ(depth->AccessUnderlyingBuffer(&n, &buf), S_OK);
            ASSERT_EQ(n, UINT(W * H));
            EXPECT_TRUE(std::equal(buf, buf + n, truth.depth.begin()));
            Ref<IFrameDescription> d;
            ASSERT_EQ(depth->get_FrameDescription(&d), S_OK);
            float h = 0, v = 0;
            d->get_HorizontalFieldOfView(&h);
            d->get_VerticalFieldOfView(&v);
            EXPECT_FLOAT_EQ(h, depthCamera().horizontalFov());
            EXPECT_FLOAT_EQ(v, 60.0f);
        }
        Ref<IInfraredFrameReference> iref;
        ASSERT_EQ(frame->get_InfraredFrameReference(&iref), S_OK);
        Ref<IInfraredFrame> ir;
        EXPECT_EQ(SUCCEEDED(iref->AcquireFrame(&ir)) && ir, c.infrared);
        if (ir) {
            UINT n = 0;
            UINT16* buf = nullptr;
            ASSERT_EQ(ir->AccessUnderlyingBuffer(&n, &buf), S_OK);
            EXPECT_TRUE(std::equal(buf, buf + n, truth.infrared.begin()));
        }
        Ref<IColorFrameReference> cref;
        // The frame reference is granted even for an unrequested stream; only acquiring the frame
        // from it fails.
        ASSERT_EQ(frame->get_ColorFrameReference(&cref), S_OK) << "granted for every stream";
        Ref<IColorFrame> color;
        EXPECT_EQ(SUCCEEDED(cref->AcquireFrame(&color)) && color, c.color);
        if (color) {
            std::vector<BYTE> rgba(size_t(CW) * CH * 4);
            // One byte short of the buffer is refused, as is BGRA order; only RGBA into the exact
            // size succeeds.
            EXPECT_EQ(color->CopyConvertedFrameDataToArray(UINT(rgba.size() - 1), rgba.data(),
                                                           ColorImageFormat_Rgba),
                      E_INVALIDARG);
            EXPECT_EQ(color->CopyConvertedFrameDataToArray(UINT(rgba.size()), rgba.data(),
                                                           ColorImageFormat_Bgra),
                      E_INVALIDARG);
            ASSERT_EQ(color->CopyConvertedFrameDataToArray(UINT(rgba.size()), rgba.data(),
                                                           ColorImageFormat_Rgba),
                      S_OK);
            EXPECT_EQ(rgba, truth.color);
            Ref<IFrameDescription> d;
            ASSERT_EQ(color->get_FrameDescription(&d), S_OK);
            float h = 0;
            d->get_HorizontalFieldOfView(&h);
            EXPECT_FLOAT_EQ(h, colorCamera().horizontalFov());
        }
        // Releasing both each round lets the next case open afresh and keeps TearDown's
        // live-object count at zero.
        reader.reset();
        kinect.reset();
    }
}

TEST_F(SimulatedSdk, ClosedSensorDeliversNothing) {
    ASSERT_EQ(GetDefaultKinectSensor(&kinect), S_OK);
    // The reader is opened before the sensor is.
    ASSERT_EQ(kinect->OpenMultiSourceFrameReader(10, &reader), S_OK);
    sensor->step();
    Ref<IMultiSourceFrame> frame;
    // While closed, a step's frame is not delivered.
    EXPECT_EQ(reader->AcquireLatestFrame(&frame), E_PENDING);
    ASSERT_EQ(kinect->Open(), S_OK);
    // Once opened, the frame stepped while closed becomes available.
    EXPECT_EQ(reader->AcquireLatestFrame(&frame), S_OK);
    frame.reset();
    ASSERT_EQ(kinect->Close(), S_OK);
    sensor->step();
    // After Close a new step delivers nothing again.
    EXPECT_EQ(reader->AcquireLatestFrame(&frame), E_PENDING);
    EXPECT_EQ(sensor->openCount(), 1);
    EXPECT_EQ(sensor->closeCount(), 1);
}

TEST_F(SimulatedSdk, InjectedFailuresReturnTheCodeAndHandOutNull) {
    open(10);
    sensor->step();
    const HRESULT code = HRESULT(0x80070005);
    // With a count of 1 only the next call fails; it returns the given code and leaves the
    // out-pointer null.
    failCall(Call::AcquireLatestFrame, code, 1);
    Ref<IMultiSourceFrame> frame;
    EXPECT_EQ(reader->AcquireLatestFrame(&frame), code);
    EXPECT_EQ(frame.p, nullptr);
    ASSERT_EQ(reader->AcquireLatestFrame(&frame), S_OK) << "the failure was for one call";

    // Without a count the failure lasts until clearFailures, as three calls in a row show.
    failCall(Call::GetInfraredFrameReference, E_FAIL);
    for (int i = 0; i < 3; ++i) {
        Ref<IInfraredFrameReference> r;
        EXPECT_EQ(frame->get_InfraredFrameReference(&r), E_FAIL);
        EXPECT_EQ(r.p, nullptr);
    }
    clearFailures();
    Ref<IInfraredFrameReference> r;
    EXPECT_EQ(frame->get_InfraredFrameReference(&r), S_OK);

    int hooked = 0;
    // The hook runs inside the SDK call, before the injected failure is returned.
    setCallHook(Call::SensorClose, [&] {
        EXPECT_TRUE(insideSdkCall());
        ++hooked;
    });
    failCall(Call::SensorClose, E_PENDING, 1);
    EXPECT_EQ(kinect->Close(), E_PENDING);
    // A failed Close leaves the sensor open.
    EXPECT_TRUE(sensor->isOpen());
    EXPECT_EQ(hooked, 1);
    EXPECT_FALSE(insideSdkCall());
}

// ---- coordinate mapper -----------------------------------------------------------------

TEST_F(SimulatedSdk, MapperMapsBothWaysConsistently) {
    const SimulatedScene& scene = sensor->scene();
    std::vector<uint16_t> depth(W * H), ir(W * H);
    // Depth and infrared are rendered straight into caller buffers, without stepping the sensor.
    scene.renderDepthInfrared(3.3, depth.data(), ir.data());
    Ref<ICoordinateMapper> mapper;
    ASSERT_EQ(sensor->get_CoordinateMapper(&mapper), S_OK);
    std::vector<ColorSpacePoint> toColor(W * H);
    std::vector<DepthSpacePoint> toDepth(size_t(CW) * CH);
    // Depth to colour yields one point per depth pixel; colour to depth takes the same depth frame
    // and yields one point per colour pixel.
    ASSERT_EQ(mapper->MapDepthFrameToColorSpace(W * H, depth.data(), W * H, toColor.data()), S_OK);
    ASSERT_EQ(mapper->MapColorFrameToDepthSpace(W * H, depth.data(), CW * CH, toDepth.data()), S_OK);

    int roundTrips = 0, far = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            const ColorSpacePoint c = toColor[i];
            // Pixels without depth map to negative infinity on both axes.
            if (depth[i] == 0) {
                EXPECT_TRUE(std::isinf(c.X) && c.X < 0 && std::isinf(c.Y) && c.Y < 0);
                continue;
            }
            // The depth pixel's own 3-D point, projected by the colour camera.
            Vec3 p;
            ASSERT_TRUE(scene.positionAt(3.3, float(x), float(y), p));
            const PinholeCamera& cc = colorCamera();
            // Colour projection: the point is shifted by the camera's x offset, divided by the
            // positive distance -p.z, and v subtracts because image rows grow downward while y
            // grows upward.
            const float u = cc.cx + cc.focal * (p.x - cc.offsetX) / -p.z;
            const float v = cc.cy - cc.focal * p.y / -p.z;
            ASSERT_NEAR(c.X, u, 0.05f);
            ASSERT_NEAR(c.Y, v, 0.05f);
            // The mapped point is rounded to the nearest colour pixel; points outside the colour
            // image are skipped.
            const int iu = int(std::lround(c.X)), iv = int(std::lround(c.Y));
            if (iu < 0 || iu >= CW || iv < 0 || iv >= CH) continue;
            const DepthSpacePoint back = toDepth[size_t(iv) * CW + iu];
            // Infinity on the way back means the colour camera sees another surface there.
            if (std::isinf(back.X)) continue;   // hidden from the colour camera
            // Mapping back within 1 px counts as a round trip; misses must stay below 2 % of round
            // trips.
            if (std::hypot(back.X - x, back.Y - y) < 1.0f) ++roundTrips;
            else ++far;
        }
    EXPECT_GT(roundTrips, 100000);
    EXPECT_LT(far, roundTrips / 50) << "colour pixels map back near their depth pixel";

    // The colour camera sees wider than the depth camera: its outer columns map nowhere.
    for (int v = 0; v < CH; v += 97) {
        EXPECT_TRUE(std::isinf(toDepth[size_t(v) * CW].X));
        EXPECT_TRUE(std::isinf(toDepth[size_t(v) * CW + CW - 1].Y));
        EXPECT_FALSE(std::isinf(toDepth[size_t(v) * CW + CW / 2].X));
    }
}

TEST_F(SimulatedSdk, MapperRejectsWrongCountsAndNullBuffers) {
    // A constant depth of 1000 on every pixel, so only the counts and pointers decide the result.
    std::vector<uint16_t> depth(W * H, 1000);
    std::vector<ColorSpacePoint> c(W * H);
    std::vector<DepthSpacePoint> d(size_t(CW) * CH);
    Ref<ICoordinateMapper> m;
    ASSERT_EQ(sensor->get_CoordinateMapper(&m), S_OK);
    EXPECT_EQ(m->MapDepthFrameToColorSpace(W * H - 1, depth.data(), W * H, c.data()), E_INVALIDARG);
    EXPECT_EQ(m->MapDepthFrameToColorSpace(W * H, depth.data(), W * H + 1, c.data()), E_INVALIDARG);
    EXPECT_EQ(m->MapDepthFrameToColorSpace(W * H, nullptr, W * H, c.data()), E_POINTER);
    // Colour to depth must have an output of CW × CH points; W × H is refused.
    EXPECT_EQ(m->MapColorFrameToDepthSpace(W * H, depth.data(), W * H, d.data()), E_INVALIDARG);
    EXPECT_EQ(m->MapColorFrameToDepthSpace(W * H, depth.data(), CW * CH, nullptr), E_POINTER);
}

// ---- the real-time clock ---------------------------------------------------------------

TEST(SimulatedSensorClock, RendersFramesOnItsOwnThreadWhileOpen) {
    ScopedSeam seam;
    Ref<IKinectSensor> kinect;
    // No sensor is set as default here, so this runs on its own clock instead of the manual one.
    ASSERT_EQ(GetDefaultKinectSensor(&kinect), S_OK);   // a fresh simulated sensor
    // The cast relies on the default sensor under the seam being a SimulatedSensor.
    auto* sim = static_cast<SimulatedSensor*>(kinect.p);
    ASSERT_EQ(kinect->Open(), S_OK);
    Ref<IMultiSourceFrameReader> reader;
    ASSERT_EQ(kinect->OpenMultiSourceFrameReader(10, &reader), S_OK);
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    double last = -1;
    // Polls without sleeping until three frames arrive or 20 s pass.
    while (frames < 3 && std::chrono::steady_clock::now() < deadline) {
        Ref<IMultiSourceFrame> f;
        if (SUCCEEDED(reader->AcquireLatestFrame(&f))) {
            const double t = sim->latestFrameTime();
            // std::remainder gives a value within half a period of zero, so near zero means t is a
            // whole number of periods; times must not go backwards.
            EXPECT_NEAR(std::remainder(t, SimulatedScene::FRAME_PERIOD), 0.0, 1e-9);
            EXPECT_GE(t, last);
            last = t;
            ++frames;
        }
    }
    EXPECT_EQ(frames, 3);
    ASSERT_EQ(kinect->Close(), S_OK);
    // After Close the render thread must stop: the count taken now must not grow over the next 100
    // ms.
    const uint64_t rendered = sim->framesRendered();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim->framesRendered(), rendered) << "rendering goes on after Close";
}
