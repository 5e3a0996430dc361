// Built with -ffp-contract=off (tests/compressor.cmake): a fused multiply-add would
// change the bytes of some blocks.
#include "bc4reference.h"

#include <algorithm>
#include <cmath>

namespace bc4reference {
namespace {

// Encodes one 16-texel channel as a BC4 block and a two-channel image as BC5. Texels are scaled to
// 0..1; findEndPoints picks the palette mode and fits the two end points through optimizeAlpha.
// Each texel then gets the index of its nearest palette value, found by comparing all eight
// decodings from decodeFromIndex. setIndex packs those indices three bits each into the six index
// bytes, which start at zero because it only ORs bits in. encodeBC5 runs this on red, then green,
// of every whole 4 x 4 block.
struct Block {
    uint32_t red_0 = 0;
    uint32_t red_1 = 0;
    uint32_t indices[6] = {0, 0, 0, 0, 0, 0};
};

// Weights of the low and high end point for each palette step; in the six-step tables, steps 6 and
// 7 weigh nothing because they decode to the fixed 0 and 1.
const float pC8[8] = {7.0f / 7.0f, 6.0f / 7.0f, 5.0f / 7.0f, 4.0f / 7.0f, 3.0f / 7.0f, 2.0f / 7.0f, 1.0f / 7.0f, 0.0f / 7.0f};
const float pD8[8] = {0.0f / 7.0f, 1.0f / 7.0f, 2.0f / 7.0f, 3.0f / 7.0f, 4.0f / 7.0f, 5.0f / 7.0f, 6.0f / 7.0f, 7.0f / 7.0f};
const float pC6[8] = {5.0f / 5.0f, 4.0f / 5.0f, 3.0f / 5.0f, 2.0f / 5.0f, 1.0f / 5.0f, 0.0f / 5.0f, 0.0f, 0.0f};
const float pD6[8] = {0.0f / 5.0f, 1.0f / 5.0f, 2.0f / 5.0f, 3.0f / 5.0f, 4.0f / 5.0f, 5.0f / 5.0f, 0.0f, 0.0f};

// Fits end points by up to eight Newton steps on the squared error between each point and its
// nearest palette step, then clamps them to 0..1.
void optimizeAlpha(float& pX, float& pY, const float points[16], int cSteps) {
    const float* pC = cSteps == 8 ? pC8 : pC6;
    const float* pD = cSteps == 8 ? pD8 : pD6;

    float fX = 1.0f, fY = 0.0f;
    if (cSteps == 8) {
        for (int i = 0; i < 16; i++) {
            if (points[i] < fX) fX = points[i];
            if (points[i] > fY) fY = points[i];
        }
    } else {
        for (int i = 0; i < 16; i++) {
            if (points[i] > 0.0f && points[i] < 1.0f) {
                if (points[i] < fX) fX = points[i];
                if (points[i] > fY) fY = points[i];
            }
        }
        // One inner value would leave a zero range and stop the fit at once; widening to 1 lets it
        // run.
        if (fX == fY) fY = 1.0f;
    }

    const float fSteps = static_cast<float>(cSteps - 1);
    for (int iteration = 0; iteration < 8; iteration++) {
        float fRange = fY - fX;
        // A range under one 8-bit step ends the fit, so a flat block keeps its min and max as end
        // points.
        if (fRange < 1.0f / 256.0f) break;
        float fScale = fSteps / fRange;

        float pSteps[8];
        for (int k = 0; k < 8; k++) pSteps[k] = pC[k] * fX + pD[k] * fY;

        float dX = 0.0f, dY = 0.0f, d2X = 0.0f, d2Y = 0.0f;
        for (int i = 0; i < 16; i++) {
            float fValue = points[i];
            float fDot = (fValue - fX) * fScale;
            int iStep;
            // Points outside the range snap to the nearer end step; in six-step mode, a point
            // nearer 0 than fX goes to code 6, and one nearer 1 than fY goes to code 7.
            if (fDot <= 0.0f)
                iStep = (cSteps == 6 && fValue <= fX * 0.5f) ? 6 : 0;
            else if (fDot >= fSteps)
                iStep = (cSteps == 6 && fValue >= (fY + 1.0f) * 0.5f) ? 7 : cSteps - 1;
            else
                iStep = static_cast<int>(fDot + 0.5f);
            // Codes 6 and 7 decode to fixed values, so they must not pull the end points.
            if (iStep < cSteps) {
                float fDiff = pSteps[iStep] - fValue;
                dX += pC[iStep] * fDiff;
                d2X += pC[iStep] * pC[iStep];
                dY += pD[iStep] * fDiff;
                d2Y += pD[iStep] * pD[iStep];
            }
        }

        if (d2X > 0.0f) fX -= dX / d2X;
        if (d2Y > 0.0f) fY -= dY / d2Y;
        if (fX > fY) std::swap(fX, fY);
        if (dX * dX < 1.0f / 64.0f && dY * dY < 1.0f / 64.0f) break;
    }
    pX = std::clamp(fX, 0.0f, 1.0f);
    pY = std::clamp(fY, 0.0f, 1.0f);
}

void findEndPoints(const float texels[16], Block& block) {
    float lo = texels[0], hi = texels[0];
    for (int i = 0; i < 16; i++) {
        if (texels[i] < lo)
            lo = texels[i];
        else if (texels[i] > hi)
            hi = texels[i];
    }
    float fStart, fEnd;
    // A texel at exactly 0 or 255 selects the six-step palette, stored low end first so that red_0
    // <= red_1; otherwise the high end goes first, so that red_0 > red_1. Both are truncated, not
    // rounded.
    if (lo == 0.0f || hi == 1.0f) {
        optimizeAlpha(fStart, fEnd, texels, 6);
        block.red_0 = static_cast<uint32_t>(fStart * 255.0f);
        block.red_1 = static_cast<uint32_t>(fEnd * 255.0f);
    } else {
        optimizeAlpha(fStart, fEnd, texels, 8);
        block.red_0 = static_cast<uint32_t>(fEnd * 255.0f);
        block.red_1 = static_cast<uint32_t>(fStart * 255.0f);
    }
}

float decodeFromIndex(const Block& block, uint32_t index) {
    float fRed0 = static_cast<float>(block.red_0) / 255.0f;
    float fRed1 = static_cast<float>(block.red_1) / 255.0f;
    if (index == 0) return fRed0;
    if (index == 1) return fRed1;
    // Eight-step interpolation: with red_0 200 and red_1 10, index 2 gives (6*200 + 10)/7, about
    // 172.9 on the 0..255 scale.
    if (block.red_0 > block.red_1)
        return (fRed0 * static_cast<float>(8 - index) + fRed1 * static_cast<float>(index - 1)) / 7.0f;
    if (index == 6) return 0.0f;
    if (index == 7) return 1.0f;
    return (fRed0 * static_cast<float>(6 - index) + fRed1 * static_cast<float>(index - 1)) / 5.0f;
}

// The strict < keeps the lowest index on a tie.
uint32_t findClosest(float value, const Block& block) {
    uint32_t best = 0;
    float bestDiff = 100000.0f;
    for (uint32_t index = 0; index < 8; index++) {
        float diff = std::abs(decodeFromIndex(block, index) - value);
        if (diff < bestDiff) {
            best = index;
            bestDiff = diff;
        }
    }
    return best;
}

void setIndex(Block& block, uint32_t offset, uint32_t index) {
    // Offset 2 starts at bit 6: its low two bits go in byte 0, the mask drops its top bit there,
    // and that bit goes into byte 1.
    uint32_t bit = 3 * offset, byteIndex = bit >> 3, shift = bit & 7;
    block.indices[byteIndex] |= (index << shift) & 0xFF;
    if (shift > 5) block.indices[byteIndex + 1] |= index >> (8 - shift);
}

}  // namespace

Block8 encodeBC4(const std::array<uint8_t, 16>& bytes) {
    float texels[16];
    for (int i = 0; i < 16; i++) texels[i] = static_cast<float>(bytes[i]) / 255.0f;
    Block block;
    findEndPoints(texels, block);
    // The end points must be set first, since findClosest decodes through them.
    for (uint32_t i = 0; i < 16; i++) setIndex(block, i, findClosest(texels[i], block));
    Block8 out;
    out[0] = static_cast<uint8_t>(block.red_0);
    out[1] = static_cast<uint8_t>(block.red_1);
    for (int j = 0; j < 6; j++) out[2 + j] = static_cast<uint8_t>(block.indices[j]);
    return out;
}

std::vector<uint8_t> encodeBC5(const std::vector<uint8_t>& rg, int w, int h) {
    // Columns and rows short of a whole block are dropped: a width of 514 gives 128 blocks.
    const int bw = w / 4, bh = h / 4;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(bw) * bh * 16);
    for (int by = 0; by < bh; by++) {
        for (int bx = 0; bx < bw; bx++) {
            for (int channel = 0; channel < 2; channel++) {
                std::array<uint8_t, 16> texels;
                for (int i = 0; i < 16; i++) {
                    int x = 4 * bx + i % 4, y = 4 * by + i / 4;
                    texels[i] = rg[(static_cast<size_t>(y) * w + x) * 2 + channel];
                }
                Block8 block = encodeBC4(texels);
                out.insert(out.end(), block.begin(), block.end());
            }
        }
    }
    return out;
}

}  // namespace bc4reference
