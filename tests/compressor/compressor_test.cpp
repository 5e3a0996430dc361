// The GPU BC4/BC5 compressor on a real context: the encoders' byte vectors, the payload's
// size and block-row layout, allocation between calls, and the payload against a CPU
// encoder of the same steps (byte for byte) and against two independent decoders.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "BufferReaders.h"
#include "GLTestEnvironment.h"
#include "LogCapture.h"
#include "bc4reference.h"
#include "ofGLUtils.h"
#include "ofShader.h"
#include "ofTexture.h"
#include "shaderloader.h"
#include "texturecompressor.h"

using bc4reference::Block8;

namespace {

using Texels = std::array<uint8_t, 16>;

// An interleaved RG8 image, rows top first.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rg;
    Image(int w_, int h_) : w(w_), h(h_), rg(static_cast<size_t>(w_) * h_ * 2, 0) {}
    uint8_t& at(int x, int y, int channel) { return rg[(static_cast<size_t>(y) * w + x) * 2 + channel]; }
    void setBlock(int bx, int by, int channel, const Texels& texels) {
        for (int i = 0; i < 16; i++) at(4 * bx + i % 4, 4 * by + i / 4, channel) = texels[i];
    }
    Texels block(int bx, int by, int channel) {
        Texels texels;
        for (int i = 0; i < 16; i++) texels[i] = at(4 * bx + i % 4, 4 * by + i / 4, channel);
        return texels;
    }
};

// Allocated by size and internal format, so red and green are not swizzled.
ofTexture uploadRG8(const Image& image) {
    ofTexture texture;
    texture.allocate(image.w, image.h, GL_RG8);
    texture.loadData(image.rg.data(), image.w, image.h, GL_RG, GL_UNSIGNED_BYTE);
    return texture;
}

std::vector<uint8_t> compress(TextureCompressorGPU& compressor, const Image& image) {
    ofTexture texture = uploadRG8(image);
    compressor.compress(texture);
    return tamblor::test::payload(compressor);
}

Block8 half(const std::vector<uint8_t>& payload, size_t block, int channel) {
    Block8 out;
    std::copy_n(payload.begin() + block * 16 + channel * 8, 8, out.begin());
    return out;
}

Texels filled(uint8_t value) {
    Texels texels;
    texels.fill(value);
    return texels;
}

Texels halves(uint8_t first, uint8_t second) {
    Texels texels;
    for (int i = 0; i < 16; i++) texels[i] = i < 8 ? first : second;
    return texels;
}

// The fixed cases: a block of one channel and the BC4 block it must give.
struct ByteVector {
    const char* name;
    Texels texels;
    Block8 expected;
};

