// ofTexture: a GL_TEXTURE_2D with its description (ofTextureData).
// Copies share one record of the name and its description (ofGLName.h).
// Rows are stored top row first (row 0 is the top of the picture); drawing puts row 0 at
// the top of the target rectangle. Drawn at its own size onto whole pixels it gives its
// texels exactly; other draws are filtered.
// A texture allocated from one-channel pixels samples as grey (R, R, R, 1), from
// two-channel pixels as luminance-alpha (R, R, R, G); one allocated by size and
// internal format is not swizzled. Image load/store ignores the swizzle.
#pragma once

#include "ofBaseTypes.h"
#include "ofConstants.h"
#include "ofGLName.h"
#include "ofPixels.h"

class ofTextureData {
public:
    GLuint textureID = 0;
    GLenum textureTarget = GL_TEXTURE_2D;
    GLint glInternalFormat = GL_RGBA8;
    float width = 0, height = 0;          // the size of the picture
    float tex_w = 0, tex_h = 0;           // the size of the storage
    float tex_t = 1, tex_u = 1;           // normalised extent of the picture in the storage
    bool bAllocated = false;
    bool bFlipTexture = false;
    GLint minFilter = GL_LINEAR;
    GLint magFilter = GL_LINEAR;
    GLint wrapModeHorizontal = GL_CLAMP_TO_EDGE;
    GLint wrapModeVertical = GL_CLAMP_TO_EDGE;
    // Pixel format and type used for allocation without data (0: derived from the
    // internal format).
    GLenum glPixelFormat = 0;
    GLenum glPixelType = 0;
};

class ofTexture : public ofBaseDraws {
public:
    ofTexture();
    ~ofTexture() override;
    ofTexture(const ofTexture&);
    ofTexture& operator=(const ofTexture&);
    ofTexture(ofTexture&&) noexcept;
    ofTexture& operator=(ofTexture&&) noexcept;

    // By size and internal format, without data and without swizzle.
    void allocate(int w, int h, int glInternalFormat);
    void allocate(int w, int h, int glInternalFormat, int glFormat, int pixelType);
    void allocate(const ofTextureData& data);
    // From pixels: size and format from the set, its content uploaded, swizzled for one
    // and two channels.
    void allocate(const ofPixels& pix);
    void allocate(const ofShortPixels& pix);
    void allocate(const ofFloatPixels& pix);

    // Uploads the whole set into rows 0 .. h-1 (the storage may be larger).
    void loadData(const ofPixels& pix);
    void loadData(const ofShortPixels& pix);
    void loadData(const ofFloatPixels& pix);
    void loadData(const void* data, int w, int h, int glFormat, int glType);

    void readToPixels(ofPixels& pix) const;
    void readToPixels(ofShortPixels& pix) const;
    void readToPixels(ofFloatPixels& pix) const;
    // Copies every texel of level 0 into `dst` as it is (glCopyImageSubData) when both
    // have the same size and internal format; false, and nothing done, otherwise.
    bool copyTo(ofTexture& dst) const;

    // glBindImageTexture with the texture's own internal format.
    void bindAsImage(GLuint unit, GLenum access, GLint level = 0, GLboolean layered = GL_FALSE,
                     GLint layer = 0);
    void bind(int textureUnit = 0) const;
    void unbind(int textureUnit = 0) const;

    void setTextureMinMagFilter(GLint minFilter, GLint magFilter);
    void setTextureWrap(GLint wrapS, GLint wrapT);
    void setSwizzle(GLenum srcSwizzle, GLenum dstChannel);

    using ofBaseDraws::draw;
    void draw(float x, float y, float w, float h) const override;
    float getWidth() const override { return getTextureData().width; }
    float getHeight() const override { return getTextureData().height; }

    bool isAllocated() const { return getTextureData().bAllocated; }
    // The description in the shared record: what one copy changes there, all of them see.
    ofTextureData& getTextureData() { return record_.make().data; }
    const ofTextureData& getTextureData() const;
    // Lets go of this object's hold on the texture: it is empty afterwards, the other
    // copies keep the texture, and the last one to let go deletes it.
    void clear();

    // How many ofTexture objects share this GL name (0 when none is allocated).
    long getSharedCount() const { return isAllocated() ? record_.useCount() : 0; }
    // The context the GL name belongs to (0 when none is allocated).
    ofGLContextId getGLContext() const { return record_ ? record_.get()->name.context() : 0; }

private:
    template <class T> void allocateFromPixels(const ofPixels_<T>& pix, GLenum type);
    template <class T> void readPixels(ofPixels_<T>& pix, GLenum type) const;
    void applyParameters();
    struct Record {
        ofTextureData data;
        ofGLName name;
    };
    ofGLShared<Record> record_;
};
