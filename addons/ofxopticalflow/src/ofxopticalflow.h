// ofxOpticalFlow: dense optical flow between two successive input images, on the GPU.
// A pyramidal Lucas-Kanade tracker on four-channel features (each pixel's differences to
// its four diagonal neighbours), solved coarse to fine in OpenGL 4.3 compute shaders on
// 16-bit float images. Header only; the programs are the files in shaders/ beside this
// header, also embedded in the program. Main thread only (it needs the GL context); it
// draws nothing itself and checks no program: one that failed to load leaves its images
// as they were.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "ofFbo.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofParameter.h"
#include "ofParameterGroup.h"
#include "ofShader.h"
#include "ofTexture.h"
#include "shaderloader.h"

class ofxOpticalFlow {
public:
    // One pyramid level; every texture has the level's size. gray and encoded are
    // indexed like fbos; Ix, Iy are the derivatives of encoded[pre]; flow is this
    // level's flow in this level's pixels (red horizontal, green vertical).
    struct Slice {
        ofTexture gray[2];      // GL_R16F
        ofTexture encoded[2];   // GL_RGBA16F
        ofTexture Ix;           // GL_RGBA16F
        ofTexture Iy;           // GL_RGBA16F
        ofTexture flow;         // GL_RG16F
    };

    ofxOpticalFlow() {
        params.setName("ofxOpticalFlow");
        maxLevel.set("Max Level", 5, 1, 10);
        iterations.set("Iterations", 5, 1, 20);
        halfWindow.set("Half Window", 4, 2, 7);
        params.add(maxLevel);
        params.add(iterations);
        params.add(halfWindow);
        maxLevel.removeListener(this, &ofxOpticalFlow::onMaxLevelChanged, 200);
        maxLevel.addListener(this, &ofxOpticalFlow::onMaxLevelChanged, 200);
    }

    // The parameters' copies (in a panel or an outer group) share maxLevel's change
    // event and may outlive this object, so the listener goes with it.
    ~ofxOpticalFlow() { maxLevel.removeListener(this, &ofxOpticalFlow::onMaxLevelChanged, 200); }

    ofxOpticalFlow(const ofxOpticalFlow&) = delete;
    ofxOpticalFlow& operator=(const ofxOpticalFlow&) = delete;

    // Loads the five programs (the file beside this header, else the embedded copy) and
    // has the next calc build the previous input's pyramid again with them.
    void reloadShaders() {
        loadComputeShader(opticalFlowShader, __FILE__, "shaders/optical_flow.comp");
        loadComputeShader(grayShader, __FILE__, "shaders/gray.comp");
        loadComputeShader(downsampleShader, __FILE__, "shaders/downsample.comp");
        loadComputeShader(encodeShader, __FILE__, "shaders/encode.comp");
        loadComputeShader(IxIyShader, __FILE__, "shaders/IxIy.comp");
        firstFrame = true;
    }

    // Takes the source as the new current input and computes the flow from the
    // previous input to it. A source without size (an unallocated texture) is refused
    // with a message.
    void update(const ofBaseDraws& source) {
        if (int(source.getWidth()) < 1 || int(source.getHeight()) < 1) {
            ofLogError("ofxOpticalFlow") << "update: the source has no size (" << source.getWidth() << " x "
                                         << source.getHeight() << "); nothing is done";
            return;
        }
        std::swap(cur, pre);
        hasOutput = true;
        allocateFbos(source);
        fbos[cur].begin();
        ofDisableBlendMode();
        ofSetColor(255);
        source.draw(0, 0);
        fbos[cur].end();
        calc();
    }

    // Computes the flow of the pair held in fbos with the current parameters.
    void calc() {
        if (!fbos[cur].isAllocated()) return;
        allocateSlices();
        if (firstFrame) {
            firstFrame = false;
            buildPyramid(pre);
        }
        buildPyramid(cur);
        const int levels = int(slices.size());

        for (int k = 0; k < levels; ++k) {
            Slice& s = *slices[k];
            IxIyShader.begin();
            s.encoded[pre].bindAsImage(0, GL_READ_ONLY);
            s.Ix.bindAsImage(1, GL_WRITE_ONLY);
            s.Iy.bindAsImage(2, GL_WRITE_ONLY);
            dispatch(IxIyShader, s.encoded[pre].getWidth(), s.encoded[pre].getHeight());
            IxIyShader.end();
        }
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);

        for (int k = levels - 1; k >= 0; --k) {
            Slice& s = *slices[k];
            opticalFlowShader.begin();
            if (k == levels - 1) {
                opticalFlowShader.setUniform1i("has_vel", 0);
            } else {
                slices[k + 1]->flow.bindAsImage(0, GL_READ_ONLY);
                opticalFlowShader.setUniform1i("has_vel", 1);
            }
            s.encoded[pre].bindAsImage(1, GL_READ_ONLY);
            s.encoded[cur].bindAsImage(2, GL_READ_ONLY);
            s.Ix.bindAsImage(3, GL_READ_ONLY);
            s.Iy.bindAsImage(4, GL_READ_ONLY);
            s.flow.bindAsImage(5, GL_WRITE_ONLY);
            opticalFlowShader.setUniform1i("nIterations", iterations);
            opticalFlowShader.setUniform1i("hw", halfWindow);
            dispatch(opticalFlowShader, s.encoded[pre].getWidth(), s.encoded[pre].getHeight());
            opticalFlowShader.end();
            // Level 0 is the output: users load it as an image, sample it and read it back.
            glMemoryBarrier(k == 0 ? GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT |
                                         GL_TEXTURE_UPDATE_BARRIER_BIT
                                   : GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        }
    }