std::vector<ByteVector> byteVectors() {
    return {
        {"zeros", filled(0), {0xFF, 0x00, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24}},
        {"255s", filled(255), {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"0 then 255", halves(0, 255), {0xFF, 0x00, 0x49, 0x92, 0x24, 0x00, 0x00, 0x00}},
        {"10 then 200", halves(10, 200), {0xC8, 0x0A, 0x49, 0x92, 0x24, 0x00, 0x00, 0x00}},
        {"zero flow", filled(128), {0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
}

// One value k, 0 < k < 255: both end points k, every index 0.
Block8 constantBlock(int k) {
    uint8_t b = static_cast<uint8_t>(k);
    return {b, b, 0, 0, 0, 0, 0, 0};
}

std::string hex(const Block8& block) {
    std::string text;
    char byte[4];
    for (uint8_t b : block) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    return text;
}

// A block of one channel as libsquish decodes it: as the alpha half of a DXT5 block,
// which uses BC4's table (libsquish does not decode BC4 blocks themselves).
Texels squishDecode(const Block8& block) {
    uint8_t dxt5[16] = {};
    std::copy(block.begin(), block.end(), dxt5);
    uint8_t rgba[64];
    squish::Decompress(rgba, dxt5, squish::kDxt5);
    Texels texels;
    for (int i = 0; i < 16; i++) texels[i] = rgba[4 * i + 3];
    return texels;
}

// The most a BC4 decoding may be off one texel: the six-value palette spaces its inner
// codes a fifth of the block's range apart, so a tenth of the range, plus one step
// for the truncated end points.
bool withinBC4Error(const Texels& source, const Texels& decoded, std::string& why) {
    auto [lo, hi] = std::minmax_element(source.begin(), source.end());
    double bound = (*hi - *lo) / 10.0 + 1.0;
    for (int i = 0; i < 16; i++) {
        if (std::abs(decoded[i] - source[i]) > bound) {
            why = "texel " + std::to_string(i) + ": " + std::to_string(source[i]) + " decoded as " +
                  std::to_string(decoded[i]) + " (range " + std::to_string(*hi - *lo) + ")";
            return false;
        }
    }
    return true;
}

// Blocks of many kinds, both channels chosen independently: noise over the whole and
// over narrow ranges, gradients, two levels, blocks touching 0 and 255, flat blocks.
Image structuredImage(int blocksX, int blocksY, uint32_t seed) {
    Image image(blocksX * 4, blocksY * 4);
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int by = 0; by < blocksY; by++) {
        for (int bx = 0; bx < blocksX; bx++) {
            for (int channel = 0; channel < 2; channel++) {
                Texels t;
                int lo = uniform(0, 255), hi = uniform(0, 255);
                if (lo > hi) std::swap(lo, hi);
                switch (uniform(0, 8)) {
                case 0:   // noise over the whole range
                    for (auto& v : t) v = static_cast<uint8_t>(uniform(0, 255));
                    break;
                case 1:   // noise over a random range
                    for (auto& v : t) v = static_cast<uint8_t>(uniform(lo, hi));
                    break;
                case 2: {   // noise over a narrow range (the fit stops early)
                    int base = uniform(0, 250), width = uniform(0, 5);
                    for (auto& v : t) v = static_cast<uint8_t>(base + uniform(0, width));
                    break;
                }
                case 3: {   // a linear gradient in a random direction
                    double gx = uniform(-40, 40), gy = uniform(-40, 40), base = uniform(0, 255);
                    for (int i = 0; i < 16; i++)
                        t[i] = static_cast<uint8_t>(std::clamp(base + gx * (i % 4 - 1.5) + gy * (i / 4 - 1.5), 0.0, 255.0));
                    break;
                }
                case 4:   // two levels
                    for (auto& v : t) v = static_cast<uint8_t>(uniform(0, 1) ? hi : lo);
                    break;
                case 5:   // touching 0 and, or, 255
                    for (auto& v : t) {
                        int r = uniform(0, 5);
                        v = static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? 255 : uniform(lo, hi));
                    }
                    break;
                case 6:   // near one end of the range
                    for (auto& v : t) v = static_cast<uint8_t>(lo < 128 ? uniform(0, 6) : uniform(249, 255));
                    break;
                case 7:   // flat
                    t = filled(static_cast<uint8_t>(lo));
                    break;
                default:   // noise around a level, with outliers
                    for (auto& v : t) v = static_cast<uint8_t>(uniform(0, 7) ? std::clamp(lo + uniform(-3, 3), 0, 255) : uniform(0, 255));
                    break;
                }
                image.setBlock(bx, by, channel, t);
            }
        }
    }
    return image;
}

}  // namespace

// ---- the CPU encoder that the GPU payload is compared with -----------------------------

TEST(ReferenceEncoder, GivesTheKnownBlocks) {
    for (const ByteVector& v : byteVectors())
        EXPECT_EQ(hex(bc4reference::encodeBC4(v.texels)), hex(v.expected)) << v.name;
    for (int k = 1; k < 255; k++)
        EXPECT_EQ(hex(bc4reference::encodeBC4(filled(static_cast<uint8_t>(k)))), hex(constantBlock(k))) << k;
}

// ---- the compressor on a real context ----------------------------------------------

class Compressor : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL_CONTEXT();
        compressor = std::make_unique<TextureCompressorGPU>();
    }
    void TearDown() override {
        compressor.reset();
        EXPECT_NO_GL_ERROR();
    }
    std::unique_ptr<TextureCompressorGPU> compressor;
};

TEST_F(Compressor, TheEncoderFilesAreRegisteredWithTheirTraits) {
    for (const char* name : {"bc5_compression.comp", "bc4_compression.comp"}) {
        const char* text = findEmbeddedShader(normalizeShaderKey(std::string(TAMBLOR_SRC_DIR) + "/shaders/" + name));
        ASSERT_NE(text, nullptr) << name;
        std::string source(text);
        EXPECT_EQ(source.rfind(" \n#version 430 core\n", 0), 0u) << name;
        EXPECT_EQ(source.back(), '}') << name;
        EXPECT_NE(source.find("#define WORK_GROUP_SIZE 32"), std::string::npos) << name;
    }
}

