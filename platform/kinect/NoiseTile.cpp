// The noise tile: its octaves and mip chain, built once.
#include "NoiseTile.h"

#include <cmath>

namespace kinectsim {
namespace detail {

namespace {
// Mixes a texel's lattice coordinates and the octave's seed into 32 bits by multiplies and
// xor-shifts, so each (x, y, seed) gives the same value on every run.
uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}
}  // namespace

// Sums six octaves into the full-size level, remaps the sum, then builds each smaller level by
// averaging 2x2 blocks of the level above: level 1 is 512x512, level 7 is 8x8.
NoiseTile::NoiseTile() {
    std::vector<float> base(size_t(SIZE) * SIZE, 0.0f);
    const int periods[] = {4, 8, 16, 32, 64, 128};
    const float weights[] = {0.55f, 0.7f, 0.85f, 1.0f, 1.0f, 0.9f};
    float total = 0;
    for (int o = 0; o < 6; ++o) {
        // Each octave gets its own seed: octave 0 gets 17 and octave 1 gets 7936, so their
        // lattices are unrelated.
        addOctave(base, periods[o], weights[o], uint32_t(o * 7919 + 17));
        total += weights[o];
    }
    // Sum of independent octaves: centre on 0.5 with a spread that fills 0..1.
    for (float& v : base) v = std::clamp(0.5f + (v / total - 0.5f) * 2.2f, 0.0f, 1.0f);
    levels_[0] = std::move(base);
    for (int l = 1; l < LEVELS; ++l) {
        const int n = SIZE >> l;
        const std::vector<float>& up = levels_[l - 1];
        std::vector<float>& dn = levels_[l];
        dn.resize(size_t(n) * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // The finer level is 2n wide. With n = 512 and (x, y) = (3, 1), i = 2*1024 + 6 =
                // 2054, and the block is 2054, 2055, 3078 and 3079.
                const size_t i = size_t(2 * y) * (2 * n) + 2 * x;
                dn[size_t(y) * n + x] =
                    0.25f * (up[i] + up[i + 1] + up[i + 2 * n] + up[i + 2 * n + 1]);
            }
    }
}

// Value noise: a lattice of SIZE/period cells per side, interpolated bilinearly with a smooth
// fade. Lattice indices wrap modulo cells, so the octave tiles seamlessly.
void NoiseTile::addOctave(std::vector<float>& img, int period, float weight, uint32_t seed) {
    const int cells = SIZE / period;
    std::vector<float> lattice(size_t(cells) * cells);
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
            lattice[size_t(y) * cells + x] = float(hash(x, y, seed) >> 8) / float(1 << 24);
    for (int y = 0; y < SIZE; ++y) {
        const float fy = float(y) / period;
        // The wrap joins the last cell to the first. With period 128 there are 8 cells, and y =
        // 1000 gives fy = 7.8125, y0 = 7 and y1 = 0.
        const int y0 = int(fy) % cells, y1 = (y0 + 1) % cells;
        float sy = fy - std::floor(fy);
        // Quintic fade 6t^5 - 15t^4 + 10t^3: its slope and curvature are zero at cell edges, so no
        // creases show along the lattice.
        sy = sy * sy * sy * (sy * (sy * 6 - 15) + 10);
        for (int x = 0; x < SIZE; ++x) {
            const float fx = float(x) / period;
            const int x0 = int(fx) % cells, x1 = (x0 + 1) % cells;
            float sx = fx - std::floor(fx);
            sx = sx * sx * sx * (sx * (sx * 6 - 15) + 10);
            const float a = lattice[size_t(y0) * cells + x0], b = lattice[size_t(y0) * cells + x1];
            const float c = lattice[size_t(y1) * cells + x0], d = lattice[size_t(y1) * cells + x1];
            const float top = a + (b - a) * sx, bottom = c + (d - c) * sx;
            img[size_t(y) * SIZE + x] += weight * (top + (bottom - top) * sy);
        }
    }
}

const NoiseTile& noiseTile() {
    // Built on first call; the language guarantees that one thread builds it while the others
    // wait.
    static const NoiseTile tile;   // immutable once built
    return tile;
}

}  // namespace detail
}  // namespace kinectsim
