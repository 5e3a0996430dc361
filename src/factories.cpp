/*
 * Builds the capture object and the pipeline with make_shared, one allocation for each object
 * together with its count.
 */
#include "factories.h"

#include "kinectopticalflow.h"
#include "ofxZVKinectV2.h"

std::shared_ptr<ofxZVKinectV2> makeCaptureObject(int dataType) {
    return std::make_shared<ofxZVKinectV2>(dataType);
}

std::shared_ptr<KinectOpticalFlow> makePipeline() { return std::make_shared<KinectOpticalFlow>(); }
