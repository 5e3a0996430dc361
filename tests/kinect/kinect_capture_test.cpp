// The capture object on the simulated sensor and a real GL context: opening and its
// failures, the capture step and its failures, the triple-buffer hand-over, the colour
// registration, the uploads and the destructor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "GLTestEnvironment.h"
#include "KinectTestSeam.h"
#include "LogCapture.h"
#include "SimulatedSensor.h"
#include "ofGLUtils.h"
#include "ofxZVKinectV2.h"

using namespace kinectsim;
using tamblor::test::LogCapture;

// ---- allocation counter ----------------------------------------------------------------
// Counts allocations made on a thread that asked for it, outside the SDK's own calls.

namespace {
// Summed over every thread that counts. It is atomic because the capture thread increments it
// while the test thread resets and reads it.
std::atomic<long> countedAllocations{0};
// This is per thread and false by default. Only the capture thread's hook in StepsAllocateNothing
// sets it, so allocations on the test thread are never counted.
thread_local bool countAllocations = false;
}  // namespace

// Replaces the global allocator for the whole test binary. It counts only when this thread asked
// for counting and no SDK call is in progress. A zero-byte request becomes one byte so a distinct
// pointer is still returned. A failed malloc throws bad_alloc as operator new must.
void* operator new(std::size_t n) {
    if (countAllocations && !insideSdkCall()) ++countedAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The array form goes through the scalar one, so array allocations are counted the same way.
void* operator new[](std::size_t n) { return operator new(n); }
// Every delete form frees with free because every new above takes its memory from malloc. The
// sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int W = DEPTH_WIDTH, H = DEPTH_HEIGHT;
const std::chrono::seconds PATIENCE(30);   // only a bound on a hung test, never a figure

// Builds the exact line the capture object reports for a failed call: the code in decimal, then
// the call's source text. For example, code 5 and "X" give "error: code = 5, X".
std::string errorLine(HRESULT code, const std::string& call) {
    return "error: code = " + std::to_string(code) + ", " + call;
}

// The reader-opening call's source text exactly as reported. It is compared character for
// character, so any change of spacing in it breaks the opening test.
const char* const READER_TEXT =
    "m_pKinectSensor->OpenMultiSourceFrameReader( ((dataType & DEPTH_DATA) ? "
    "FrameSourceTypes::FrameSourceTypes_Depth:0 ) | ((dataType & IR_DATA ) ? "
    "FrameSourceTypes::FrameSourceTypes_Infrared:0 ) | ((dataType & COLOR_DATA) ? "
    "FrameSourceTypes::FrameSourceTypes_Color:0 ) , &m_pMSFrameReader)";

// True only when both hold the same number of values and every value matches. For ofPixels, size()
// counts values over all channels, so a one-channel image compares against a vector with one entry
// per pixel.
template <class T>
bool samePixels(const ofPixels_<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(b.begin(), b.end(), a.getData());
}

// A manual-clock simulated sensor as the default sensor, and a way to wait for the
// capture thread to finish the step that took a frame.
class Capture : public ::testing::Test {
protected:
    // With a manual clock the sensor renders a frame only when step() is called, so each test
    // decides when every frame exists.
    void SetUp() override {
        SensorOptions o;
        o.manualClock = true;
        o.startTime = 1.5;
        sensor = SimulatedSensor::create(o);
        // This must happen before make(): the capture object's constructor asks for the default
        // sensor.
        setDefaultSensor(sensor);
        // The capture thread enters AcquireLatestFrame only between steps: every frame
        // acquired before then has been handled.
        setCallHook(Call::AcquireLatestFrame, [this] { stepsDone = sensor->framesAcquired(); });
    }
    void TearDown() override {
        // Destroy the capture object first. Its destructor stops the thread that still runs the
        // hook reading `sensor`, and only then may failures, hooks and the sensor go away.
        kinect.reset();
        clearFailures();
        clearCallHooks();
        setDefaultSensor(nullptr);
        // Once everything is given back, only the fixture's own reference remains. With the
        // default sensor still set, the count would be 2, as the opening test shows. The mapper is
        // left with its base reference of 1.
        EXPECT_EQ(sensor->liveObjects(), 0) << "an SDK object was not released";
        EXPECT_EQ(sensor->references(), 1u);
        EXPECT_EQ(sensor->mapperReferences(), 1u);
        EXPECT_FALSE(sensor->isOpen());
        // Gives back the reference create() returned.
        sensor->Release();
        EXPECT_NO_GL_ERROR();
    }
    // dataType is a mask of DEPTH_DATA, IR_DATA and COLOR_DATA. Construction opens the sensor and
    // starts the capture thread.
    void make(int dataType) { kinect = std::make_unique<ofxZVKinectV2>(dataType); }
    // Only while no capture object exists (its thread reads `sensor` in the hook).
    void replaceSensor(SensorOptions o) {
        // Clear the default before releasing, so the seam never hands out a released sensor. The
        // clock is forced to manual whatever the caller passed.
        setDefaultSensor(nullptr);
        sensor->Release();
        o.manualClock = true;
        sensor = SimulatedSensor::create(o);
        setDefaultSensor(sensor);
        stepsDone = 0;   // the new sensor counts its frames from 0
    }

    // Renders the next frame and waits until the capture thread has finished its step.
    double stepAndWait() {
        // One more than the frames acquired so far. The hook raises stepsDone to this only when
        // the thread next enters AcquireLatestFrame, which is after it has finished the step for
        // this frame.
        const uint64_t target = sensor->framesAcquired() + 1;
        // Returns the scene time of the rendered frame. Tests pass it to scene().frameAt() to
        // rebuild the expected images.
        const double t = sensor->step();
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (stepsDone < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // A timeout is reported as a failure, but t is still returned so the test goes on.
        EXPECT_GE(stepsDone.load(), target) << "the capture thread did not take the frame";
        return t;
    }
    // The capture thread writes both fields of view under the object's mutex, so they are read
    // under it too. The first value is the horizontal field of view, as the depth test checks.
    std::pair<float, float> fov(bool depth) {
        std::lock_guard<std::mutex> lock(kinect->mutex);
        return depth ? kinect->depthFov : kinect->colorFov;
    }

    SimulatedSensor* sensor = nullptr;
    // Written by the hook on the capture thread and read by stepAndWait on the test thread.
    std::atomic<uint64_t> stepsDone{0};
    std::unique_ptr<ofxZVKinectV2> kinect;
};

}  // namespace

// ---- construction and opening ----------------------------------------------------------

TEST_F(Capture, ConstructionAllocatesEverySlotAndTexture) {
    REQUIRE_GL_CONTEXT();
    make(DEPTH_DATA | IR_DATA);
    // Each image has three slots for the triple buffer. The mapped colour image uses depth
    // resolution, and each UV image holds two channels.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(kinect->frameDepth[k].getWidth(), 512u);
        EXPECT_EQ(kinect->frameIR[k].getNumChannels(), 1u);
        EXPECT_EQ(kinect->frameColor[k].getWidth(), 1920u);
        EXPECT_EQ(kinect->frameColor[k].getNumChannels(), 4u);
        EXPECT_EQ(kinect->frameColorMapped[k].getHeight(), 424u);
        EXPECT_EQ(kinect->frameDepthUV[k].getNumChannels(), 2u);
        EXPECT_EQ(kinect->frameColorUV[k].getWidth(), 512u);
    }
    struct Tex {
        const ofTexture& t;
        float w, h;
        GLint format;
    };
    // The colour-UV texture is 512 x 512, taller than its 512 x 424 image, and stores half floats.
    // The depth-UV texture covers the full colour frame with 32-bit floats.
    for (const Tex& t : {Tex{kinect->texDepth, 512, 424, GL_R16}, Tex{kinect->texColor, 1920, 1080, GL_RGBA8},
                         Tex{kinect->texIR, 512, 424, GL_R16},
                         Tex{kinect->texColorMapped, 512, 424, GL_RGBA8},
                         Tex{kinect->texDepthUV, 1920, 1080, GL_RG32F},
                         Tex{kinect->texColorUV, 512, 512, GL_RG16F}}) {
        EXPECT_TRUE(t.t.isAllocated());
        EXPECT_EQ(t.t.getWidth(), t.w);
        EXPECT_EQ(t.t.getHeight(), t.h);
        EXPECT_EQ(t.t.getTextureData().glInternalFormat, t.format);
    }
    EXPECT_EQ(sensor->lastReaderSources(), 10u) << "depth and infrared are the source set 10";
    // A running flag and a joinable thread together mean all four opening calls succeeded.
    EXPECT_TRUE(kinect->running);
    EXPECT_TRUE(kinect->captureThread.joinable());
}

