#include "texturecompressor.h"

#include "ofGLUtils.h"
#include "shaderloader.h"

namespace {

struct ReadBackFormat {
    GLenum pixelFormat;
    GLenum pixelType;
    int channels;
};

// The integer and RGTC formats come first: the framework's own format functions do not
// know them.
ReadBackFormat readBackFormat(GLint internalFormat) {
    switch (internalFormat) {
    case GL_R32UI: return {GL_RED_INTEGER, GL_UNSIGNED_INT, 1};
    case GL_RG32UI: return {GL_RG_INTEGER, GL_UNSIGNED_INT, 2};
    case GL_RGB32UI: return {GL_RGB_INTEGER, GL_UNSIGNED_INT, 3};
    case GL_RGBA32UI: return {GL_RGBA_INTEGER, GL_UNSIGNED_INT, 4};
    case GL_COMPRESSED_RED_RGTC1: return {GL_RED, GL_UNSIGNED_BYTE, 1};
    case GL_COMPRESSED_RG_RGTC2: return {GL_RG, GL_UNSIGNED_BYTE, 2};
    default: break;
    }
    GLenum format = ofGetGLFormatFromInternal(internalFormat);
    int channels = 1;
    if (format == GL_RGB)
        channels = 3;
    else if (format == GL_RGBA)
        channels = 4;
    else if (format == GL_RG || format == GL_LUMINANCE_ALPHA)
        channels = 2;
    return {format, ofGetGlTypeFromInternal(internalFormat), channels};
}

// One texel of the block texture per whole 4 x 4 block of the source.
void allocateBlockTexture(ofTexture& source, ofTexture& blockTexture, GLint internalFormat) {
    float bw = static_cast<int>(source.getWidth() * 0.25f);
    float bh = static_cast<int>(source.getHeight() * 0.25f);
    if (blockTexture.isAllocated() && blockTexture.getWidth() == bw && blockTexture.getHeight() == bh) return;
    ReadBackFormat format = readBackFormat(internalFormat);
    ofTextureData data;
    data.textureTarget = GL_TEXTURE_2D;
    data.glInternalFormat = internalFormat;
    data.width = bw;
    data.height = bh;
    data.minFilter = GL_NEAREST;
    data.magFilter = GL_NEAREST;
    data.glPixelFormat = format.pixelFormat;
    data.glPixelType = format.pixelType;
    blockTexture.allocate(data);
}

// Reads the texture's level 0 into the buffer (bound as the pixel-pack buffer), so the
// call returns without waiting for the GPU.
void copyToBuffer(ofTexture& texture, ofBufferObject& buffer) {
    const ofTextureData& data = texture.getTextureData();
    ReadBackFormat format = readBackFormat(data.glInternalFormat);
    int bytesPerChannel = ofGetBytesPerChannelFromGLType(format.pixelType);
    int size = static_cast<int>(texture.getWidth() * texture.getHeight() * bytesPerChannel * format.channels);
    if (!buffer.isAllocated() || buffer.size() != size) buffer.allocate(size, GL_DYNAMIC_COPY);

    int rowSize = static_cast<int>(texture.getWidth()) * bytesPerChannel * format.channels;
    ofSetPixelStoreiAlignment(GL_PACK_ALIGNMENT, size_t(rowSize));

    buffer.bind(GL_PIXEL_PACK_BUFFER);
    glBindTexture(data.textureTarget, data.textureID);
    glGetTexImage(data.textureTarget, 0, format.pixelFormat, format.pixelType, nullptr);
    glBindTexture(data.textureTarget, 0);
    buffer.unbind(GL_PIXEL_PACK_BUFFER);
}

}  // namespace

TextureCompressorGPU::TextureCompressorGPU() {
    loadShaders();
    activeShader = &bc5Shader;
    internalFormat = GL_RGBA32UI;
}

void TextureCompressorGPU::loadShaders() {
    loadComputeShader(bc4Shader, origin(), "shaders/bc4_compression.comp");
    loadComputeShader(bc5Shader, origin(), "shaders/bc5_compression.comp");
}

void TextureCompressorGPU::compress(ofTexture& source) {
    if (!activeShader) return;
    width = static_cast<int>(source.getWidth());
    height = static_cast<int>(source.getHeight());

    // A source narrower or lower than one block has no block to encode: its payload is
    // empty, where a zero-sized texture and read-back would only raise GL errors.
    if (width < 4 || height < 4) {
        blockTexture.clear();
        buffer = ofBufferObject();
        return;
    }
    allocateBlockTexture(source, blockTexture, internalFormat);

    activeShader->begin();
    blockTexture.bindAsImage(0, GL_WRITE_ONLY, 0, GL_FALSE, 0);
    activeShader->setUniformTexture("tex", source, 0);
    activeShader->dispatchCompute(ofGetComputeGroupCount(blockTexture.getWidth(), WORK_GROUP_SIZE),
                                  ofGetComputeGroupCount(blockTexture.getHeight(), WORK_GROUP_SIZE), 1);
    activeShader->end();
    // The image stores must be complete before the read-back.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);

    copyToBuffer(blockTexture, buffer);
}
