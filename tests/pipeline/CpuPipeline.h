// CPU references of the pipeline's compute passes, written from the same descriptions
// as the shaders: the 3-D pass (for flows that land on texel centres, where the depth
// sample is one texel) and the median of row medians by velocity length.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ofMatrix4x4.h"
#include "ofVectorMath.h"

namespace tamblor::test {

// An image of vec3 values (the xyz of an RGBA16F image), row-major.
struct Vec3Image {
    int width = 0, height = 0;
    std::vector<ofVec3f> data;
    Vec3Image() = default;
    Vec3Image(int w, int h) : width(w), height(h), data(size_t(w) * h) {}
    ofVec3f& at(int x, int y) { return data[size_t(y) * width + x]; }
    const ofVec3f& at(int x, int y) const { return data[size_t(y) * width + x]; }
};

struct Pass3dSettings {
    ofMatrix4x4 model;
    ofVec3f boxSize{8, 5, 8};
    bool clip = true;
    float camDot = 0.9f;
    float depthDiff = 0.1f;
};

// The 3-D pass over a width x height image. flow: two floats per pixel, whole pixels
// (so that `to` is a texel centre); depths in millimetres, row-major.
inline void cpuPosVel3d(int width, int height, const std::vector<float>& flow,
                        const std::vector<uint16_t>& preDepth, const std::vector<uint16_t>& depth,
                        const Pass3dSettings& s, Vec3Image& pos, Vec3Image& vel) {
    pos = Vec3Image(width, height);
    vel = Vec3Image(width, height);
    const float Sx = float(width), Sy = float(height);
    const float focal = (Sy / 2.0f) / std::tan(60.0f / 2.0f * 3.1415926f / 180.0f);
    auto ray = [&](float x, float y) { return ofVec3f((x - Sx / 2) / focal, -(y - Sy / 2) / focal, -1.0f); };
    auto sample = [&](const std::vector<uint16_t>& d, float x, float y) {
        int tx = std::clamp(int(std::floor(x)), 0, width - 1), ty = std::clamp(int(std::floor(y)), 0, height - 1);
        return float(d[size_t(ty) * width + tx]) / 65535.0f * 65535.0f / 1000.0f;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            const float fx = x + 0.5f, fy = y + 0.5f;
            const float tx = fx + flow[2 * i], ty = fy + flow[2 * i + 1];
            const float dFrom = sample(preDepth, fx, fy), dTo = sample(depth, tx, ty);
            if (dFrom == 0 || dTo == 0 || std::fabs(dFrom - dTo) > s.depthDiff) continue;
            const ofVec3f rFrom = ray(fx, fy), rTo = ray(tx, ty);
            ofVec3f pFrom = s.model.transformPoint(rFrom * dFrom);
            ofVec3f v = s.model.transformPoint(rTo * dTo) - pFrom;
            bool reject = v != ofVec3f(0) && std::fabs(v.getNormalized().dot(rFrom.getNormalized())) > s.camDot;
            const ofVec3f& b = s.boxSize;
            if (s.clip && (pFrom.x > b.x * 0.5f || pFrom.x < -b.x * 0.5f || pFrom.y > b.y || pFrom.y < 0 ||
                           pFrom.z > b.z * 0.5f || pFrom.z < -b.z * 0.5f))
                reject = true;
            if (reject) pFrom = v = ofVec3f(0);
            pos.at(x, y) = pFrom;
            vel.at(x, y) = v;
        }
    }
}

// The median of row medians of an n x n window (n odd, 1..9), by the length of `decide`;
// `follow` is taken at the same place. Stable: equal lengths keep their order.
inline void cpuMedian(const Vec3Image& decide, const Vec3Image& follow, int n, Vec3Image& outDecide,
                      Vec3Image& outFollow) {
    outDecide = Vec3Image(decide.width, decide.height);
    outFollow = Vec3Image(decide.width, decide.height);
    const int h = n / 2;
    struct Sample { ofVec3f a, b; };
    auto byLength = [](const Sample& l, const Sample& r) { return l.a.length() < r.a.length(); };
    for (int y = 0; y < decide.height; ++y) {
        for (int x = 0; x < decide.width; ++x) {
            std::vector<Sample> rows;
            for (int dy = -h; dy <= h; ++dy) {
                std::vector<Sample> row;
                for (int dx = -h; dx <= h; ++dx) {
                    const int qx = std::clamp(x + dx, 0, decide.width - 1), qy = std::clamp(y + dy, 0, decide.height - 1);
                    row.push_back({decide.at(qx, qy), follow.at(qx, qy)});
                }
                std::stable_sort(row.begin(), row.end(), byLength);
                rows.push_back(row[size_t(n / 2)]);
            }
            std::stable_sort(rows.begin(), rows.end(), byLength);
            outDecide.at(x, y) = rows[size_t(n / 2)].a;
            outFollow.at(x, y) = rows[size_t(n / 2)].b;
        }
    }
}

}  // namespace tamblor::test
