// GL format helpers: internal format to pixel format, type and channel count, and the
// switch between rectangle and 2-D textures. Rectangle textures are never made on this
// platform; ofDisableArbTex is kept because the system calls it.
#pragma once

#include "ofConstants.h"
#include "ofGLContext.h"

int ofGetBytesPerChannelFromGLType(GLenum glType);
int ofGetNumChannelsFromGLFormat(GLenum glFormat);
GLenum ofGetGLFormatFromInternal(GLint glInternalFormat);
GLenum ofGetGlTypeFromInternal(GLint glInternalFormat);
// The internal format a texture gets when it is allocated from pixels of that type
// and channel count (1: GL_R8 / GL_R16 / GL_R32F, 2: GL_RG*, 3: GL_RGB*, 4: GL_RGBA*).
GLint ofGetGLInternalFormatFromPixels(GLenum glType, int channels);
GLenum ofGetGLFormatFromChannels(int channels);

// The row alignment for rows of `rowBytes` bytes: the largest of 8, 4, 2 and 1 that
// divides it, so that GL reads and writes the rows without padding.
GLint ofGetPixelStoreAlignment(size_t rowBytes);
// Sets GL_PACK_ALIGNMENT or GL_UNPACK_ALIGNMENT (`pname`) for rows of `rowBytes` bytes.
void ofSetPixelStoreiAlignment(GLenum pname, size_t rowBytes);

void ofDisableArbTex();
void ofEnableArbTex();      // accepted and ignored: every texture is GL_TEXTURE_2D
bool ofGetUsingArbTex();

// Limits and driver facts, read once when the first context is made.
struct ofGLLimits {
    GLint maxSamples = 0;                  // GL_MAX_SAMPLES: the largest multisample count
    GLint maxComputeInvocations = 0;       // GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS
    GLint maxTextureSize = 0;              // GL_MAX_TEXTURE_SIZE
    GLint maxImageUnits = 0;               // GL_MAX_IMAGE_UNITS
};
const ofGLLimits& ofGetGLLimits();

// GL error check used by the framework and by tests: returns the pending errors as text
// ("" when none) and clears them.
std::string ofGetGLErrors();