// Each of the four opening calls failing: one printed line, no thread, and what was
// obtained before stays held until the destructor gives it back.
TEST_F(Capture, FailedOpenPrintsOneLineAndStaysClosed) {
    REQUIRE_GL_CONTEXT();
    struct Case {
        Call call;
        HRESULT code;
        const char* text;
        bool sensorHeld, mapperHeld, opened;
    };
    // sensorHeld, mapperHeld and opened give what had been obtained when the named call failed. A
    // failing reader leaves the sensor open, and a failing Open leaves the mapper held.
    const Case cases[] = {
        {Call::GetDefaultKinectSensor, E_FAIL, "GetDefaultKinectSensor(&m_pKinectSensor)", false,
         false, false},
        {Call::GetCoordinateMapper, E_OUTOFMEMORY,
         "m_pKinectSensor->get_CoordinateMapper(&m_pCoordinateMapper)", true, false, false},
        {Call::SensorOpen, HRESULT(0x80070005), "m_pKinectSensor->Open()", true, true, false},
        {Call::OpenMultiSourceFrameReader, E_INVALIDARG, READER_TEXT, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        failCall(c.call, c.code);
        // Opening failures go to standard output, not to the log that step failures use.
        testing::internal::CaptureStdout();
        make(DEPTH_DATA | IR_DATA);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), errorLine(c.code, c.text) + "\n");
        // Cleared right away so that later steps and the destructor run without injected failures.
        clearFailures();

        EXPECT_FALSE(kinect->running);
        EXPECT_FALSE(kinect->captureThread.joinable());
        EXPECT_EQ(kinect->m_pKinectSensor != nullptr, c.sensorHeld);
        EXPECT_EQ(kinect->m_pCoordinateMapper != nullptr, c.mapperHeld);
        EXPECT_EQ(kinect->m_pMSFrameReader, nullptr);
        // While the default sensor is set, the base count is 2 (the fixture and the seam), so a
        // held sensor makes 3. The mapper's base count is 1, so a held mapper makes 2.
        EXPECT_EQ(sensor->references(), c.sensorHeld ? 3u : 2u);
        EXPECT_EQ(sensor->mapperReferences(), c.mapperHeld ? 2u : 1u);
        EXPECT_EQ(sensor->isOpen(), c.opened);

        sensor->step();   // nothing takes it: the object is closed
        // No slot was ever published, so update() leaves isFrameNew false.
        kinect->update();
        EXPECT_FALSE(kinect->isFrameNew);

        const int closes = sensor->closeCount();
        kinect.reset();
        EXPECT_EQ(sensor->references(), 2u);
        EXPECT_EQ(sensor->mapperReferences(), 1u);
        EXPECT_FALSE(sensor->isOpen());
        // Even when Open itself failed, a held sensor is closed once by the destructor.
        EXPECT_EQ(sensor->closeCount() - closes, c.sensorHeld ? 1 : 0)
            << "the destructor closes a held sensor, and only that";
    }
}

