// Reading GPU results back for comparison: the bytes of a buffer object (a compressor's
// payload), a BC5 payload decoded, and the pixels of a texture or frame buffer. An empty result stands for
// nothing to read, or a buffer that could not be mapped.
#pragma once

#include <cstdint>
#include <vector>

#include "ofBufferObject.h"
#include "ofPixels.h"
#include "ofTexture.h"

namespace tamblor::test {

inline std::vector<uint8_t> bytesOf(ofBufferObject& buffer) {
    std::vector<uint8_t> bytes;
    buffer.readToBytes(bytes);
    return bytes;
}

// The whole payload of a compressor (empty before the first one).
template <class Compressor>
std::vector<uint8_t> payload(Compressor& compressor) {
    return bytesOf(compressor.getBuffer());
}

// A BC5 (RGTC2) block stream of a w x h image decoded by Mesa's own decoder (uploaded as
// a GL_COMPRESSED_RG_RGTC2 texture and read back): two bytes a pixel, red then green,
// rows top first. Needs the GL context.
inline std::vector<uint8_t> decodeRGTC2(const uint8_t* blocks, size_t bytes, int w, int h) {
    std::vector<uint8_t> rg(size_t(w) * size_t(h) * 2);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RG_RGTC2, w, h, 0, GLsizei(bytes), blocks);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_UNSIGNED_BYTE, rg.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    return rg;
}

// RGBA floats of a frame buffer's colour texture or of a texture.
inline ofFloatPixels readFloats(const ofTexture& tex) {
    ofFloatPixels pix;
    tex.readToPixels(pix);
    return pix;
}

}  // namespace tamblor::test