    // Level 0's flow (GL_RG16F, the input's size), or an empty texture while there is no
    // pyramid. Replaced when the pyramid is rebuilt: ask for it anew each frame.
    ofTexture& getFlowTexture() {
        static ofTexture empty;
        if (slices.empty()) return empty;
        return slices[0]->flow;
    }

    void onMaxLevelChanged(int& value) {
        needRealloc = true;
        firstFrame = true;
    }

    // Both frame buffers at the source's size. Fresh ones are cleared, so the first flow
    // after the first input or a change of size relates the input to a zero image (the
    // previous pyramid is rebuilt from it), not to undefined memory.
    void allocateFbos(const ofBaseDraws& source) {
        const int w = int(source.getWidth());
        const int h = int(source.getHeight());
        // Compared with the truncated size: a source of fractional size must not
        // reallocate, and so lose, the previous input on every update.
        if (fbos[cur].isAllocated() && fbos[cur].getWidth() == float(w) && fbos[cur].getHeight() == float(h))
            return;
        ofFbo::Settings settings;
        settings.width = w;
        settings.height = h;
        settings.numColorbuffers = 1;
        settings.internalformat = GL_RGBA16F;
        settings.textureTarget = GL_TEXTURE_2D;
        settings.useDepth = false;
        settings.useStencil = false;
        settings.numSamples = 0;
        settings.minFilter = GL_LINEAR;
        settings.maxFilter = GL_LINEAR;
        settings.wrapModeHorizontal = GL_CLAMP_TO_EDGE;
        settings.wrapModeVertical = GL_CLAMP_TO_EDGE;
        for (int i : {pre, cur}) {
            fbos[i].allocate(settings);
            fbos[i].begin();
            ofClear(0, 0, 0, 0);
            fbos[i].end();
        }
        firstFrame = true;
    }

    // The pyramid at the size of fbos[cur], rebuilt when that size or "Max Level" changed.
    void allocateSlices() {
        const ofTexture& input = fbos[cur].getTexture();
        if (!slices.empty() && slices[0]->flow.getWidth() == input.getWidth() &&
            slices[0]->flow.getHeight() == input.getHeight() && !needRealloc)
            return;
        needRealloc = false;
        slices.clear();
        int w = int(input.getWidth());
        int h = int(input.getHeight());
        for (int level = 0; level < levelCount(); ++level) {
            auto s = std::make_shared<Slice>();
            s->flow.allocate(w, h, GL_RG16F);
            s->flow.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
            for (ofTexture& t : s->gray) t.allocate(w, h, GL_R16F);
            for (ofTexture& t : s->gray) t.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
            for (ofTexture& t : s->encoded) t.allocate(w, h, GL_RGBA16F);
            for (ofTexture& t : s->encoded) t.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
            s->Ix.allocate(w, h, GL_RGBA16F);
            s->Iy.allocate(w, h, GL_RGBA16F);
            s->Ix.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
            s->Iy.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
            slices.push_back(s);
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
    }

    // The grey and feature pyramid of fbos[index] (0 or 1).
    void buildPyramid(int index) {
        const int levels = std::min(levelCount(), int(slices.size()));
        if (levels == 0) return;

        grayShader.begin();
        fbos[index].getTexture().bindAsImage(0, GL_READ_ONLY);
        slices[0]->gray[index].bindAsImage(1, GL_WRITE_ONLY);
        dispatch(grayShader, fbos[index].getWidth(), fbos[index].getHeight());
        grayShader.end();
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);

        for (int k = 1; k < levels; ++k) {
            downsampleShader.begin();
            slices[k - 1]->gray[index].bindAsImage(0, GL_READ_ONLY);
            slices[k]->gray[index].bindAsImage(1, GL_WRITE_ONLY);
            dispatch(downsampleShader, slices[k]->gray[index].getWidth(), slices[k]->gray[index].getHeight());
            downsampleShader.end();
            glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        }

        // No barrier: the derivative pass of calc, or the grey pass of the next
        // pyramid, is followed by one before anything reads these.
        for (int k = 0; k < levels; ++k) {
            encodeShader.begin();
            slices[k]->gray[index].bindAsImage(0, GL_READ_ONLY);
            slices[k]->encoded[index].bindAsImage(1, GL_WRITE_ONLY);
            dispatch(encodeShader, slices[k]->gray[index].getWidth(), slices[k]->gray[index].getHeight());
            encodeShader.end();
        }
    }

    bool firstFrame = false;
    int workGroupSize = WORK_GROUP_SIZE;
    std::vector<std::shared_ptr<Slice>> slices;
    ofFbo fbos[2];
    int cur = 0;
    int pre = 1;
    bool needRealloc = false;
    ofShader opticalFlowShader, grayShader, downsampleShader, encodeShader, IxIyShader;
    ofParameter<int> maxLevel, iterations, halfWindow;
    ofParameterGroup params;
    bool hasOutput = false;

private:
    // "Max Level" as the pyramid uses it: a value below 1 (a settings file can hold one)
    // still gives the one level that the passes need.
    int levelCount() const { return std::max(1, maxLevel.get()); }

    // Group counts from the size the image reports (ofGetComputeGroupCount).
    void dispatch(const ofShader& shader, float width, float height) const {
        shader.dispatchCompute(ofGetComputeGroupCount(width, workGroupSize),
                               ofGetComputeGroupCount(height, workGroupSize), 1);
    }
};