// ---- the step --------------------------------------------------------------------------

TEST_F(Capture, DepthAndInfraredTexturesMatchTheScenesFrame) {
    REQUIRE_GL_CONTEXT();
    make(DEPTH_DATA | IR_DATA);
    const double t = stepAndWait();
    kinect->update();
    ASSERT_TRUE(kinect->isFrameNew);
    const SceneFrame truth = sensor->scene().frameAt(t);
    // FRONT is the slot update() handed to the reader. Both the slot and the readback of its
    // texture must equal the scene's frame at t.
    EXPECT_TRUE(samePixels(kinect->frameDepth[kinect->FRONT], truth.depth));
    EXPECT_TRUE(samePixels(kinect->frameIR[kinect->FRONT], truth.infrared));
    ofShortPixels depth, ir;
    kinect->texDepth.readToPixels(depth);
    kinect->texIR.readToPixels(ir);
    EXPECT_TRUE(samePixels(depth, truth.depth));
    EXPECT_TRUE(samePixels(ir, truth.infrared));
    const std::pair<float, float> d = fov(true);
    EXPECT_FLOAT_EQ(d.first, depthCamera().horizontalFov());
    EXPECT_FLOAT_EQ(d.second, 60.0f);
    // Only depth and infrared were requested, so the colour field of view keeps its zero start
    // value.
    EXPECT_EQ(fov(false), std::make_pair(0.0f, 0.0f)) << "no colour frame in this step";
}

TEST_F(Capture, NewestPublishedSlotWinsAndOthersAreDropped) {
    REQUIRE_GL_CONTEXT();
    make(DEPTH_DATA | IR_DATA);
    double t = 0;
    // Three frames are published before one update(). Each publish replaces the waiting slot, so
    // update() sees only the last one.
    for (int i = 0; i < 3; ++i) t = stepAndWait();
    kinect->update();
    ASSERT_TRUE(kinect->isFrameNew);
    const SceneFrame truth = sensor->scene().frameAt(t);
    EXPECT_TRUE(samePixels(kinect->frameDepth[kinect->FRONT], truth.depth));
    ofShortPixels depth;
    kinect->texDepth.readToPixels(depth);
    EXPECT_TRUE(samePixels(depth, truth.depth));
    const int front = kinect->FRONT;
    // Nothing was published since the last update(), so it reports no new frame and keeps FRONT
    // where it was.
    kinect->update();
    EXPECT_FALSE(kinect->isFrameNew) << "nothing published since";
    EXPECT_EQ(kinect->FRONT, front);
    // The capture thread swaps BACK and MIDDLE under this mutex. With each index in 0..2, a sum of
    // 3 together with the two inequalities leaves only the permutations of 0, 1 and 2.
    std::lock_guard<std::mutex> lock(kinect->mutex);
    EXPECT_EQ(kinect->FRONT + kinect->MIDDLE + kinect->BACK, 3);
    EXPECT_NE(kinect->FRONT, kinect->MIDDLE);
    EXPECT_NE(kinect->MIDDLE, kinect->BACK);
}

