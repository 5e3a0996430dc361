/*
 * Maps GL formats and types onto each other through switch tables, each with a fallback for values
 * it does not list. It also picks row alignments and reads driver limits and pending errors, and
 * those queries act only while a context is current.
 */
#include "ofGLUtils.h"

#include <cstdio>

int ofGetBytesPerChannelFromGLType(GLenum glType) {
    switch (glType) {
        case GL_UNSIGNED_BYTE: case GL_BYTE: return 1;
        case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: return 2;
        case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: return 4;
        // Any type not listed counts as one byte per channel.
        default: return 1;
    }
}

int ofGetNumChannelsFromGLFormat(GLenum glFormat) {
    switch (glFormat) {
        case GL_RGB: case GL_BGR: case GL_RGB_INTEGER: return 3;
        case GL_RGBA: case GL_BGRA: case GL_RGBA_INTEGER: return 4;
        case GL_RG: case GL_LUMINANCE_ALPHA: case GL_RG_INTEGER: return 2;
        // Any other format, GL_RED and GL_DEPTH_COMPONENT among them, counts as one channel.
        default: return 1;
    }
}

GLenum ofGetGLFormatFromInternal(GLint f) {
    switch (f) {
        case GL_RGBA: case GL_RGBA8: case GL_RGBA16: case GL_RGBA16F: case GL_RGBA32F:
        case GL_SRGB8_ALPHA8: case GL_COMPRESSED_RGBA:
            return GL_RGBA;
        case GL_RGB: case GL_RGB8: case GL_RGB16: case GL_RGB16F: case GL_RGB32F: case GL_SRGB8:
            return GL_RGB;
        case GL_RG: case GL_RG8: case GL_RG16: case GL_RG16F: case GL_RG32F:
            return GL_RG;
        case GL_RED: case GL_R8: case GL_R16: case GL_R16F: case GL_R32F:
            return GL_RED;
        case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24:
        case GL_DEPTH_COMPONENT32: case GL_DEPTH_COMPONENT32F:
            return GL_DEPTH_COMPONENT;
        case GL_DEPTH24_STENCIL8: case GL_DEPTH_STENCIL:
            return GL_DEPTH_STENCIL;
        // Internal formats not listed, including compressed ones other than GL_COMPRESSED_RGBA,
        // are treated as RGBA.
        default:
            return GL_RGBA;
    }
}

GLenum ofGetGlTypeFromInternal(GLint f) {
    switch (f) {
        case GL_RGBA16: case GL_RGB16: case GL_RG16: case GL_R16: case GL_DEPTH_COMPONENT16:
            return GL_UNSIGNED_SHORT;
        case GL_RGBA16F: case GL_RGB16F: case GL_RG16F: case GL_R16F:
            return GL_HALF_FLOAT;
        case GL_RGBA32F: case GL_RGB32F: case GL_RG32F: case GL_R32F: case GL_DEPTH_COMPONENT32F:
            return GL_FLOAT;
        case GL_DEPTH_COMPONENT24: case GL_DEPTH_COMPONENT32:
            return GL_UNSIGNED_INT;
        case GL_DEPTH24_STENCIL8: case GL_DEPTH_STENCIL:
            return GL_UNSIGNED_INT_24_8;
        // Every other format, the 8-bit ones and the sRGB ones among them, is read as unsigned
        // bytes.
        default:
            return GL_UNSIGNED_BYTE;
    }
}

GLint ofGetGLInternalFormatFromPixels(GLenum glType, int channels) {
    switch (glType) {
        case GL_UNSIGNED_SHORT:
            return channels == 1 ? GL_R16 : channels == 2 ? GL_RG16 : channels == 3 ? GL_RGB16 : GL_RGBA16;
        case GL_FLOAT:
            return channels == 1 ? GL_R32F : channels == 2 ? GL_RG32F : channels == 3 ? GL_RGB32F : GL_RGBA32F;
        // Any other type gets the 8-bit formats, and any channel count other than 1, 2 or 3 gets
        // the four-channel format.
        default:
            return channels == 1 ? GL_R8 : channels == 2 ? GL_RG8 : channels == 3 ? GL_RGB8 : GL_RGBA8;
    }
}

GLenum ofGetGLFormatFromChannels(int channels) {
    return channels == 1 ? GL_RED : channels == 2 ? GL_RG : channels == 3 ? GL_RGB : GL_RGBA;
}

GLint ofGetPixelStoreAlignment(size_t rowBytes) {
    // Example: a 5-pixel RGB row of 15 bytes gets 1, and a 3-pixel RGBA row of 12 bytes gets 4,
    // since 12 % 8 is 4 but 12 % 4 is 0.
    if (rowBytes % 8 == 0) return 8;
    if (rowBytes % 4 == 0) return 4;
    if (rowBytes % 2 == 0) return 2;
    return 1;
}

void ofSetPixelStoreiAlignment(GLenum pname, size_t rowBytes) { glPixelStorei(pname, ofGetPixelStoreAlignment(rowBytes)); }

void ofDisableArbTex() {}
void ofEnableArbTex() {}
bool ofGetUsingArbTex() { return false; }

const ofGLLimits& ofGetGLLimits() {
    static ofGLLimits limits;
    static bool read = false;
    // Without a context the zeros are returned and the read is tried again on the next call. Once
    // the values are read, they are never refreshed.
    if (!read && ofIsGLContextAlive()) {
        glGetIntegerv(GL_MAX_SAMPLES, &limits.maxSamples);
        glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &limits.maxComputeInvocations);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.maxTextureSize);
        glGetIntegerv(GL_MAX_IMAGE_UNITS, &limits.maxImageUnits);
        // Drains any errors the queries raised, so that a later ofGetGLErrors does not report
        // them.
        while (glGetError() != GL_NO_ERROR) {
        }
        read = true;
    }
    return limits;
}

std::string ofGetGLErrors() {
    if (!ofIsGLContextAlive()) return "";
    std::string out;
    // Reads at most 32 errors, so the loop ends even if glGetError keeps returning errors.
    for (int guard = 0; guard < 32; ++guard) {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        char buffer[32];
        // Each error is written as four hex digits, separated from the one before it by a space.
        std::snprintf(buffer, sizeof(buffer), "%s0x%04X", out.empty() ? "" : " ", e);
        out += buffer;
    }
    return out;
}
