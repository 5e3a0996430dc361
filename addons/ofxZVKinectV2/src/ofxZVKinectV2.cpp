// ofxZVKinectV2: construction, opening, the capture thread's step, the hand-over and the
// uploads. Every sensor call whose failure ends an operation is tested once; its error
// text names the call as source text and is built only when the call fails.
#include "ofxZVKinectV2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ofLog.h"

namespace {

constexpr size_t DEPTH_PIXELS = size_t(DEPTH_WIDTH) * DEPTH_HEIGHT;
constexpr size_t COLOR_PIXELS = size_t(COLOR_WIDTH) * COLOR_HEIGHT;

[[noreturn]] void fail(HRESULT hr, const char* call) {
    throw std::runtime_error("error: code = " + std::to_string(hr) + ", " + call);
}

void check(HRESULT hr, const char* call) {
    if (FAILED(hr)) fail(hr, call);
}

// A call that hands out an interface: a success without one is no success. `out` is read
// after the call has been made.
template <class T>
void check(HRESULT hr, T* const& out, const char* call) {
    if (FAILED(hr)) fail(hr, call);
    if (!out) fail(E_POINTER, call);
}

template <class T>
void safeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The frame of one stream, or null when the stream has none in this step (no error).
template <class Reference, class Frame>
Frame* acquire(Reference*& reference) {
    Frame* frame = nullptr;
    if (reference && FAILED(reference->AcquireFrame(&frame))) frame = nullptr;
    safeRelease(reference);
    return frame;
}

}  // namespace

// ---- construction and opening ----------------------------------------------------------

ofxZVKinectV2::ofxZVKinectV2(int dataType)
    : colorFov(0.0f, 0.0f),
      depthFov(0.0f, 0.0f),
      FRONT(0),
      MIDDLE(1),
      BACK(2),
      m_pKinectSensor(nullptr),
      m_pMSFrameReader(nullptr),
      m_pCoordinateMapper(nullptr),
      newFrameAvailable(false),
      isFrameNew(false),
      running(false) {
    for (int k = 0; k < 3; ++k) {
        frameDepth[k].allocate(DEPTH_WIDTH, DEPTH_HEIGHT, 1);
        frameIR[k].allocate(DEPTH_WIDTH, DEPTH_HEIGHT, 1);
        frameColorMapped[k].allocate(DEPTH_WIDTH, DEPTH_HEIGHT, 4);
        frameColor[k].allocate(COLOR_WIDTH, COLOR_HEIGHT, 4);
        frameDepthUV[k].allocate(COLOR_WIDTH, COLOR_HEIGHT, 2);
        frameColorUV[k].allocate(DEPTH_WIDTH, DEPTH_HEIGHT, 2);
    }
    texDepth.allocate(DEPTH_WIDTH, DEPTH_HEIGHT, GL_R16);
    texIR.allocate(frameIR[FRONT]);
    texColorMapped.allocate(frameColorMapped[FRONT]);
    texColor.allocate(frameColor[FRONT]);
    texDepthUV.allocate(frameDepthUV[FRONT]);
    texColorUV.allocate(DEPTH_WIDTH, DEPTH_WIDTH, GL_RG16F);
    open(dataType);
}

void ofxZVKinectV2::open(int dataType) {
    try {
        check(GetDefaultKinectSensor(&m_pKinectSensor), m_pKinectSensor,
              "GetDefaultKinectSensor(&m_pKinectSensor)");
        check(m_pKinectSensor->get_CoordinateMapper(&m_pCoordinateMapper), m_pCoordinateMapper,
              "m_pKinectSensor->get_CoordinateMapper(&m_pCoordinateMapper)");
        check(m_pKinectSensor->Open(), "m_pKinectSensor->Open()");
        const DWORD sources =
            DWORD(((dataType & DEPTH_DATA) ? FrameSourceTypes::FrameSourceTypes_Depth : 0) |
                  ((dataType & IR_DATA) ? FrameSourceTypes::FrameSourceTypes_Infrared : 0) |
                  ((dataType & COLOR_DATA) ? FrameSourceTypes::FrameSourceTypes_Color : 0));
        check(m_pKinectSensor->OpenMultiSourceFrameReader(sources, &m_pMSFrameReader),
              m_pMSFrameReader,
              "m_pKinectSensor->OpenMultiSourceFrameReader( ((dataType & DEPTH_DATA) ? "
              "FrameSourceTypes::FrameSourceTypes_Depth:0 ) | ((dataType & IR_DATA ) ? "
              "FrameSourceTypes::FrameSourceTypes_Infrared:0 ) | ((dataType & COLOR_DATA) ? "
              "FrameSourceTypes::FrameSourceTypes_Color:0 ) , &m_pMSFrameReader)");
    } catch (const std::runtime_error& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
        return;
    }
    running = true;
    captureThread = std::thread(&ofxZVKinectV2::captureLoop, this);
}

// ---- the capture thread ----------------------------------------------------------------