// A failing call inside a step: one notice, nothing published, everything released; the
// next step publishes again. Every call of the step, with the text it reports.
TEST_F(Capture, FailedStepLogsOneNoticeAndPublishesNothing) {
    REQUIRE_GL_CONTEXT();
    struct Case {
        Call call;
        const char* text;
    };
    // One case per SDK call a step makes, paired with the source text the step reports when that
    // call fails.
    const Case cases[] = {
        {Call::GetDepthFrameReference, "pMSFrame->get_DepthFrameReference(&pDepthFrameRef)"},
        {Call::GetInfraredFrameReference, "pMSFrame->get_InfraredFrameReference(&pIRFrameRef)"},
        {Call::GetColorFrameReference, "pMSFrame->get_ColorFrameReference(&pColorFrameRef)"},
        {Call::DepthAccessUnderlyingBuffer,
         "pDepthFrame->AccessUnderlyingBuffer(&nDepthBufferSize, &pDepthBuffer)"},
        {Call::DepthGetFrameDescription, "getFov(pDepthFrame, depth_fov)"},
        {Call::MapDepthFrameToColorSpace,
         "m_pCoordinateMapper->MapDepthFrameToColorSpace(DEPTH_WIDTH * DEPTH_HEIGHT, "
         "pDepthBuffer, DEPTH_WIDTH * DEPTH_HEIGHT, (ColorSpacePoint*)frameColorUV[BACK].getData())"},
        {Call::MapColorFrameToDepthSpace,
         "m_pCoordinateMapper->MapColorFrameToDepthSpace(DEPTH_WIDTH * DEPTH_HEIGHT, "
         "pDepthBuffer, COLOR_WIDTH * COLOR_HEIGHT, (DepthSpacePoint*)frameDepthUV[BACK].getData())"},
        {Call::InfraredAccessUnderlyingBuffer,
         "pIRFrame->AccessUnderlyingBuffer(&nIRBufferSize, &pIrBuf)"},
        {Call::ColorCopyConvertedFrameDataToArray,
         "pColorFrame->CopyConvertedFrameDataToArray(nColorBufferSize, "
         "(BYTE*)frameColor[BACK].getData(), ColorImageFormat_Rgba)"},
        {Call::ColorGetFrameDescription, "getFov(pColorFrame, color_fov)"},
    };
    // All three streams are requested, so every call in the table happens in each step.
    make(DEPTH_DATA | IR_DATA | COLOR_DATA);
    const HRESULT code = E_OUTOFMEMORY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        // The next step publishes without clearFailures(), so this failure applies to one call
        // only.
        failCall(c.call, code, 1);
        stepAndWait();
        kinect->update();
        EXPECT_FALSE(kinect->isFrameNew) << "a failed step was published";
        // Exactly one entry is expected: notice level, module "kinect: ", and the error line with
        // its newline.
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].level, OF_LOG_NOTICE);
        EXPECT_EQ(log.entries()[0].module, "kinect: ");
        EXPECT_EQ(log.entries()[0].message, errorLine(code, c.text) + "\n");
        EXPECT_EQ(sensor->liveObjects(), 1) << "only the reader is left";

        stepAndWait();
        kinect->update();
        EXPECT_TRUE(kinect->isFrameNew) << "the next step publishes again";
    }
}

