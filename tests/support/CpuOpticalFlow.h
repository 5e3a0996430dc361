// The optical flow's arithmetic on the CPU, pass by pass, for comparing with the GPU:
// every value is computed in single precision in the order the programs use, and every
// store into a 16-bit float image is rounded to half precision, toward zero when asked
// (llvmpipe stores that way) or to nearest.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tamblor::test {

enum class HalfRounding { TowardZero, ToNearest };

// The half-precision value nearest to v (or the one toward zero) as a float.
inline float roundToHalf(float v, HalfRounding rounding) {
    if (std::isnan(v) || std::isinf(v)) return v;
    const float a = std::fabs(v);
    if (a == 0.0f) return v;
    int e = 0;
    std::frexp(a, &e);                         // a = m * 2^e, 0.5 <= m < 1
    const int stepExp = std::max(e - 11, -24);  // 11 significant bits, subnormals below 2^-14
    float q = std::ldexp(a, -stepExp);
    q = rounding == HalfRounding::TowardZero ? std::trunc(q) : std::nearbyint(q);
    float r = std::ldexp(q, stepExp);
    if (r > 65504.0f) r = rounding == HalfRounding::TowardZero ? 65504.0f : INFINITY;
    return std::copysign(r, v);
}

// One half-float step at the magnitude of v, at least that of 1/16: the tolerance for
// comparing values that went through different orders of float operations.
inline float halfStep(float v) {
    int e = 0;
    std::frexp(std::max(std::fabs(v), 0.0625f), &e);
    return std::ldexp(1.0f, e - 11);
}

// A float image of 1 to 4 channels, row 0 first.
struct CpuImage {
    int width = 0, height = 0, channels = 1;
    std::vector<float> data;

    CpuImage() = default;
    CpuImage(int w, int h, int c) : width(w), height(h), channels(c), data(size_t(w) * h * c, 0.0f) {}

    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    float& at(int x, int y, int c) { return data[(size_t(y) * width + x) * channels + c]; }
    float at(int x, int y, int c) const { return data[(size_t(y) * width + x) * channels + c]; }
    // Zero outside, as an image load.
    float load(int x, int y, int c) const { return inside(x, y) ? at(x, y, c) : 0.0f; }
    // The edge texel outside, as the clamping programs read.
    float clamped(int x, int y, int c) const {
        x = std::min(std::max(x, 0), width - 1);
        y = std::min(std::max(y, 0), height - 1);
        return at(x, y, c);
    }
    void round(HalfRounding r) {
        for (float& v : data) v = roundToHalf(v, r);
    }
};

struct Vec4 {
    float v[4] = {0, 0, 0, 0};
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};
inline Vec4 loadVec4(const CpuImage& im, int x, int y) {
    Vec4 r;
    for (int c = 0; c < 4; ++c) r[c] = im.load(x, y, c);
    return r;
}
inline float dot4(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// ---- The pyramid passes ----------------------------------------------------------------

inline CpuImage cpuGray(const CpuImage& rgba, HalfRounding r) {
    CpuImage out(rgba.width, rgba.height, 1);
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x)
            out.at(x, y, 0) = 0.299f * rgba.at(x, y, 0) + 0.587f * rgba.at(x, y, 1) + 0.114f * rgba.at(x, y, 2);
    out.round(r);
    return out;
}

inline CpuImage cpuDownsample(const CpuImage& src, HalfRounding r) {
    CpuImage out((src.width + 1) / 2, (src.height + 1) / 2, 1);
    auto block = [&](int x, int y) {
        return (src.clamped(x, y, 0) + src.clamped(x + 1, y, 0) + src.clamped(x, y + 1, 0) +
                src.clamped(x + 1, y + 1, 0)) * 0.25f;
    };
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const int qx = 2 * x, qy = 2 * y;
            const float centre = block(qx, qy);
            const float sides = block(qx - 1, qy) + block(qx + 1, qy) + block(qx, qy - 1) + block(qx, qy + 1);
            const float corners = block(qx - 1, qy - 1) + block(qx + 1, qy - 1) + block(qx - 1, qy + 1) +
                                  block(qx + 1, qy + 1);
            out.at(x, y, 0) = 0.25f * centre + 0.125f * sides + 0.0625f * corners;
        }
    out.round(r);
    return out;
}

inline CpuImage cpuEncode(const CpuImage& gray, HalfRounding r) {
    CpuImage out(gray.width, gray.height, 4);
    const int dx[4] = {-1, 1, -1, 1}, dy[4] = {-1, -1, 1, 1};
    for (int y = 0; y < gray.height; ++y)
        for (int x = 0; x < gray.width; ++x)
            for (int c = 0; c < 4; ++c)
                out.at(x, y, c) = gray.clamped(x + dx[c], y + dy[c], 0) - gray.at(x, y, 0);
    out.round(r);
    return out;
}