void ofxZVKinectV2::captureLoop() {
    while (running) captureStep();
}

void ofxZVKinectV2::captureStep() {
    std::pair<float, float> depth_fov(0.0f, 0.0f), color_fov(0.0f, 0.0f);
    IMultiSourceFrame* pMSFrame = nullptr;
    if (!m_pMSFrameReader) return;   // closed: there is nothing to poll
    if (FAILED(m_pMSFrameReader->AcquireLatestFrame(&pMSFrame)) || !pMSFrame) return;

    IDepthFrame* pDepthFrame = nullptr;
    IInfraredFrame* pIRFrame = nullptr;
    IColorFrame* pColorFrame = nullptr;
    try {
        IDepthFrameReference* pDepthFrameRef = nullptr;
        check(pMSFrame->get_DepthFrameReference(&pDepthFrameRef),
              "pMSFrame->get_DepthFrameReference(&pDepthFrameRef)");
        pDepthFrame = acquire<IDepthFrameReference, IDepthFrame>(pDepthFrameRef);

        IInfraredFrameReference* pIRFrameRef = nullptr;
        check(pMSFrame->get_InfraredFrameReference(&pIRFrameRef),
              "pMSFrame->get_InfraredFrameReference(&pIRFrameRef)");
        pIRFrame = acquire<IInfraredFrameReference, IInfraredFrame>(pIRFrameRef);

        IColorFrameReference* pColorFrameRef = nullptr;
        check(pMSFrame->get_ColorFrameReference(&pColorFrameRef),
              "pMSFrame->get_ColorFrameReference(&pColorFrameRef)");
        pColorFrame = acquire<IColorFrameReference, IColorFrame>(pColorFrameRef);

        // Each frame is released as soon as it is copied; a failure leaves the rest to
        // the releases after the step.
        const bool hadDepth = pDepthFrame != nullptr;
        if (pDepthFrame) {
            copyDepthFrame(pDepthFrame, depth_fov);
            safeRelease(pDepthFrame);
        }
        if (pIRFrame) {
            copyInfraredFrame(pIRFrame);
            safeRelease(pIRFrame);
        }
        if (pColorFrame) {
            copyColorFrame(pColorFrame, color_fov);
            safeRelease(pColorFrame);
            if (hadDepth)
                registerColor(frameColorUV[BACK].getData(), DEPTH_PIXELS, frameColor[BACK].getData(),
                              COLOR_WIDTH, COLOR_HEIGHT, frameColorMapped[BACK].getData());
        }
        publishBack(depth_fov, color_fov);
    } catch (const std::runtime_error& e) {
        ofLogNotice("kinect: ", "%s\n", e.what());
    }
    safeRelease(pDepthFrame);
    safeRelease(pIRFrame);
    safeRelease(pColorFrame);
    safeRelease(pMSFrame);
}

// The depth image into the BACK slot, with both coordinate maps and the depth camera's
// field of view.
void ofxZVKinectV2::copyDepthFrame(IDepthFrame* pDepthFrame, std::pair<float, float>& depth_fov) {
    UINT nDepthBufferSize = 0;
    UINT16* pDepthBuffer = nullptr;
    const char* access = "pDepthFrame->AccessUnderlyingBuffer(&nDepthBufferSize, &pDepthBuffer)";
    check(pDepthFrame->AccessUnderlyingBuffer(&nDepthBufferSize, &pDepthBuffer), access);
    // The maps read a whole image from the frame's buffer: a shorter one is no frame.
    if (!pDepthBuffer) fail(E_POINTER, access);
    if (nDepthBufferSize < DEPTH_PIXELS) fail(E_INVALIDARG, access);
    check(getFov(pDepthFrame, depth_fov), "getFov(pDepthFrame, depth_fov)");
    std::memcpy(frameDepth[BACK].getData(), pDepthBuffer, DEPTH_PIXELS * sizeof(UINT16));
    check(m_pCoordinateMapper->MapDepthFrameToColorSpace(
              DEPTH_WIDTH * DEPTH_HEIGHT, pDepthBuffer, DEPTH_WIDTH * DEPTH_HEIGHT,
              (ColorSpacePoint*)frameColorUV[BACK].getData()),
          "m_pCoordinateMapper->MapDepthFrameToColorSpace(DEPTH_WIDTH * DEPTH_HEIGHT, "
          "pDepthBuffer, DEPTH_WIDTH * DEPTH_HEIGHT, "
          "(ColorSpacePoint*)frameColorUV[BACK].getData())");
    check(m_pCoordinateMapper->MapColorFrameToDepthSpace(
              DEPTH_WIDTH * DEPTH_HEIGHT, pDepthBuffer, COLOR_WIDTH * COLOR_HEIGHT,
              (DepthSpacePoint*)frameDepthUV[BACK].getData()),
          "m_pCoordinateMapper->MapColorFrameToDepthSpace(DEPTH_WIDTH * DEPTH_HEIGHT, "
          "pDepthBuffer, COLOR_WIDTH * COLOR_HEIGHT, "
          "(DepthSpacePoint*)frameDepthUV[BACK].getData())");
}

