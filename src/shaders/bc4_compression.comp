 
#version 430 core

// BC4 encoder: one invocation encodes one 4 x 4 block of the source's red channel
// into one texel of result_img (8 bytes). Values are recovered as exact bytes k / 255
// and every float operation is precise, so the blocks are the same on any driver.

#define WORK_GROUP_SIZE 32
#define BLOCK_SIZE 16
#define NUM_PIXELS_PER_BLOCK 16

layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

uniform sampler2D tex;
layout(binding = 0, rg32ui) writeonly uniform uimage2D result_img;

struct Block {
    uint red_0;
    uint red_1;
    uint indices[6];
};

const Block ZERO_BLOCK = Block(0u, 0u, uint[6](0u, 0u, 0u, 0u, 0u, 0u));

// Step k of an end-point pair (X, Y) is pC[k] X + pD[k] Y.
const float pC8[8] = float[8](7.0 / 7.0, 6.0 / 7.0, 5.0 / 7.0, 4.0 / 7.0, 3.0 / 7.0, 2.0 / 7.0, 1.0 / 7.0, 0.0 / 7.0);
const float pD8[8] = float[8](0.0 / 7.0, 1.0 / 7.0, 2.0 / 7.0, 3.0 / 7.0, 4.0 / 7.0, 5.0 / 7.0, 6.0 / 7.0, 7.0 / 7.0);
const float pC6[8] = float[8](5.0 / 5.0, 4.0 / 5.0, 3.0 / 5.0, 2.0 / 5.0, 1.0 / 5.0, 0.0 / 5.0, 0.0, 0.0);
const float pD6[8] = float[8](0.0 / 5.0, 1.0 / 5.0, 2.0 / 5.0, 3.0 / 5.0, 4.0 / 5.0, 5.0 / 5.0, 0.0, 0.0);

// The sampled value of byte k can be a step off k / 255 (llvmpipe samples 8-bit
// textures so); the encoder starts from the exact value.
float exactByte(float sampled)
{
    precise float k = round(sampled * 255.0);
    precise float value = k / 255.0;
    return value;
}

// The 16 values of one channel of block blockPos, row by row, from four gathers (one per
// 2 x 2 quad, at the corner its texels share).
void gatherBlock(ivec2 blockPos, int channel, out float texels[NUM_PIXELS_PER_BLOCK])
{
    vec2 texSize = vec2(textureSize(tex, 0));
    vec4 quad[4];
    for (int q = 0; q < 4; q++) {
        int qx = q & 1;
        int qy = q >> 1;
        vec2 corner = vec2(float(4 * blockPos.x + 2 * qx + 1), float(4 * blockPos.y + 2 * qy + 1));
        // w: (x0, y0), z: (x0 + 1, y0), x: (x0, y0 + 1), y: (x0 + 1, y0 + 1)
        if (channel == 0) {
            quad[q] = textureGather(tex, corner / texSize, 0);
        } else {
            quad[q] = textureGather(tex, corner / texSize, 1);
        }
    }
    texels[0] = quad[0].w;  texels[1] = quad[0].z;  texels[2] = quad[1].w;  texels[3] = quad[1].z;
    texels[4] = quad[0].x;  texels[5] = quad[0].y;  texels[6] = quad[1].x;  texels[7] = quad[1].y;
    texels[8] = quad[2].w;  texels[9] = quad[2].z;  texels[10] = quad[3].w; texels[11] = quad[3].z;
    texels[12] = quad[2].x; texels[13] = quad[2].y; texels[14] = quad[3].x; texels[15] = quad[3].y;
    for (int i = 0; i < NUM_PIXELS_PER_BLOCK; i++) {
        texels[i] = exactByte(texels[i]);
    }
}