// Frames whose buffers report another size than 512 x 424: a longer one is copied only
// as far as the slot holds; a shorter depth buffer would make the maps read past its
// end, so the step is dropped as if the call had failed; a shorter infrared buffer is
// copied as far as it goes.
TEST_F(Capture, BufferSizesOtherThanTheImageNeverOverrunASlot) {
    REQUIRE_GL_CONTEXT();
    SensorOptions longer;
    // The buffer reports 4096 more values than the image. The copy stops at the slot's size, so
    // the slot still equals the scene exactly.
    longer.reportedBufferCapacity = W * H + 4096;
    replaceSensor(longer);
    make(DEPTH_DATA | IR_DATA);
    double t = stepAndWait();
    kinect->update();
    ASSERT_TRUE(kinect->isFrameNew);
    SceneFrame truth = sensor->scene().frameAt(t);
    EXPECT_TRUE(samePixels(kinect->frameDepth[kinect->FRONT], truth.depth));
    EXPECT_TRUE(samePixels(kinect->frameIR[kinect->FRONT], truth.infrared));
    // Reset before replaceSensor: the capture thread's hook reads `sensor`.
    kinect.reset();

    SensorOptions shorter;
    shorter.reportedBufferCapacity = 1000;
    replaceSensor(shorter);
    make(DEPTH_DATA | IR_DATA);
    {
        LogCapture log;
        stepAndWait();
        kinect->update();
        EXPECT_FALSE(kinect->isFrameNew);
        ASSERT_EQ(log.messages(OF_LOG_NOTICE).size(), 1u);
        // The simulated call succeeded, yet a depth buffer of only 1000 values is reported as this
        // call failing with E_INVALIDARG.
        EXPECT_EQ(log.messages(OF_LOG_NOTICE)[0],
                  errorLine(E_INVALIDARG,
                            "pDepthFrame->AccessUnderlyingBuffer(&nDepthBufferSize, &pDepthBuffer)") +
                      "\n");
    }
    kinect.reset();

    replaceSensor(shorter);
    // Infrared alone builds no maps, so the short buffer is accepted. Only its first 1000 values
    // are checked; the rest of the slot is not specified.
    make(IR_DATA);
    t = stepAndWait();
    kinect->update();
    ASSERT_TRUE(kinect->isFrameNew);
    truth = sensor->scene().frameAt(t);
    EXPECT_TRUE(std::equal(truth.infrared.begin(), truth.infrared.begin() + 1000,
                           kinect->frameIR[kinect->FRONT].getData()));
}

// A stream without a frame is no error; the step publishes with what the slot held.
TEST_F(Capture, StepWithInfraredOnlyKeepsTheSlotsOtherImages) {
    REQUIRE_GL_CONTEXT();
    make(DEPTH_DATA | IR_DATA);
    for (int i = 0; i < 3; ++i) {   // every slot holds a frame
        stepAndWait();
        kinect->update();
    }
    const int back = kinect->BACK;   // the capture thread is idle between frames
    // Copies of the back slot's depth image and both maps, compared after the step to show it left
    // them untouched.
    const ofShortPixels depthBefore = kinect->frameDepth[back];
    const ofFloatPixels colorUVBefore = kinect->frameColorUV[back];
    const ofFloatPixels depthUVBefore = kinect->frameDepthUV[back];

    LogCapture log;
    // E_PENDING on the depth acquire means this step has no depth frame. That counts as no frame,
    // not as an error.
    failCall(Call::DepthAcquireFrame, E_PENDING, 1);
    const double t = stepAndWait();
    kinect->update();
    ASSERT_TRUE(kinect->isFrameNew);
    // The step wrote into BACK and published it, so update() makes that same slot FRONT.
    ASSERT_EQ(kinect->FRONT, back);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(samePixels(kinect->frameIR[back], sensor->scene().frameAt(t).infrared));
    EXPECT_EQ(std::memcmp(kinect->frameDepth[back].getData(), depthBefore.getData(),
                          depthBefore.getTotalBytes()), 0);
    EXPECT_EQ(std::memcmp(kinect->frameColorUV[back].getData(), colorUVBefore.getData(),
                          colorUVBefore.getTotalBytes()), 0);
    EXPECT_EQ(std::memcmp(kinect->frameDepthUV[back].getData(), depthUVBefore.getData(),
                          depthUVBefore.getTotalBytes()), 0);
    // A step without a depth frame puts the depth field of view back to zero.
    EXPECT_EQ(fov(true), std::make_pair(0.0f, 0.0f)) << "no depth frame, no depth field of view";
}

