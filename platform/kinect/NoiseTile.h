// The simulated scene's surface texture: one tileable tile of six octaves of value noise
// (periods of 4 to 128 texels of 3.9 mm) with its mip chain, sampled trilinearly by a
// pixel's footprint so that no octave finer than a pixel shimmers as objects move.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kinectsim {
namespace detail {

// A tileable noise texture of six octaves (periods of 4 to 128 texels), with its mip chain.
class NoiseTile {
public:
    static constexpr int SIZE = 1024;
    static constexpr int LEVELS = 8;            // 1024 .. 8 texels
    static constexpr float TEXEL = 4.0f / SIZE;  // metres: the tile spans 4 m

    NoiseTile();

    // Trilinear sample at (u, v) metres for a footprint of `footprint` metres per pixel.
    float sample(float u, float v, float footprint) const {
        float lod = fastLog2(std::max(footprint * (1.0f / TEXEL), 1.0f));
        lod = std::min(lod, float(LEVELS - 1));
        const int l0 = int(lod);
        const float f = lod - float(l0);
        const float a = bilinear(l0, u, v);
        if (f <= 0.0f || l0 + 1 >= LEVELS) return a;
        return a + (bilinear(l0 + 1, u, v) - a) * f;
    }

private:
    // log2 exact at powers of two and linear between them: enough to pick mip levels.
    static float fastLog2(float x) {
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        const int e = int((bits >> 23) & 0xff) - 127;
        bits = (bits & 0x007fffffu) | 0x3f800000u;
        float m;
        std::memcpy(&m, &bits, 4);
        return float(e) + (m - 1.0f);
    }
    static int floorInt(float x) {
        const int i = int(x);
        return x < float(i) ? i - 1 : i;
    }
    static void addOctave(std::vector<float>& img, int period, float weight, uint32_t seed);
    float bilinear(int level, float u, float v) const {
        const int n = SIZE >> level;
        const float scaleToTexels = 1.0f / (TEXEL * float(1 << level));
        const float tx = u * scaleToTexels - 0.5f, ty = v * scaleToTexels - 0.5f;
        const int ix = floorInt(tx), iy = floorInt(ty);
        const float fx = tx - float(ix), fy = ty - float(iy);
        const int mask = n - 1;
        const int x0 = ix & mask, y0 = iy & mask;
        const int x1 = (x0 + 1) & mask, y1 = (y0 + 1) & mask;
        const float* img = levels_[level].data();
        const float a = img[y0 * n + x0], b = img[y0 * n + x1];
        const float c = img[y1 * n + x0], d = img[y1 * n + x1];
        const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
        return top + (bottom - top) * fy;
    }

    std::vector<float> levels_[LEVELS];
};

// The one tile, built on first use and immutable afterwards.
const NoiseTile& noiseTile();

}  // namespace detail
}  // namespace kinectsim