// Newton's method on the squared error of the n-value palette (n = 6 keeps the explicit
// 0 and 1 out of the fit).
void OptimizeAlpha(out float pX, out float pY, float pPoints[NUM_PIXELS_PER_BLOCK], int cSteps)
{
    float pC[8];
    float pD[8];
    if (cSteps == 8) {
        pC = pC8;
        pD = pD8;
    } else {
        pC = pC6;
        pD = pD6;
    }

    precise float fX = 1.0;
    precise float fY = 0.0;
    if (cSteps == 8) {
        for (int i = 0; i < NUM_PIXELS_PER_BLOCK; i++) {
            if (pPoints[i] < fX) fX = pPoints[i];
            if (pPoints[i] > fY) fY = pPoints[i];
        }
    } else {
        for (int i = 0; i < NUM_PIXELS_PER_BLOCK; i++) {
            if (pPoints[i] > 0.0 && pPoints[i] < 1.0) {
                if (pPoints[i] < fX) fX = pPoints[i];
                if (pPoints[i] > fY) fY = pPoints[i];
            }
        }
        if (fX == fY) fY = 1.0;
    }

    precise float fSteps = float(cSteps - 1);
    for (int iteration = 0; iteration < 8; iteration++) {
        precise float fRange = fY - fX;
        if (fRange < 1.0 / 256.0) break;
        precise float fScale = fSteps / fRange;

        precise float pSteps[8];
        for (int k = 0; k < 8; k++) {
            precise float fFromX = pC[k] * fX;
            precise float fFromY = pD[k] * fY;
            pSteps[k] = fFromX + fFromY;
        }

        precise float dX = 0.0;
        precise float dY = 0.0;
        precise float d2X = 0.0;
        precise float d2Y = 0.0;
        for (int i = 0; i < NUM_PIXELS_PER_BLOCK; i++) {
            float fValue = pPoints[i];
            precise float fOffset = fValue - fX;
            precise float fDot = fOffset * fScale;
            int iStep;
            if (fDot <= 0.0) {
                precise float fLow = fX * 0.5;
                iStep = (cSteps == 6 && fValue <= fLow) ? 6 : 0;
            } else if (fDot >= fSteps) {
                precise float fHighSum = fY + 1.0;
                precise float fHigh = fHighSum * 0.5;
                iStep = (cSteps == 6 && fValue >= fHigh) ? 7 : cSteps - 1;
            } else {
                precise float fRounded = fDot + 0.5;
                iStep = int(fRounded);
            }
            if (iStep < cSteps) {
                precise float fDiff = pSteps[iStep] - fValue;
                precise float fdX = pC[iStep] * fDiff;
                precise float fd2X = pC[iStep] * pC[iStep];
                precise float fdY = pD[iStep] * fDiff;
                precise float fd2Y = pD[iStep] * pD[iStep];
                dX += fdX;
                d2X += fd2X;
                dY += fdY;
                d2Y += fd2Y;
            }
        }

        if (d2X > 0.0) {
            precise float fStepX = dX / d2X;
            fX -= fStepX;
        }
        if (d2Y > 0.0) {
            precise float fStepY = dY / d2Y;
            fY -= fStepY;
        }
        if (fX > fY) {
            float f = fX;
            fX = fY;
            fY = f;
        }
        precise float dX2 = dX * dX;
        precise float dY2 = dY * dY;
        if (dX2 < 1.0 / 64.0 && dY2 < 1.0 / 64.0) break;
    }

    pX = clamp(fX, 0.0, 1.0);
    pY = clamp(fY, 0.0, 1.0);
}

