// The factories of the per-sensor objects: each constructs one object and hands it over
// owned by a new shared pointer.
#pragma once

#include <memory>

class KinectOpticalFlow;
class ofxZVKinectV2;

// The capture object for the streams of `dataType` (DEPTH_DATA | IR_DATA | COLOR_DATA);
// it opens the sensor and starts its capture thread.
std::shared_ptr<ofxZVKinectV2> makeCaptureObject(int dataType);
// The sensor pipeline; its constructor links the compressors' programs (GL context).
std::shared_ptr<KinectOpticalFlow> makePipeline();