TEST_F(Compressor, GivesTheKnownBlocksAndOneValueAsItsOwnEndPoints) {
    // Block row 0: the fixed cases, red and green alike. Row 1: one value k per block,
    // every k from 0 to 255 in red and, in another order, in green.
    const std::vector<ByteVector> vectors = byteVectors();
    Image image(256 * 4, 2 * 4);
    for (size_t i = 0; i < vectors.size(); i++) {
        image.setBlock(static_cast<int>(i), 0, 0, vectors[i].texels);
        image.setBlock(static_cast<int>(i), 0, 1, vectors[i].texels);
    }
    auto greenOf = [](int k) { return (k * 97 + 13) % 256; };
    for (int k = 0; k < 256; k++) {
        image.setBlock(k, 1, 0, filled(static_cast<uint8_t>(k)));
        image.setBlock(k, 1, 1, filled(static_cast<uint8_t>(greenOf(k))));
    }
    const std::vector<uint8_t> payload = compress(*compressor, image);
    ASSERT_EQ(payload.size(), 256u * 2 * 16);

    for (size_t i = 0; i < vectors.size(); i++)
        for (int channel = 0; channel < 2; channel++)
            EXPECT_EQ(hex(half(payload, i, channel)), hex(vectors[i].expected)) << vectors[i].name << " channel " << channel;
    auto expectedConstant = [&](int k) {
        return k == 0 ? vectors[0].expected : k == 255 ? vectors[1].expected : constantBlock(k);
    };
    for (int k = 0; k < 256; k++) {
        EXPECT_EQ(hex(half(payload, 256 + k, 0)), hex(expectedConstant(k))) << "red " << k;
        EXPECT_EQ(hex(half(payload, 256 + k, 1)), hex(expectedConstant(greenOf(k)))) << "green " << greenOf(k);
    }
}

TEST_F(Compressor, ReportsNothingBeforeTheFirstCall) {
    EXPECT_EQ(compressor->getWidth(), 0);
    EXPECT_EQ(compressor->getHeight(), 0);
    EXPECT_EQ(compressor->getBuffer().size(), 0);
}

TEST_F(Compressor, PayloadHoldsWholeBlocksInBlockRowOrder) {
    // Each block holds its own column in red and its row in green (as one value each,
    // so each half is k, k, 0 ...); the extra texels of 514 x 426 carry other values
    // that must not reach the payload.
    std::vector<uint8_t> first;
    for (auto [w, h] : {std::pair{512, 424}, std::pair{514, 426}}) {
        Image image(w, h);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                bool inside = x < 512 && y < 424;
                image.at(x, y, 0) = static_cast<uint8_t>(inside ? 1 + x / 4 : 250);
                image.at(x, y, 1) = static_cast<uint8_t>(inside ? 1 + y / 4 : 5);
            }
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const std::vector<uint8_t> payload = compress(*compressor, image);
        GLint alignment = 0;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 8);   // rows of 2,048 bytes; left so for later read-backs
        EXPECT_EQ(compressor->getWidth(), w);
        EXPECT_EQ(compressor->getHeight(), h);
        ASSERT_EQ(payload.size(), 217088u) << w << " x " << h;
        // 128 blocks of 16 bytes per row of 2,048 bytes; 106 rows. A missing work group
        // would leave a 32 x 32 tile of blocks wrong.
        int wrong = 0;
        for (int by = 0; by < 106; by++)
            for (int bx = 0; bx < 128; bx++) {
                size_t offset = static_cast<size_t>(by) * 2048 + bx * 16;
                wrong += half(payload, offset / 16, 0) != constantBlock(1 + bx) ||
                         half(payload, offset / 16, 1) != constantBlock(1 + by);
            }
        EXPECT_EQ(wrong, 0) << w << " x " << h;
        if (first.empty())
            first = payload;
        else
            EXPECT_EQ(payload, first);
    }
}

TEST_F(Compressor, ReallocatesOnlyWhenTheSourceSizeChanges) {
    auto imageBinding = [] {
        GLint name = 0;
        glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 0, &name);
        return name;
    };
    Image large(512, 424), small(256, 212);
    compress(*compressor, large);
    const GLuint buffer = compressor->getBuffer().getId();
    const GLint blocks = imageBinding();
    ASSERT_NE(buffer, 0u);
    ASSERT_NE(blocks, 0);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32UI);

    compress(*compressor, large);
    EXPECT_EQ(compressor->getBuffer().getId(), buffer);
    EXPECT_EQ(imageBinding(), blocks);
    EXPECT_EQ(compressor->getBuffer().size(), 217088);

    compress(*compressor, small);
    EXPECT_EQ(compressor->getBuffer().size(), 64 * 53 * 16);
    EXPECT_EQ(compressor->getWidth(), 256);
    EXPECT_EQ(compressor->getHeight(), 212);
}