inline void cpuDerivatives(const CpuImage& e, CpuImage& ix, CpuImage& iy, HalfRounding r) {
    ix = CpuImage(e.width, e.height, 4);
    iy = CpuImage(e.width, e.height, 4);
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            for (int c = 0; c < 4; ++c) {
                ix.at(x, y, c) = 0.5f * (e.clamped(x + 1, y, c) - e.clamped(x - 1, y, c));
                iy.at(x, y, c) = 0.5f * (e.clamped(x, y + 1, c) - e.clamped(x, y - 1, c));
            }
    ix.round(r);
    iy.round(r);
}

// ---- The flow of one level ---------------------------------------------------------------

struct FlowParams {
    int iterations = 5;
    int hw = 4;
    float accuracyThreshold = 0.0f;
};

// The bilinear sample whose integer part is truncated toward zero, zero outside.
inline Vec4 sampleTruncated(const CpuImage& im, float u, float v) {
    const int i = int(u), j = int(v);
    const float a = u - float(i), b = v - float(j);
    const Vec4 s00 = loadVec4(im, i, j), s10 = loadVec4(im, i + 1, j);
    const Vec4 s01 = loadVec4(im, i, j + 1), s11 = loadVec4(im, i + 1, j + 1);
    const float w00 = (1.0f - a) * (1.0f - b), w10 = a * (1.0f - b), w01 = (1.0f - a) * b, w11 = a * b;
    Vec4 out;
    for (int c = 0; c < 4; ++c) out[c] = w00 * s00[c] + w10 * s10[c] + w01 * s01[c] + w11 * s11[c];
    return out;
}

// coarse: the next coarser level's flow, or null at the coarsest level.
inline CpuImage cpuFlowLevel(const CpuImage* coarse, const CpuImage& I1, const CpuImage& I2,
                             const CpuImage& Ix, const CpuImage& Iy, const FlowParams& fp, HalfRounding rounding) {
    CpuImage out(I1.width, I1.height, 2);
    const int hw = fp.hw;
    for (int y = 0; y < I1.height; ++y)
        for (int x = 0; x < I1.width; ++x) {
            float gx = 0.0f, gy = 0.0f;
            if (coarse) {
                const int qx = x / 2, qy = y / 2;
                const float sx = coarse->load(qx, qy, 0) + coarse->load(qx + 1, qy, 0) + coarse->load(qx, qy + 1, 0) +
                                 coarse->load(qx + 1, qy + 1, 0);
                const float sy = coarse->load(qx, qy, 1) + coarse->load(qx + 1, qy, 1) + coarse->load(qx, qy + 1, 1) +
                                 coarse->load(qx + 1, qy + 1, 1);
                gx = 2.0f * (0.25f * sx);
                gy = 2.0f * (0.25f * sy);
            }
            float dx = 0.0f, dy = 0.0f;
            Vec4 Gxx, Gxy, Gyy;
            for (int j = 0; j < fp.iterations; ++j) {
                Vec4 bx, by;
                for (int c = -hw; c <= hw; ++c)
                    for (int r = -hw; r <= hw; ++r) {
                        const int tx = x + c, ty = y + r;
                        const Vec4 A = loadVec4(Ix, tx, ty), B = loadVec4(Iy, tx, ty);
                        const Vec4 s = sampleTruncated(I2, float(tx) + gx + dx, float(ty) + gy + dy);
                        for (int k = 0; k < 4; ++k) {
                            const float e = I1.load(tx, ty, k) - s[k];
                            if (j == 0) {
                                Gxx[k] += A[k] * A[k];
                                Gxy[k] += A[k] * B[k];
                                Gyy[k] += B[k] * B[k];
                            }
                            bx[k] += A[k] * e;
                            by[k] += B[k] * e;
                        }
                    }
                const float G0 = dot4(Gxx, Gxx) + dot4(Gxy, Gxy);
                const float G1 = dot4(Gxx, Gxy) + dot4(Gxy, Gyy);
                const float G2 = dot4(Gxy, Gxy) + dot4(Gyy, Gyy);
                const float b0 = dot4(Gxx, bx) + dot4(Gxy, by);
                const float b1 = dot4(Gxy, bx) + dot4(Gyy, by);
                const float det = G0 * G2 - G1 * G1;
                if (det != 0.0f) {
                    const float sx = (G2 * b0 - G1 * b1) / det, sy = (G0 * b1 - G1 * b0) / det;
                    dx += sx;
                    dy += sy;
                    if (std::sqrt(sx * sx + sy * sy) < fp.accuracyThreshold) break;
                }
            }
            const float len = std::sqrt(dx * dx + dy * dy);
            if (len > float(hw)) {
                dx *= float(hw) / len;
                dy *= float(hw) / len;
            }
            out.at(x, y, 0) = gx + dx;
            out.at(x, y, 1) = gy + dy;
        }
    out.round(rounding);
    return out;
}

// ---- One level's images, for holding what the GPU produced -------------------------------

struct CpuLevel {
    CpuImage gray[2], encoded[2], Ix, Iy, flow;
};

}  // namespace tamblor::test