// dataType 3: colour never arrives, yet both maps are filled for every depth frame and
// all six textures take slot FRONT's sets on every new slot.
TEST_F(Capture, DepthAndInfraredFillBothMapsAndUploadAllSixTextures) {
    REQUIRE_GL_CONTEXT();
    make(DEPTH_DATA | IR_DATA);
    EXPECT_EQ(sensor->lastReaderSources(), 10u);
    // Colour sets that the capture thread never writes: mark each slot's own.
    for (int k = 0; k < 3; ++k) {
        // Each slot's fill value names the slot, so a colour readback shows which slot was
        // uploaded.
        kinect->frameColor[k].set((unsigned char)(10 + k));
        kinect->frameColorMapped[k].set((unsigned char)(20 + k));
    }
    const double t = stepAndWait();
    kinect->update();
    ASSERT_TRUE(kinect->isFrameNew);
    const int f = kinect->FRONT;
    const SceneFrame truth = sensor->scene().frameAt(t);

    ICoordinateMapper* mapper = nullptr;
    // The simulated sensor's own mapper, run on the truth depth, gives the maps the step should
    // have stored. The reference taken here is released at once.
    ASSERT_EQ(sensor->get_CoordinateMapper(&mapper), S_OK);
    std::vector<ColorSpacePoint> toColor(size_t(W) * H);
    std::vector<DepthSpacePoint> toDepth(size_t(COLOR_WIDTH) * COLOR_HEIGHT);
    mapper->MapDepthFrameToColorSpace(W * H, truth.depth.data(), W * H, toColor.data());
    mapper->MapColorFrameToDepthSpace(W * H, truth.depth.data(), COLOR_WIDTH * COLOR_HEIGHT,
                                      toDepth.data());
    mapper->Release();
    // Compared byte for byte: a ColorSpacePoint and a DepthSpacePoint each match two float
    // channels of the slot.
    EXPECT_EQ(std::memcmp(kinect->frameColorUV[f].getData(), toColor.data(),
                          toColor.size() * sizeof(ColorSpacePoint)), 0);
    EXPECT_EQ(std::memcmp(kinect->frameDepthUV[f].getData(), toDepth.data(),
                          toDepth.size() * sizeof(DepthSpacePoint)), 0);
    EXPECT_EQ(fov(false), std::make_pair(0.0f, 0.0f));

    // The uploads, read back.
    ofShortPixels depth, ir;
    kinect->texDepth.readToPixels(depth);
    kinect->texIR.readToPixels(ir);
    EXPECT_TRUE(samePixels(depth, truth.depth));
    EXPECT_TRUE(samePixels(ir, truth.infrared));
    ofPixels color, mapped;
    kinect->texColor.readToPixels(color);
    kinect->texColorMapped.readToPixels(mapped);
    // The first and last bytes of both colour textures hold FRONT's marker, so each texture took
    // FRONT's set and no other slot's.
    EXPECT_EQ(color[0], 10 + f);
    EXPECT_EQ(color[color.size() - 1], 10 + f);
    EXPECT_EQ(mapped[0], 20 + f);
    EXPECT_EQ(mapped[mapped.size() - 1], 20 + f);
    ofFloatPixels depthUV, colorUV;
    kinect->texDepthUV.readToPixels(depthUV);
    EXPECT_EQ(std::memcmp(depthUV.getData(), toDepth.data(), toDepth.size() * sizeof(DepthSpacePoint)), 0);
    kinect->texColorUV.readToPixels(colorUV);   // 512 x 512 storage, half floats
    ASSERT_EQ(colorUV.getHeight(), 512u);
    int off = 0;
    // Only the 512 x 424 positions, the readback's first 424 rows, are checked. Any infinite
    // expected value must come back as negative infinity. Finite ones may differ by up to 1.0,
    // because half floats between 1024 and 2048 are spaced 1.0 apart.
    for (size_t i = 0; i < toColor.size(); ++i) {
        const float x = colorUV[2 * i], ex = toColor[i].X;
        if (std::isinf(ex) ? !(std::isinf(x) && x < 0) : std::fabs(x - ex) > 1.0f) ++off;
    }
    EXPECT_EQ(off, 0) << "colour positions in the first 424 rows";
}

TEST_F(Capture, ColourWithoutDepthIsCopiedButNeverRegistered) {
    REQUIRE_GL_CONTEXT();
    make(COLOR_DATA);
    // Source set 1 means colour alone.
    EXPECT_EQ(sensor->lastReaderSources(), 1u);
    // The markers 30 + k stay in place only if the registration never writes the mapped image.
    for (int k = 0; k < 3; ++k) kinect->frameColorMapped[k].set((unsigned char)(30 + k));
    const double t = stepAndWait();
    kinect->update();
    ASSERT_TRUE(kinect->isFrameNew);
    const int f = kinect->FRONT;
    EXPECT_TRUE(samePixels(kinect->frameColor[f], sensor->scene().frameAt(t, true).color));
    const ofPixels& mapped = kinect->frameColorMapped[f];
    // Every byte must still hold FRONT's marker: without depth there are no colour positions to
    // register with.
    EXPECT_EQ(std::count(mapped.getData(), mapped.getData() + mapped.size(), 30 + f),
              long(mapped.size()))
        << "the registration ran without a depth frame";
    EXPECT_EQ(fov(true), std::make_pair(0.0f, 0.0f));
}

