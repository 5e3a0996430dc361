// ofxZVKinectV2: owns one depth sensor for its whole life. A capture thread copies each
// new depth, infrared and (when asked for) colour frame into the producer's slot of a
// triple buffer, maps depth to colour and colour to depth, registers the colour to the
// depth image and publishes the slot; update() on the main thread takes the newest slot
// and uploads it into six textures. It never reports a failure to its owner: a sensor
// that does not open leaves a closed object and one printed line, a failed step is
// logged and dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "Kinect.h"
#include "ofPixels.h"
#include "ofTexture.h"

constexpr int DEPTH_WIDTH = 512;
constexpr int DEPTH_HEIGHT = 424;
constexpr int COLOR_WIDTH = 1920;
constexpr int COLOR_HEIGHT = 1080;

constexpr int DEPTH_DATA = 1;
constexpr int IR_DATA = 2;
constexpr int COLOR_DATA = 4;

class ofxZVKinectV2 {
public:
    // Allocates the slots and textures (GL context current), opens the sensor for
    // `dataType` (DEPTH_DATA | IR_DATA | COLOR_DATA) and starts the capture thread.
    explicit ofxZVKinectV2(int dataType);
    ~ofxZVKinectV2();
    ofxZVKinectV2(const ofxZVKinectV2&) = delete;
    ofxZVKinectV2& operator=(const ofxZVKinectV2&) = delete;

    void open(int dataType);
    void captureLoop();
    void captureStep();
    void update();   // main thread, once per frame
    template <class Frame>
    HRESULT getFov(Frame* frame, std::pair<float, float>& fov);

    // Colour registration of `count` depth pixels: for each, its colour-image position
    // (u, v) in `colorUV` selects a bilinear blend of the RGBA image `color`
    // (colorWidth x colorHeight) into the four bytes of `mapped`; positions outside
    // 0..colorWidth-1, 0..colorHeight-1 (or not a number) leave (0, 0, 0, 0).
    static void registerColor(const float* colorUV, size_t count, const unsigned char* color,
                              int colorWidth, int colorHeight, unsigned char* mapped);

    ofShortPixels frameIR[3];
    ofShortPixels frameDepth[3];
    ofPixels frameColor[3];
    ofPixels frameColorMapped[3];
    ofFloatPixels frameDepthUV[3];
    ofFloatPixels frameColorUV[3];
    ofTexture texDepth, texColor, texIR, texColorMapped, texDepthUV, texColorUV;
    std::pair<float, float> colorFov, depthFov;   // read under `mutex`
    int FRONT, MIDDLE, BACK;
    IKinectSensor* m_pKinectSensor;
    IMultiSourceFrameReader* m_pMSFrameReader;
    ICoordinateMapper* m_pCoordinateMapper;
    std::atomic<bool> newFrameAvailable;
    bool isFrameNew;
    std::atomic<bool> running;
    std::thread captureThread;
    std::mutex mutex;

private:
    // The steps of captureStep, on the capture thread; a failed sensor call throws.
    void copyDepthFrame(IDepthFrame* pDepthFrame, std::pair<float, float>& depth_fov);
    void copyInfraredFrame(IInfraredFrame* pIRFrame);
    void copyColorFrame(IColorFrame* pColorFrame, std::pair<float, float>& color_fov);
    void publishBack(const std::pair<float, float>& depth_fov, const std::pair<float, float>& color_fov);
};

template <class Frame>
HRESULT ofxZVKinectV2::getFov(Frame* frame, std::pair<float, float>& fov) {
    IFrameDescription* description = nullptr;
    HRESULT hr = frame->get_FrameDescription(&description);
    if (FAILED(hr)) return hr;
    if (!description) return E_POINTER;   // a success without a description
    description->get_HorizontalFieldOfView(&fov.first);
    description->get_VerticalFieldOfView(&fov.second);
    description->Release();
    return hr;
}
