/*
 * Manages one GL_TEXTURE_2D with immutable single-level storage, held in a record that copies
 * share: the GL name plus an ofTextureData description of sizes, formats, filters and wrap modes.
 * Every allocate overload builds a description and ends in allocate(const ofTextureData&), which
 * drops the old name, makes and sizes a new one and applies the stored filters and wrap. loadData
 * uploads into that storage and readToPixels reads it back; copyTo, bindAsImage, bind and draw use
 * the name as it is. Methods that bind the texture bind 0 again before returning, except bind().
 */
#include "ofTexture.h"

#include <algorithm>

#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofLog.h"

namespace {

// Immutable storage needs a sized format; the unsized names map to their 8-bit forms.
GLint sizedFormat(GLint f) {
    // e.g. GL_RGB becomes GL_RGB8; a format that is already sized, or is not listed, passes
    // through unchanged. The luminance forms become red or red-green storage, and
    // allocateFromPixels restores their look with a swizzle.
    switch (f) {
        case GL_RGBA: return GL_RGBA8;
        case GL_RGB: return GL_RGB8;
        case GL_RG: return GL_RG8;
        case GL_RED: case GL_LUMINANCE: return GL_R8;
        case GL_LUMINANCE_ALPHA: return GL_RG8;
        case GL_DEPTH_COMPONENT: return GL_DEPTH_COMPONENT24;
        case GL_DEPTH_STENCIL: return GL_DEPTH24_STENCIL8;
        default: return f;
    }
}

// A fresh name, held with glDeleteTextures as its deleter.
ofGLName makeName() {
    GLuint id = 0;
    glGenTextures(1, &id);
    return ofGLName(id, [](GLuint name) { glDeleteTextures(1, &name); });
}

}  // namespace

ofTexture::ofTexture() = default;
ofTexture::~ofTexture() = default;
ofTexture::ofTexture(const ofTexture&) = default;
ofTexture& ofTexture::operator=(const ofTexture&) = default;
ofTexture::ofTexture(ofTexture&&) noexcept = default;
ofTexture& ofTexture::operator=(ofTexture&&) noexcept = default;

const ofTextureData& ofTexture::getTextureData() const {
    // With no record, readers get a default description, so they can read fields without checking
    // record_.
    static const ofTextureData none;
    return record_ ? record_.get()->data : none;
}

void ofTexture::clear() { record_.reset(); }

void ofTexture::allocate(int w, int h, int glInternalFormat) {
    // Starts from the current description so filters and wrap modes set earlier survive; the
    // storage size equals the requested size, so tex_t and tex_u come out 1.
    ofTextureData d = getTextureData();
    d.width = d.tex_w = float(w);
    d.height = d.tex_h = float(h);
    d.glInternalFormat = glInternalFormat;
    d.glPixelFormat = 0;
    d.glPixelType = 0;
    allocate(d);
}

void ofTexture::allocate(int w, int h, int glInternalFormat, int glFormat, int pixelType) {
    ofTextureData d = getTextureData();
    d.width = d.tex_w = float(w);
    d.height = d.tex_h = float(h);
    d.glInternalFormat = glInternalFormat;
    d.glPixelFormat = GLenum(glFormat);
    d.glPixelType = GLenum(pixelType);
    allocate(d);
}

// Re-allocation happens in the shared record: every copy sees the new name and
// description, and the old name goes at once.
void ofTexture::allocate(const ofTextureData& in) {
    if (!ofIsGLContextAlive()) {
        ofLogError("ofTexture") << "allocate: no GL context";
        return;
    }
    const ofTextureData wanted = in;   // `in` may be this record's own description
    Record& r = record_.make();
    r.name.reset();
    ofTextureData& d = r.data;
    d = wanted;
    d.textureID = 0;
    d.bAllocated = false;
    d.textureTarget = GL_TEXTURE_2D;   // rectangle textures are never made here
    d.glInternalFormat = sizedFormat(wanted.glInternalFormat);
    // The storage is never smaller than the image; tex_t and tex_u are the covered fraction, e.g.
    // width 300 in tex_w 512 gives tex_t = 300 / 512 ≈ 0.586, the right edge's texture coordinate
    // in draw().
    if (d.tex_w < d.width) d.tex_w = d.width;
    if (d.tex_h < d.height) d.tex_h = d.height;
    d.tex_t = d.tex_w > 0 ? d.width / d.tex_w : 1;
    d.tex_u = d.tex_h > 0 ? d.height / d.tex_h : 1;
    int w = int(d.tex_w), h = int(d.tex_h);
    // By now the old name is gone; on an empty size the record stays, with a default-constructed
    // description and no name.
    if (w <= 0 || h <= 0) {
        ofLogError("ofTexture") << "allocate: size " << w << " x " << h << " is empty";
        d = ofTextureData();
        return;
    }
    r.name = makeName();
    d.textureID = r.name.get();
    glBindTexture(GL_TEXTURE_2D, d.textureID);
    // One mip level only. glTexStorage2D storage cannot be resized, which is why each reallocation
    // makes a new name.
    glTexStorage2D(GL_TEXTURE_2D, 1, GLenum(d.glInternalFormat), w, h);
    d.bAllocated = true;
    // applyParameters reads the record's description and sets parameters on whatever is bound, so
    // it must run while this name is bound and after d is filled.
    applyParameters();
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ofTexture::applyParameters() {
    const ofTextureData& data = getTextureData();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, data.minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, data.magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, data.wrapModeHorizontal);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, data.wrapModeVertical);
}