TEST_F(Compressor, ASourceSmallerThanOneBlockGivesAnEmptyPayload) {
    compress(*compressor, Image(8, 8));
    for (auto [w, h] : {std::pair{3, 8}, std::pair{8, 3}}) {
        compress(*compressor, Image(w, h));
        EXPECT_EQ(compressor->getWidth(), w);
        EXPECT_EQ(compressor->getHeight(), h);
        EXPECT_EQ(compressor->getBuffer().size(), 0);
        EXPECT_NO_GL_ERROR();
    }
}

// ---- the payload against references ------------------------------------------------

TEST_F(Compressor, MatchesTheCpuEncoderOnEveryBlock) {
    // 256 x 128 blocks of both channels: 65,536 BC4 blocks.
    Image image = structuredImage(256, 128, 20261215);
    const std::vector<uint8_t> payload = compress(*compressor, image);
    const std::vector<uint8_t> expected = bc4reference::encodeBC5(image.rg, image.w, image.h);
    ASSERT_EQ(payload.size(), expected.size());
    int different = 0;
    for (size_t block = 0; block < expected.size() / 16; block++) {
        for (int channel = 0; channel < 2; channel++) {
            if (half(payload, block, channel) == half(expected, block, channel)) continue;
            if (++different <= 5) {
                Texels t = image.block(static_cast<int>(block % 256), static_cast<int>(block / 256), channel);
                std::string texels;
                for (uint8_t v : t) texels += std::to_string(v) + " ";
                ADD_FAILURE() << "block " << block << " channel " << channel << " [" << texels << "]: GPU "
                              << hex(half(payload, block, channel)) << "CPU " << hex(half(expected, block, channel));
            }
        }
    }
    EXPECT_EQ(different, 0) << "of " << expected.size() / 8 << " BC4 blocks";
}

TEST_F(Compressor, IndependentDecodersStayWithinBC4ErrorOfTheSource) {
    Image image = structuredImage(64, 32, 7);
    const std::vector<uint8_t> payload = compress(*compressor, image);
    const int blocksX = image.w / 4, blocksY = image.h / 4;
    ASSERT_EQ(payload.size(), static_cast<size_t>(blocksX) * blocksY * 16);

    Image mesa(image.w, image.h);
    mesa.rg = tamblor::test::decodeRGTC2(payload.data(), payload.size(), image.w, image.h);

    int mesaFailures = 0, squishFailures = 0;
    for (int by = 0; by < blocksY; by++) {
        for (int bx = 0; bx < blocksX; bx++) {
            for (int channel = 0; channel < 2; channel++) {
                const Texels source = image.block(bx, by, channel);
                std::string why;
                if (!withinBC4Error(source, mesa.block(bx, by, channel), why) && ++mesaFailures <= 3)
                    ADD_FAILURE() << "Mesa, block " << bx << ", " << by << " channel " << channel << ": " << why;
                const Block8 encoded = half(payload, static_cast<size_t>(by) * blocksX + bx, channel);
                if (!withinBC4Error(source, squishDecode(encoded), why) && ++squishFailures <= 3)
                    ADD_FAILURE() << "libsquish, block " << bx << ", " << by << " channel " << channel << ": " << why;
            }
        }
    }
    EXPECT_EQ(mesaFailures, 0);
    EXPECT_EQ(squishFailures, 0);
}

TEST_F(Compressor, TheBC4ProgramEncodesTheRedChannelAlone) {
    // Loaded beside the BC5 program and never selected; run here on its own.
    ofShader bc4;
    ASSERT_TRUE(loadComputeShader(bc4, std::string(TAMBLOR_SRC_DIR) + "/texturecompressor.h",
                                  "shaders/bc4_compression.comp"));
    Image image = structuredImage(40, 20, 99);
    ofTexture source = uploadRG8(image);
    ofTexture blocks;
    blocks.allocate(40, 20, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT);
    bc4.begin();
    blocks.bindAsImage(0, GL_WRITE_ONLY);
    bc4.setUniformTexture("tex", source, 0);
    bc4.dispatchCompute(2, 1, 1);
    bc4.end();
    glMemoryBarrier(GL_ALL_BARRIER_BITS);

    std::vector<uint8_t> words(40 * 20 * 8);
    glBindTexture(GL_TEXTURE_2D, blocks.getTextureData().textureID);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG_INTEGER, GL_UNSIGNED_INT, words.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    const std::vector<uint8_t> expected = bc4reference::encodeBC5(image.rg, image.w, image.h);
    int different = 0;
    for (size_t block = 0; block < 40 * 20; block++)
        different += !std::equal(words.begin() + block * 8, words.begin() + block * 8 + 8, expected.begin() + block * 16);
    EXPECT_EQ(different, 0);
}
