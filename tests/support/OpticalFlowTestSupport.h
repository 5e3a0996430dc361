// What the optical-flow tests and benchmarks share: synthetic textured images with an
// exact sub-pixel shift, uploading them as grey textures, reading GPU images back,
// and counting the compute invocations of a span of GL work.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "CpuOpticalFlow.h"
#include "ofGLUtils.h"
#include "ofPixels.h"
#include "ofTexture.h"

namespace tamblor::test {

// A smooth random pattern (a sum of plane waves, periods 5 to 24 pixels) whose content at
// (x, y) is pattern(x - shiftX, y - shiftY): between two such images every pixel moves
// by exactly (shiftX, shiftY).
class WavePattern {
public:
    explicit WavePattern(unsigned seed = 7, int waves = 12) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f), period(5.0f, 24.0f);
        for (int i = 0; i < waves; ++i) {
            Wave w;
            const float a = angle(rng), k = 6.2831853f / period(rng);
            w.kx = k * std::cos(a);
            w.ky = k * std::sin(a);
            w.phase = angle(rng);
            waves_.push_back(w);
        }
    }
    float at(float x, float y) const {
        float s = 0.0f;
        for (const Wave& w : waves_) s += std::sin(w.kx * x + w.ky * y + w.phase);
        return 0.5f + 0.4f * s / std::sqrt(float(waves_.size()) * 2.0f);
    }
    CpuImage image(int width, int height, float shiftX = 0.0f, float shiftY = 0.0f) const {
        CpuImage im(width, height, 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) im.at(x, y, 0) = std::min(1.0f, std::max(0.0f, at(x - shiftX, y - shiftY)));
        return im;
    }

private:
    struct Wave {
        float kx, ky, phase;
    };
    std::vector<Wave> waves_;
};

inline CpuImage uniformImage(int width, int height, float value) {
    CpuImage im(width, height, 1);
    for (float& v : im.data) v = value;
    return im;
}

// A one-channel float texture, which draws as grey (red = green = blue = the value).
inline ofTexture greyTexture(const CpuImage& im) {
    ofFloatPixels pix;
    pix.allocate(size_t(im.width), size_t(im.height), 1);
    for (size_t i = 0; i < im.data.size(); ++i) pix[i] = im.data[i];
    ofTexture tex;
    tex.allocate(pix);
    return tex;
}

// A GPU image read back as floats, with as many channels as its format has.
inline CpuImage readBack(const ofTexture& tex) {
    ofFloatPixels pix;
    tex.readToPixels(pix);
    CpuImage im(int(tex.getWidth()), int(tex.getHeight()), int(pix.getNumChannels()));
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            for (int c = 0; c < im.channels; ++c)
                im.at(x, y, c) = pix[(size_t(y) * pix.getWidth() + x) * pix.getNumChannels() + c];
    return im;
}

// Counts the compute-shader invocations of the GL work between construction and count().
class InvocationCounter {
public:
    InvocationCounter() {
        glGenQueries(1, &query_);
        glBeginQuery(GL_COMPUTE_SHADER_INVOCATIONS_ARB, query_);
    }
    ~InvocationCounter() {
        if (!ended_) glEndQuery(GL_COMPUTE_SHADER_INVOCATIONS_ARB);
        glDeleteQueries(1, &query_);
    }
    uint64_t count() {
        if (!ended_) glEndQuery(GL_COMPUTE_SHADER_INVOCATIONS_ARB);
        ended_ = true;
        GLuint64 n = 0;
        glGetQueryObjectui64v(query_, GL_QUERY_RESULT, &n);
        return n;
    }

private:
    GLuint query_ = 0;
    bool ended_ = false;
};

}  // namespace tamblor::test