template <class T>
void ofTexture::allocateFromPixels(const ofPixels_<T>& pix, GLenum type) {
    if (!pix.isAllocated()) {
        ofLogError("ofTexture") << "allocate: the pixels are not allocated";
        return;
    }
    int channels = int(pix.getNumChannels());
    allocate(int(pix.getWidth()), int(pix.getHeight()), ofGetGLInternalFormatFromPixels(type, channels));
    // allocate can fail (no context, empty size), which leaves nothing to upload into.
    if (!isAllocated()) return;
    // One channel samples as grey, two as luminance and alpha.
    if (channels == 1 || channels == 2) {
        // One channel reads as (r, r, r, 1), two as (r, r, r, g).
        GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, channels == 1 ? GL_ONE : GL_GREEN};
        glBindTexture(GL_TEXTURE_2D, getTextureData().textureID);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Uploads at the pixels' own size into storage just made that size, so nothing is cut.
    loadData(pix.getData(), int(pix.getWidth()), int(pix.getHeight()), int(ofGetGLFormatFromChannels(channels)),
             int(type));
}

void ofTexture::allocate(const ofPixels& pix) { allocateFromPixels(pix, GL_UNSIGNED_BYTE); }
void ofTexture::allocate(const ofShortPixels& pix) { allocateFromPixels(pix, GL_UNSIGNED_SHORT); }
void ofTexture::allocate(const ofFloatPixels& pix) { allocateFromPixels(pix, GL_FLOAT); }

// An unallocated ofPixels has a null data pointer, which loadData below turns into a silent
// return.
void ofTexture::loadData(const ofPixels& pix) {
    loadData(pix.getData(), int(pix.getWidth()), int(pix.getHeight()),
             int(ofGetGLFormatFromChannels(int(pix.getNumChannels()))), GL_UNSIGNED_BYTE);
}
void ofTexture::loadData(const ofShortPixels& pix) {
    loadData(pix.getData(), int(pix.getWidth()), int(pix.getHeight()),
             int(ofGetGLFormatFromChannels(int(pix.getNumChannels()))), GL_UNSIGNED_SHORT);
}
void ofTexture::loadData(const ofFloatPixels& pix) {
    loadData(pix.getData(), int(pix.getWidth()), int(pix.getHeight()),
             int(ofGetGLFormatFromChannels(int(pix.getNumChannels()))), GL_FLOAT);
}

void ofTexture::loadData(const void* data, int w, int h, int glFormat, int glType) {
    // Without a context or data it returns silently; only an unallocated texture is reported.
    if (!isAllocated() || !data || !ofIsGLContextAlive()) {
        if (!isAllocated()) ofLogError("ofTexture") << "loadData: the texture is not allocated";
        return;
    }
    const ofTextureData& tex = getTextureData();
    // The storage may be larger than the set (rows past the set keep their content); a
    // set larger than the storage is cut to it.
    int cw = std::min(w, int(tex.tex_w)), ch = std::min(h, int(tex.tex_h));
    // Bytes in one row of the caller's data, from the full set width: 641 pixels of 3 bytes gives
    // 1923, and the unpack alignment is chosen from it. A 640 x 480 set cut to 512 x 512 storage
    // uploads its top-left 512 x 480.
    size_t rowBytes = size_t(w) * ofGetNumChannelsFromGLFormat(GLenum(glFormat)) *
                      ofGetBytesPerChannelFromGLType(GLenum(glType));
    ofSetPixelStoreiAlignment(GL_UNPACK_ALIGNMENT, rowBytes);
    // Rows are stepped by w pixels even when the upload is cut to cw; the row length is put back
    // to 0 afterwards so later uploads are unaffected.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    glBindTexture(GL_TEXTURE_2D, tex.textureID);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cw, ch, GLenum(glFormat), GLenum(glType), data);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

template <class T>
void ofTexture::readPixels(ofPixels_<T>& pix, GLenum type) const {
    const ofTextureData& data = getTextureData();
    if (!isAllocated() || !ofIsGLContextAlive()) return;
    GLenum format = ofGetGLFormatFromInternal(data.glInternalFormat);
    int channels = ofGetNumChannelsFromGLFormat(format);
    // Reads the whole storage, tex_w x tex_h, not just width x height; the channel count follows
    // the internal format, so pix may be reshaped, and its storage is kept when the shape already
    // matches.
    pix.allocate(size_t(data.tex_w), size_t(data.tex_h), size_t(channels));
    // The pack alignment comes from pix's row stride, since glGetTexImage writes rows of that
    // length.
    ofSetPixelStoreiAlignment(GL_PACK_ALIGNMENT, pix.getBytesStride());
    glBindTexture(GL_TEXTURE_2D, data.textureID);
    // GL converts to the requested type, e.g. an RGBA8 texture read into ofFloatPixels gives
    // values from 0 to 1.
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, pix.getData());
    glBindTexture(GL_TEXTURE_2D, 0);
}
void ofTexture::readToPixels(ofPixels& pix) const { readPixels(pix, GL_UNSIGNED_BYTE); }
void ofTexture::readToPixels(ofShortPixels& pix) const { readPixels(pix, GL_UNSIGNED_SHORT); }
void ofTexture::readToPixels(ofFloatPixels& pix) const { readPixels(pix, GL_FLOAT); }