TEST_F(Capture, ColourIsRegisteredToTheDepthImage) {
    REQUIRE_GL_CONTEXT();
    make(DEPTH_DATA | IR_DATA | COLOR_DATA);
    const double t = stepAndWait();
    kinect->update();
    ASSERT_TRUE(kinect->isFrameNew);
    const int f = kinect->FRONT;
    EXPECT_TRUE(samePixels(kinect->frameColor[f], sensor->scene().frameAt(t, true).color));
    // With colour requested, the colour field of view now comes from the colour camera.
    EXPECT_FLOAT_EQ(fov(false).first, colorCamera().horizontalFov());
    // The colour camera sees less of the height than the depth camera: the top and bottom
    // depth rows have no colour; the middle rows are filled and opaque.
    const unsigned char* m = kinect->frameColorMapped[f].getData();
    // Every seventh column is checked on the alpha byte (offset 3 of RGBA). The top and bottom
    // rows must be transparent and the middle row, 212, opaque.
    for (int x = 0; x < W; x += 7) {
        EXPECT_EQ(m[(size_t(0) * W + x) * 4 + 3], 0);
        EXPECT_EQ(m[(size_t(H - 1) * W + x) * 4 + 3], 0);
        EXPECT_EQ(m[(size_t(H / 2) * W + x) * 4 + 3], 255);
    }
    ofPixels mapped;
    kinect->texColorMapped.readToPixels(mapped);
    EXPECT_EQ(std::memcmp(mapped.getData(), m, mapped.getTotalBytes()), 0);
}

// ---- colour registration arithmetic ----------------------------------------------------

TEST(ColorRegistration, BoundsAndBlendAtTheImageEdges) {
    // A full-size colour image whose red channel is its column (mod 256), green its row
    // (mod 256), blue 200 and alpha 255; a bilinear blend of it is exact.
    std::vector<unsigned char> color(size_t(COLOR_WIDTH) * COLOR_HEIGHT * 4);
    for (int y = 0; y < COLOR_HEIGHT; ++y)
        for (int x = 0; x < COLOR_WIDTH; ++x) {
            unsigned char* p = &color[(size_t(y) * COLOR_WIDTH + x) * 4];
            p[0] = (unsigned char)(x & 255);
            p[1] = (unsigned char)(y & 255);
            p[2] = 200;
            p[3] = 255;
        }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float u, v;
        int r, g, b, a;
    };
    // A position on the last column or row reads that pixel alone. For example, 10.25 on the last
    // row blends 10 x 0.75 + 11 x 0.25 = 10.25, which stores 10. Any u past 1919 or v past 1079,
    // any negative, infinite or NaN value, gives all four bytes 0, alpha included.
    const Case cases[] = {
        {1919.0f, 10.0f, 1919 & 255, 10, 200, 255},   // last column alone
        {10.25f, 1079.0f, 10, 1079 & 255, 200, 255},  // last row alone
        {1919.0f, 1079.0f, 1919 & 255, 1079 & 255, 200, 255},
        {0.0f, 0.0f, 0, 0, 200, 255},
        {100.5f, 20.75f, 100, 20, 200, 255},          // 100.5 and 20.75 truncate
        {1919.5f, 10.0f, 0, 0, 0, 0},
        {-0.25f, 10.0f, 0, 0, 0, 0},
        {10.0f, 1079.5f, 0, 0, 0, 0},
        {10.0f, -0.25f, 0, 0, 0, 0},
        {inf, 10.0f, 0, 0, 0, 0},
        {-inf, -inf, 0, 0, 0, 0},
        {nan, 10.0f, 0, 0, 0, 0},
        {10.0f, nan, 0, 0, 0, 0},
    };
    const size_t n = sizeof(cases) / sizeof(cases[0]);
    std::vector<float> uv;
    for (const Case& c : cases) {
        uv.push_back(c.u);
        uv.push_back(c.v);
    }
    // Filled with 77 so every output byte has to be written, the zeros for out-of-range positions
    // included.
    std::vector<unsigned char> mapped(n * 4, 77);
    // Takes interleaved u, v pairs, their count, an RGBA colour image with its width and height,
    // and writes one RGBA pixel per pair.
    ofxZVKinectV2::registerColor(uv.data(), n, color.data(), COLOR_WIDTH, COLOR_HEIGHT, mapped.data());
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(testing::Message() << "u = " << cases[i].u << ", v = " << cases[i].v);
        EXPECT_EQ(mapped[i * 4 + 0], cases[i].r);
        EXPECT_EQ(mapped[i * 4 + 1], cases[i].g);
        EXPECT_EQ(mapped[i * 4 + 2], cases[i].b);
        EXPECT_EQ(mapped[i * 4 + 3], cases[i].a);
    }
}

