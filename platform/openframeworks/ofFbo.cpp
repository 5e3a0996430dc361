#include "ofFbo.h"

#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofLog.h"

namespace {
const char* statusText(GLenum s) {
    switch (s) {
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "incomplete attachment";
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "missing attachment";
        case GL_FRAMEBUFFER_UNSUPPORTED: return "unsupported format combination";
        case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "incomplete multisample";
        default: return "incomplete";
    }
}

ofGLName makeFramebuffer() {
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    return ofGLName(id, [](GLuint name) { glDeleteFramebuffers(1, &name); });
}

ofGLName makeRenderbuffer() {
    GLuint id = 0;
    glGenRenderbuffers(1, &id);
    return ofGLName(id, [](GLuint name) { glDeleteRenderbuffers(1, &name); });
}

std::vector<GLenum> colorAttachments(size_t count) {
    std::vector<GLenum> all;
    for (size_t i = 0; i < count; ++i) all.push_back(GLenum(GL_COLOR_ATTACHMENT0 + i));
    return all;
}

}  // namespace

ofFbo::~ofFbo() = default;

void ofFbo::release() {
    fbo_.reset();
    resolveFbo_.reset();
    colorBuffers_.clear();
    depthBuffer_.reset();
    textures_.clear();
}

void ofFbo::allocate(int width, int height, int internalformat, int numSamples) {
    Settings s;
    s.width = width;
    s.height = height;
    s.internalformat = internalformat;
    s.numSamples = numSamples;
    allocate(s);
}

void ofFbo::allocate(const Settings& in) {
    if (!ofIsGLContextAlive()) {
        ofLogError("ofFbo") << "allocate: no GL context";
        return;
    }
    release();
    settings_ = in;
    if (settings_.colorFormats.empty())
        settings_.colorFormats.assign(size_t(std::max(settings_.numColorbuffers, 1)), settings_.internalformat);
    settings_.numColorbuffers = int(settings_.colorFormats.size());
    settings_.numSamples = std::max(0, std::min(settings_.numSamples, ofGetGLLimits().maxSamples));
    const bool msaa = settings_.numSamples > 0;

    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);

    // The textures sit in the frame buffer drawn into or, with multisampling, in the one
    // that the multisampled render buffers resolve into.
    ofGLName textureFbo = makeFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, textureFbo.get());
    attachTextures();
    if (msaa) {
        resolveFbo_ = textureFbo;
        fbo_ = makeFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_.get());
        attachMultisampledColor();
    } else {
        fbo_ = textureFbo;
    }
    attachDepthStencil(msaa);

    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        ofLogError("ofFbo") << "allocate " << settings_.width << " x " << settings_.height << ": "
                            << statusText(status);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

// One texture per colour format, attached in order to the bound frame buffer.
void ofFbo::attachTextures() {
    for (size_t i = 0; i < settings_.colorFormats.size(); ++i) {
        ofTexture tex;
        ofTextureData d;
        d.width = d.tex_w = float(settings_.width);
        d.height = d.tex_h = float(settings_.height);
        d.glInternalFormat = settings_.colorFormats[i];
        d.minFilter = settings_.minFilter;
        d.magFilter = settings_.maxFilter;
        d.wrapModeHorizontal = settings_.wrapModeHorizontal;
        d.wrapModeVertical = settings_.wrapModeVertical;
        tex.allocate(d);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D,
                               tex.getTextureData().textureID, 0);
        textures_.push_back(tex);
    }
    const std::vector<GLenum> drawBuffers = colorAttachments(textures_.size());
    glDrawBuffers(GLsizei(drawBuffers.size()), drawBuffers.data());
}

// A multisampled render buffer per texture, of its format, attached in order to the
// bound frame buffer.
void ofFbo::attachMultisampledColor() {
    for (size_t i = 0; i < textures_.size(); ++i) {
        colorBuffers_.push_back(makeRenderbuffer());
        glBindRenderbuffer(GL_RENDERBUFFER, colorBuffers_[i].get());
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, settings_.numSamples,
                                         GLenum(textures_[i].getTextureData().glInternalFormat), settings_.width,
                                         settings_.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_RENDERBUFFER,
                                  colorBuffers_[i].get());
    }
    const std::vector<GLenum> drawBuffers = colorAttachments(textures_.size());
    glDrawBuffers(GLsizei(drawBuffers.size()), drawBuffers.data());
}

// The depth and stencil render buffer the settings ask for, if any, on the bound frame
// buffer.
void ofFbo::attachDepthStencil(bool multisampled) {
    GLenum depthFormat = 0, depthAttachment = 0;
    if (settings_.useDepth && settings_.useStencil) {
        depthFormat = GL_DEPTH24_STENCIL8;
        depthAttachment = GL_DEPTH_STENCIL_ATTACHMENT;
    } else if (settings_.useDepth) {
        depthFormat = GLenum(settings_.depthStencilInternalFormat);
        depthAttachment = GL_DEPTH_ATTACHMENT;
    } else if (settings_.useStencil) {
        depthFormat = GL_STENCIL_INDEX8;
        depthAttachment = GL_STENCIL_ATTACHMENT;
    }
    if (depthFormat) {
        const int w = settings_.width, h = settings_.height;
        depthBuffer_ = makeRenderbuffer();
        glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_.get());
        if (multisampled) glRenderbufferStorageMultisample(GL_RENDERBUFFER, settings_.numSamples, depthFormat, w, h);
        else glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment, GL_RENDERBUFFER, depthBuffer_.get());
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

void ofFbo::begin(bool setupScreen) const {
    if (!isAllocated()) return;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFbo_);
    ofPushStyle();
    ofRendererDetail::pushView();
    ofRendererDetail::pushFboTarget(settings_.width, settings_.height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.get());
    ofViewport(0, 0, float(settings_.width), float(settings_.height));
    if (setupScreen) ofSetupScreen();
}

void ofFbo::end() const {
    if (!isAllocated()) return;
    resolve();
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo_));
    ofRendererDetail::popFboTarget();
    ofRendererDetail::popView();
    ofPopStyle();
}

void ofFbo::resolve() const {
    if (!resolveFbo_) return;
    const int w = settings_.width, h = settings_.height;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_.get());
    for (size_t i = 0; i < textures_.size(); ++i) {
        GLenum attachment = GLenum(GL_COLOR_ATTACHMENT0 + i);
        glReadBuffer(attachment);
        glDrawBuffers(1, &attachment);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    const std::vector<GLenum> all = colorAttachments(textures_.size());
    glDrawBuffers(GLsizei(all.size()), all.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_.get());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

ofTexture& ofFbo::getTexture(int attachment) {
    static ofTexture empty;
    if (attachment < 0 || size_t(attachment) >= textures_.size()) return empty;
    return textures_[size_t(attachment)];
}
const ofTexture& ofFbo::getTexture(int attachment) const {
    static const ofTexture empty;
    if (attachment < 0 || size_t(attachment) >= textures_.size()) return empty;
    return textures_[size_t(attachment)];
}

void ofFbo::draw(float x, float y, float w, float h) const { getTexture(0).draw(x, y, w, h); }

void ofFbo::readToPixels(ofPixels& pix, int attachment) const { getTexture(attachment).readToPixels(pix); }
void ofFbo::readToPixels(ofFloatPixels& pix, int attachment) const { getTexture(attachment).readToPixels(pix); }
