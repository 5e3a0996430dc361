// Block compression on the GPU: TextureCompressorGPU encodes a two-channel 8-bit texture
// as a BC5 (RGTC2) block stream, one compute invocation per 4 x 4 block, and reads the
// stream back into a buffer object without waiting for the GPU; the bytes reach the CPU
// when the caller maps getBuffer(). A last partial row or column of blocks is dropped.
// Main thread only, with the GL context current.
#pragma once

#include "ofBufferObject.h"
#include "ofShader.h"
#include "ofTexture.h"

class TextureCompressor {
public:
    virtual void compress(ofTexture& source) = 0;
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual ofBufferObject& getBuffer() = 0;
};

class TextureCompressorGPU : public TextureCompressor {
public:
    // Loads both encoder programs (the BC4 one is loaded but never selected) and
    // selects the BC5 one. Needs the current GL context.
    TextureCompressorGPU();

    // Encodes the source (red and green unswizzled) into getBuffer(): floor(W/4) x
    // floor(H/4) blocks of 16 bytes in block-row order. Reallocates the block texture
    // and the buffer only when the source size changes.
    void compress(ofTexture& source) override;
    int getWidth() override { return width; }     // of the last source, 0 before any
    int getHeight() override { return height; }
    ofBufferObject& getBuffer() override { return buffer; }

private:
    // This header's absolute path as the compiler records it: the stages' origin.
    static const char* origin() { return __FILE__; }
    void loadShaders();

    GLint internalFormat = 0;
    ofShader* activeShader = nullptr;
    ofShader bc4Shader;
    ofShader bc5Shader;
    ofTexture blockTexture;
    ofBufferObject buffer;
    int width = 0;
    int height = 0;
};