TEST(ColorRegistration, TruncatesAndClampsTheWeightedValue) {
    // 2 x 2 image: left column 255, right column 254 (all channels).
    const unsigned char color[] = {255, 255, 255, 255, 254, 254, 254, 254,
                                   255, 255, 255, 255, 254, 254, 254, 254};
    const unsigned char white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                     255, 255, 255, 255, 255, 255, 255, 255};
    // 255 x 0.99 + 254 x 0.01 = 254.99 stores 254 (truncated, not rounded).
    const float uv[] = {0.01f, 0.0f};
    unsigned char out[4];
    ofxZVKinectV2::registerColor(uv, 1, color, 2, 2, out);
    // Alpha is blended like the colour channels, so it truncates to 254 as well.
    EXPECT_EQ(out[0], 254);
    EXPECT_EQ(out[3], 254);
    // All 255: the blend may round a hair above 255 and must still store 255.
    int below = 0;
    // Roughly 58 by 53 samples over the 2 x 2 image. A true 255 may read a hair below and truncate
    // to 254. Anything else, such as a value above 255 wrapping to 0, is counted.
    for (float u = 0.0f; u < 1.0f; u += 0.0173f)
        for (float v = 0.0f; v < 1.0f; v += 0.0191f) {
            const float p[] = {u, v};
            ofxZVKinectV2::registerColor(p, 1, white, 2, 2, out);
            if (out[0] != 255 && out[0] != 254) ++below;
        }
    EXPECT_EQ(below, 0);
}

// ---- threads and allocation ------------------------------------------------------------

TEST_F(Capture, DestructorWaitsForTheStepInFlight) {
    REQUIRE_GL_CONTEXT();
    make(DEPTH_DATA | IR_DATA);
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    // Blocks the capture thread inside MapColorFrameToDepthSpace until `released` is set, after
    // first telling the test it is there.
    setCallHook(Call::MapColorFrameToDepthSpace, [&] {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    });
    // No waiting here: the capture thread takes this frame and blocks in the hook.
    sensor->step();
    {
        std::unique_lock<std::mutex> lock(m);
        // Past this wait the capture thread is in the middle of a step.
        ASSERT_TRUE(cv.wait_for(lock, PATIENCE, [&] { return entered; }));
    }
    std::atomic<bool> destroyed{false};
    // If the destructor returned without waiting for the blocked step, `destroyed` would already
    // be true after 100 ms. The releaser then lets the step finish.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(destroyed) << "the destructor did not wait for the step";
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    });
    // Returns only after the released step has ended and the thread has stopped.
    kinect.reset();
    destroyed = true;
    releaser.join();
    EXPECT_EQ(sensor->liveObjects(), 0) << "the step's frames and the reader are released";
    EXPECT_FALSE(sensor->isOpen());
}

TEST_F(Capture, StepsAllocateNothing) {
    REQUIRE_GL_CONTEXT();
    // Count on the capture thread from its first poll on.
    setCallHook(Call::AcquireLatestFrame, [this] {
        countAllocations = true;
        stepsDone = sensor->framesAcquired();
    });
    make(DEPTH_DATA | IR_DATA | COLOR_DATA);
    // Counting starts from zero here, after construction.
    countedAllocations = 0;
    for (int i = 0; i < 4; ++i) {
        stepAndWait();
        kinect->update();
        EXPECT_TRUE(kinect->isFrameNew);
    }
    // Four steps with all three streams allocate nothing on the capture thread outside SDK calls.
    // update() runs on the test thread, which never counts.
    EXPECT_EQ(countedAllocations.load(), 0);
}

// ---- the default sensor ----------------------------------------------------------------

TEST(CaptureOnDefaultSensor, FramesArriveFromTheRealTimeSensor) {
    REQUIRE_GL_CONTEXT();
    testing::internal::CaptureStdout();
    // No manual-clock sensor is installed here, so frames come on the default sensor's own clock.
    ofxZVKinectV2 kinect(DEPTH_DATA | IR_DATA);
    // Empty output means no opening call reported an error.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    int frames = 0;
    // Polls every 5 ms until two new frames have arrived or PATIENCE has run out.
    while (frames < 2 && std::chrono::steady_clock::now() < deadline) {
        kinect.update();
        if (kinect.isFrameNew) ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(frames, 2);
    ofShortPixels depth;
    kinect.texDepth.readToPixels(depth);
    int inRange = 0;
    for (size_t i = 0; i < depth.size(); ++i) inRange += depth[i] >= 500 && depth[i] <= 8000;
    // More than half of the 512 x 424 = 217088 depth values, that is over 108544 of them, must lie
    // between 500 and 8000.
    EXPECT_GT(inRange, W * H / 2);
    EXPECT_NO_GL_ERROR();
}