// The infrared image into the BACK slot, never more than the slot holds.
void ofxZVKinectV2::copyInfraredFrame(IInfraredFrame* pIRFrame) {
    UINT nIRBufferSize = 0;
    UINT16* pIrBuf = nullptr;
    const char* access = "pIRFrame->AccessUnderlyingBuffer(&nIRBufferSize, &pIrBuf)";
    check(pIRFrame->AccessUnderlyingBuffer(&nIRBufferSize, &pIrBuf), access);
    if (!pIrBuf) fail(E_POINTER, access);
    std::memcpy(frameIR[BACK].getData(), pIrBuf, std::min<size_t>(nIRBufferSize, DEPTH_PIXELS) * sizeof(UINT16));
}

// The colour image as RGBA into the BACK slot, with the colour camera's field of view.
void ofxZVKinectV2::copyColorFrame(IColorFrame* pColorFrame, std::pair<float, float>& color_fov) {
    const UINT nColorBufferSize = UINT(COLOR_PIXELS * 4);
    check(pColorFrame->CopyConvertedFrameDataToArray(nColorBufferSize, (BYTE*)frameColor[BACK].getData(),
                                                     ColorImageFormat_Rgba),
          "pColorFrame->CopyConvertedFrameDataToArray(nColorBufferSize, "
          "(BYTE*)frameColor[BACK].getData(), ColorImageFormat_Rgba)");
    check(getFov(pColorFrame, color_fov), "getFov(pColorFrame, color_fov)");
}

// The hand-over: under the mutex, BACK becomes MIDDLE with the fields of view it goes with.
void ofxZVKinectV2::publishBack(const std::pair<float, float>& depth_fov, const std::pair<float, float>& color_fov) {
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(MIDDLE, BACK);
    depthFov = depth_fov;
    colorFov = color_fov;
    newFrameAvailable = true;
}

// Kept apart from the step so that its arithmetic can be checked on small inputs. The
// blend is in single precision and adds left to right, as the registration is defined;
// the build keeps the compiler from contracting it into fused multiply-adds.
void ofxZVKinectV2::registerColor(const float* colorUV, size_t count, const unsigned char* color,
                                  int colorWidth, int colorHeight, unsigned char* mapped) {
    std::memset(mapped, 0, count * 4);
    const float maxU = float(colorWidth - 1), maxV = float(colorHeight - 1);
    for (size_t i = 0; i < count; ++i) {
        const float u = colorUV[2 * i], v = colorUV[2 * i + 1];
        if (!(u >= 0.0f && u <= maxU && v >= 0.0f && v <= maxV)) continue;
        const int x0 = int(u), y0 = int(v);
        const int x1 = std::min(x0 + 1, colorWidth - 1), y1 = std::min(y0 + 1, colorHeight - 1);
        const float fx = u - float(x0), fy = v - float(y0);
        const unsigned char* c00 = color + (size_t(y0) * colorWidth + x0) * 4;
        const unsigned char* c10 = color + (size_t(y0) * colorWidth + x1) * 4;
        const unsigned char* c01 = color + (size_t(y1) * colorWidth + x0) * 4;
        const unsigned char* c11 = color + (size_t(y1) * colorWidth + x1) * 4;
        for (int k = 0; k < 4; ++k) {
            const float value = (float(c00[k]) * (1.0f - fx)) * (1.0f - fy) +
                                (float(c10[k]) * fx) * (1.0f - fy) +
                                (float(c01[k]) * (1.0f - fx)) * fy + (float(c11[k]) * fx) * fy;
            mapped[i * 4 + k] = (unsigned char)std::min(std::max(value, 0.0f), 255.0f);
        }
    }
}

// ---- the main thread -------------------------------------------------------------------

void ofxZVKinectV2::update() {
    isFrameNew = false;
    if (newFrameAvailable) {
        std::lock_guard<std::mutex> lock(mutex);
        std::swap(FRONT, MIDDLE);
        newFrameAvailable = false;
        isFrameNew = true;
    }
    if (!isFrameNew) return;
    texDepth.loadData(frameDepth[FRONT]);
    texColorUV.loadData(frameColorUV[FRONT]);
    texDepthUV.loadData(frameDepthUV[FRONT]);
    texIR.loadData(frameIR[FRONT]);
    texColor.loadData(frameColor[FRONT]);
    texColorMapped.loadData(frameColorMapped[FRONT]);
}

ofxZVKinectV2::~ofxZVKinectV2() {
    running = false;
    if (captureThread.joinable()) captureThread.join();
    safeRelease(m_pMSFrameReader);
    safeRelease(m_pCoordinateMapper);
    if (m_pKinectSensor) {
        m_pKinectSensor->Close();
        m_pKinectSensor->Release();
        m_pKinectSensor = nullptr;
    }
}
