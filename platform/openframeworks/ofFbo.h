// ofFbo: a frame buffer with colour textures and an optional depth (and stencil)
// buffer. A multisampled one renders into multisampled render buffers and resolves
// into its textures at end(). While a frame buffer is bound, the renderer flips y so
// that texel row 0 is the top of what was drawn (see ofGraphics.h).
// Copies share one record of its names, textures and settings (ofGLName.h).
#pragma once

#include "ofBaseTypes.h"
#include "ofConstants.h"
#include "ofGLName.h"
#include "ofTexture.h"

class ofFbo : public ofBaseDraws {
public:
    struct Settings {
        int width = 0;
        int height = 0;
        int numColorbuffers = 1;
        std::vector<GLint> colorFormats;      // empty: numColorbuffers x internalformat
        bool useDepth = false;
        bool useStencil = false;
        bool depthStencilAsTexture = false;
        GLenum textureTarget = GL_TEXTURE_2D;
        GLint internalformat = GL_RGBA;
        int depthStencilInternalFormat = GL_DEPTH_COMPONENT24;
        int wrapModeHorizontal = GL_CLAMP_TO_EDGE;
        int wrapModeVertical = GL_CLAMP_TO_EDGE;
        int minFilter = GL_LINEAR;
        int maxFilter = GL_LINEAR;
        int numSamples = 0;
    };

    ofFbo() = default;
    ~ofFbo() override;
    ofFbo(const ofFbo&) = default;
    ofFbo& operator=(const ofFbo&) = default;
    ofFbo(ofFbo&&) noexcept = default;
    ofFbo& operator=(ofFbo&&) noexcept = default;

    void allocate(const Settings& settings);
    void allocate(int width, int height, int internalformat = GL_RGBA, int numSamples = 0);

    // Binds the frame buffer and its viewport. With setupScreen the matrices become the
    // screen set-up of the frame buffer's size ((0, 0) at the top left); without it they
    // stay as they are. Saves the drawing style and the matrices; end() restores them.
    void begin(bool setupScreen = true) const;
    void end() const;

    ofTexture& getTexture(int attachment = 0);
    const ofTexture& getTexture(int attachment = 0) const;
    ofTexture& getTextureReference(int attachment = 0) { return getTexture(attachment); }

    using ofBaseDraws::draw;
    void draw(float x, float y, float w, float h) const override;
    float getWidth() const override { return float(getSettings().width); }
    float getHeight() const override { return float(getSettings().height); }

    bool isAllocated() const { return getId() != 0; }
    GLuint getId() const { return record_ ? record_.get()->fbo.get() : 0; }
    ofGLContextId getGLContext() const { return record_ ? record_.get()->fbo.context() : 0; }
    const Settings& getSettings() const;
    int getNumSamples() const { return getSettings().numSamples; }
    void readToPixels(ofPixels& pix, int attachment = 0) const;
    void readToPixels(ofFloatPixels& pix, int attachment = 0) const;

private:
    struct Record {
        Settings settings;
        ofGLName fbo;                        // the frame buffer drawn into
        ofGLName resolveFbo;                 // with multisampling: the one holding the textures
        std::vector<ofGLName> colorBuffers;  // multisampled colour render buffers
        ofGLName depthBuffer;
        std::vector<ofTexture> textures;
        mutable GLint previousFbo = 0;       // bound before begin(), for whichever copy ends
    };
    static void attachTextures(Record& r);
    static void attachMultisampledColor(Record& r);
    static void attachDepthStencil(Record& r, bool multisampled);
    static void resolve(const Record& r);
    ofGLShared<Record> record_;
};