void FindEndPointsBC4U(float theTexelsU[NUM_PIXELS_PER_BLOCK], inout Block block)
{
    float MIN = theTexelsU[0];
    float MAX = theTexelsU[0];
    for (int i = 0; i < NUM_PIXELS_PER_BLOCK; i++) {
        if (theTexelsU[i] < MIN) {
            MIN = theTexelsU[i];
        } else if (theTexelsU[i] > MAX) {
            MAX = theTexelsU[i];
        }
    }

    float fStart;
    float fEnd;
    if (MIN == 0.0 || MAX == 1.0) {
        // Six values between the end points, plus the explicit 0 and 1.
        OptimizeAlpha(fStart, fEnd, theTexelsU, 6);
        precise float fRed0 = fStart * 255.0;
        precise float fRed1 = fEnd * 255.0;
        block.red_0 = uint(fRed0);
        block.red_1 = uint(fRed1);
    } else {
        // Eight values between the end points.
        OptimizeAlpha(fStart, fEnd, theTexelsU, 8);
        precise float fRed0 = fEnd * 255.0;
        precise float fRed1 = fStart * 255.0;
        block.red_0 = uint(fRed0);
        block.red_1 = uint(fRed1);
    }
}

// The palette a decoder reads from the end points (unsigned BC4 decoding).
float DecodeFromIndex(Block block, uint index)
{
    precise float fRed0 = float(block.red_0) / 255.0;
    precise float fRed1 = float(block.red_1) / 255.0;
    if (index == 0u) return fRed0;
    if (index == 1u) return fRed1;
    if (block.red_0 > block.red_1) {
        precise float fFrom0 = fRed0 * float(8u - index);
        precise float fFrom1 = fRed1 * float(index - 1u);
        precise float fSum = fFrom0 + fFrom1;
        precise float fValue = fSum / 7.0;
        return fValue;
    }
    if (index == 6u) return 0.0;
    if (index == 7u) return 1.0;
    precise float fFrom0 = fRed0 * float(6u - index);
    precise float fFrom1 = fRed1 * float(index - 1u);
    precise float fSum = fFrom0 + fFrom1;
    precise float fValue = fSum / 5.0;
    return fValue;
}

// The code nearest to the value; ties go to the lower code.
uint FindClosestUNORM(float value, Block block)
{
    uint best = 0u;
    float fBestDiff = 100000.0;
    for (uint index = 0u; index < 8u; index++) {
        precise float fDiff = abs(DecodeFromIndex(block, index) - value);
        if (fDiff < fBestDiff) {
            best = index;
            fBestDiff = fDiff;
        }
    }
    return best;
}

// Code of texel `offset` into bits 3 offset .. 3 offset + 2 of the 48 index bits.
void SetIndex(inout Block block, uint offset, uint index)
{
    uint bit = 3u * offset;
    uint byteIndex = bit >> 3u;
    uint shift = bit & 7u;
    block.indices[byteIndex] |= (index << shift) & 0xFFu;
    if (shift > 5u) {
        block.indices[byteIndex + 1u] |= index >> (8u - shift);
    }
}

// One channel of one block as the two words of a BC4 block.
uvec2 encodeChannel(float theTexelsU[NUM_PIXELS_PER_BLOCK])
{
    Block block = ZERO_BLOCK;
    FindEndPointsBC4U(theTexelsU, block);
    for (uint i = 0u; i < uint(NUM_PIXELS_PER_BLOCK); i++) {
        SetIndex(block, i, FindClosestUNORM(theTexelsU[i], block));
    }
    uint word0 = block.red_0 | (block.red_1 << 8u) | (block.indices[0] << 16u) | (block.indices[1] << 24u);
    uint word1 = block.indices[2] | (block.indices[3] << 8u) | (block.indices[4] << 16u) | (block.indices[5] << 24u);
    return uvec2(word0, word1);
}

void D3DXEncodeBC4U(ivec2 blockPos)
{
    float red[NUM_PIXELS_PER_BLOCK];
    gatherBlock(blockPos, 0, red);
    uvec2 words = encodeChannel(red);
    imageStore(result_img, blockPos, uvec4(words, 0u, 1u));
}

void main()
{
    ivec2 blockPos = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(blockPos, imageSize(result_img)))) return;
    D3DXEncodeBC4U(blockPos);
}