bool ofTexture::copyTo(ofTexture& dst) const {
    const ofTextureData& data = getTextureData();
    const ofTextureData& d = dst.getTextureData();
    // Both must be allocated and match in size, internal format and target; a mismatch returns
    // false with no message.
    if (!isAllocated() || !dst.isAllocated() || data.width != d.width || data.height != d.height ||
        data.glInternalFormat != d.glInternalFormat || data.textureTarget != d.textureTarget)
        return false;
    // Copies level 0 texel for texel, with no format conversion or scaling.
    glCopyImageSubData(data.textureID, data.textureTarget, 0, 0, 0, 0, d.textureID, d.textureTarget, 0, 0, 0, 0,
                       GLsizei(data.width), GLsizei(data.height), 1);
    return true;
}

void ofTexture::bindAsImage(GLuint unit, GLenum access, GLint level, GLboolean layered, GLint layer) {
    if (!isAllocated()) return;
    const ofTextureData& data = getTextureData();
    // The texture's own internal format is given as the image format.
    glBindImageTexture(unit, data.textureID, level, layered, layer, access, GLenum(data.glInternalFormat));
}

void ofTexture::bind(int textureUnit) const {
    const ofTextureData& data = getTextureData();
    // The active unit returns to 0, but the texture stays bound on textureUnit until unbind() with
    // the same unit.
    glActiveTexture(GL_TEXTURE0 + textureUnit);
    glBindTexture(GL_TEXTURE_2D, data.textureID);
    glActiveTexture(GL_TEXTURE0);
}
void ofTexture::unbind(int textureUnit) const {
    glActiveTexture(GL_TEXTURE0 + textureUnit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

void ofTexture::setTextureMinMagFilter(GLint minFilter, GLint magFilter) {
    ofTextureData& data = getTextureData();
    // Stored in the description even before allocation, so a later allocate(w, h, ...) copies the
    // values and applyParameters sets them on the new name.
    data.minFilter = minFilter;
    data.magFilter = magFilter;
    if (!isAllocated()) return;
    glBindTexture(GL_TEXTURE_2D, data.textureID);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ofTexture::setTextureWrap(GLint wrapS, GLint wrapT) {
    ofTextureData& data = getTextureData();
    // Stored like the filters, so a reallocation keeps them.
    data.wrapModeHorizontal = wrapS;
    data.wrapModeVertical = wrapT;
    if (!isAllocated()) return;
    glBindTexture(GL_TEXTURE_2D, data.textureID);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ofTexture::setSwizzle(GLenum srcSwizzle, GLenum dstChannel) {
    if (!isAllocated()) return;
    glBindTexture(GL_TEXTURE_2D, getTextureData().textureID);
    // srcSwizzle is the parameter name (e.g. GL_TEXTURE_SWIZZLE_R) and dstChannel its value; it is
    // set on the GL name only, not in the description, so a reallocation drops it.
    glTexParameteri(GL_TEXTURE_2D, srcSwizzle, GLint(dstChannel));
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ofTexture::draw(float x, float y, float w, float h) const {
    const ofTextureData& data = getTextureData();
    if (!isAllocated() || !ofIsGLContextAlive()) return;
    // Texel row 0 goes to the top edge (y) of the rectangle.
    float s = data.tex_t, t = data.tex_u;
    // Corners in strip order: top-left, top-right, bottom-left, bottom-right; st maps them to
    // (0,0), (s,0), (0,t), (s,t), so only the part of the storage the image covers is drawn.
    float p[12] = {x, y, 0, x + w, y, 0, x, y + h, 0, x + w, y + h, 0};
    float st[8] = {0, 0, s, 0, 0, t, s, t};
    // Drawn at its own size onto whole pixels, the texels come out exactly; any other
    // draw is filtered.
    const bool fetchTexels = ofRendererDetail::coversPixelsOneToOne(p, data.width, data.height);
    // Always unit 0; the texture is bound only for this draw.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, data.textureID);
    ofRendererDetail::drawArrays(GL_TRIANGLE_STRIP, p, 4, st, nullptr, fetchTexels);
    glBindTexture(GL_TEXTURE_2D, 0);
}
