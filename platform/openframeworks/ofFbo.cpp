/*
 * Creates and drives frame buffers whose GL names, textures and settings sit in one record that
 * every copy of an ofFbo shares. allocate() refills that record in a set order: colour textures
 * first, then, with multisampling, a second frame buffer of multisampled render buffers that is
 * the one drawn into, then any depth or stencil buffer, and last a completeness check before the
 * earlier binding is put back. begin() and end() must come in pairs. begin() stores the bound draw
 * frame buffer in the record and pushes style, view and frame-buffer target. end() resolves
 * multisampled colour into the textures, binds the stored frame buffer again and pops in reverse
 * order.
 */
#include "ofFbo.h"

#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofLog.h"

namespace {
// Turns a completeness status into a short phrase for the error log; any status not listed here
// reads as "incomplete".
const char* statusText(GLenum s) {
    switch (s) {
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "incomplete attachment";
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "missing attachment";
        case GL_FRAMEBUFFER_UNSUPPORTED: return "unsupported format combination";
        case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "incomplete multisample";
        default: return "incomplete";
    }
}

// Wraps a new name together with the call that deletes it, so the ofGLName holds the release and
// the caller does not.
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

// Lists GL_COLOR_ATTACHMENT0 up to count-1: a count of 3 gives attachments 0, 1 and 2, and a count
// of 0 gives an empty list.
std::vector<GLenum> colorAttachments(size_t count) {
    std::vector<GLenum> all;
    for (size_t i = 0; i < count; ++i) all.push_back(GLenum(GL_COLOR_ATTACHMENT0 + i));
    return all;
}

}  // namespace

ofFbo::~ofFbo() = default;

// Without a record this returns a shared default Settings (width and height 0), so getWidth() and
// getNumSamples() work before allocate().
const ofFbo::Settings& ofFbo::getSettings() const {
    static const Settings none;
    return record_ ? record_.get()->settings : none;
}

// Sets only size, format and sample count; the rest comes from the Settings defaults, so the
// result has one colour buffer and no depth.
void ofFbo::allocate(int width, int height, int internalformat, int numSamples) {
    Settings s;
    s.width = width;
    s.height = height;
    s.internalformat = internalformat;
    s.numSamples = numSamples;
    allocate(s);
}

// Re-allocation happens in the shared record: every copy sees the new frame buffer, and
// the old names go at once (textures that someone else still holds excepted).
void ofFbo::allocate(const Settings& in) {
    // No name can be made without a current context, so the record is left as it was and an
    // earlier allocation stays usable.
    if (!ofIsGLContextAlive()) {
        ofLogError("ofFbo") << "allocate: no GL context";
        return;
    }
    const Settings wanted = in;   // `in` may be this record's own settings
    Record& r = record_.make();
    // Resetting to a default Record drops the old names and textures before any new ones are
    // generated, so one allocation never mixes old and new attachments.
    r = Record();
    Settings& s = r.settings;
    s = wanted;
    // An empty list is filled from numColorbuffers, with at least one entry: 2 buffers of GL_RGBA
    // give {GL_RGBA, GL_RGBA}, and 0 buffers still give one. A list that is given sets
    // numColorbuffers to its length.
    if (s.colorFormats.empty()) s.colorFormats.assign(size_t(std::max(s.numColorbuffers, 1)), s.internalformat);
    s.numColorbuffers = int(s.colorFormats.size());
    // Clamped to 0..maxSamples: asking for 16 where the limit is 8 gives 8, and a negative count
    // gives 0, which means no multisampling.
    s.numSamples = std::max(0, std::min(s.numSamples, ofGetGLLimits().maxSamples));
    const bool msaa = s.numSamples > 0;

    GLint previous = 0;
    // The binding is saved so that allocate() leaves GL bound as it found it, even though it binds
    // one or two frame buffers of its own.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);

    // The textures sit in the frame buffer drawn into or, with multisampling, in the one
    // that the multisampled render buffers resolve into.
    ofGLName textureFbo = makeFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, textureFbo.get());
    attachTextures(r);
    // With multisampling, the frame buffer holding the textures becomes the resolve target and a
    // new one is drawn into. Because the new one is still bound, attachDepthStencil puts the depth
    // buffer on it.
    if (msaa) {
        r.resolveFbo = std::move(textureFbo);
        r.fbo = makeFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, r.fbo.get());
        attachMultisampledColor(r);
    } else {
        r.fbo = std::move(textureFbo);
    }
    attachDepthStencil(r, msaa);

    // The check covers the bound frame buffer, which is the one drawn into. An incomplete result
    // is only logged; the record keeps its names, so isAllocated() still reports true.
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        ofLogError("ofFbo") << "allocate " << s.width << " x " << s.height << ": " << statusText(status);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

// One texture per colour format, attached in order to the bound frame buffer.
void ofFbo::attachTextures(Record& r) {
    const Settings& s = r.settings;
    for (size_t i = 0; i < s.colorFormats.size(); ++i) {
        ofTexture tex;
        ofTextureData d;
        d.width = d.tex_w = float(s.width);
        d.height = d.tex_h = float(s.height);
        d.glInternalFormat = s.colorFormats[i];
        d.minFilter = s.minFilter;
        d.magFilter = s.maxFilter;
        d.wrapModeHorizontal = s.wrapModeHorizontal;
        d.wrapModeVertical = s.wrapModeVertical;
        tex.allocate(d);
        // Texture i goes on attachment i. getTexture(i) and resolve() both depend on that index
        // match.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D,
                               tex.getTextureData().textureID, 0);
        r.textures.push_back(std::move(tex));
    }
    // Draw buffers are state of the frame buffer itself, so setting them while it is bound makes
    // every attachment an output, not only the first.
    const std::vector<GLenum> drawBuffers = colorAttachments(r.textures.size());
    glDrawBuffers(GLsizei(drawBuffers.size()), drawBuffers.data());
}

// A multisampled render buffer per texture, of its format, attached in order to the
// bound frame buffer.
void ofFbo::attachMultisampledColor(Record& r) {
    const Settings& s = r.settings;
    for (size_t i = 0; i < r.textures.size(); ++i) {
        r.colorBuffers.push_back(makeRenderbuffer());
        glBindRenderbuffer(GL_RENDERBUFFER, r.colorBuffers[i].get());
        // The format is taken from texture i, so the render buffer and the texture at each index
        // share a format for the resolve blit.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, s.numSamples,
                                         GLenum(r.textures[i].getTextureData().glInternalFormat), s.width, s.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_RENDERBUFFER,
                                  r.colorBuffers[i].get());
    }
    const std::vector<GLenum> drawBuffers = colorAttachments(r.textures.size());
    glDrawBuffers(GLsizei(drawBuffers.size()), drawBuffers.data());
}

// The depth and stencil render buffer the settings ask for, if any, on the bound frame
// buffer.
void ofFbo::attachDepthStencil(Record& r, bool multisampled) {
    const Settings& s = r.settings;
    GLenum depthFormat = 0, depthAttachment = 0;
    // Both depth and stencil give a combined 24-bit depth, 8-bit stencil buffer; depth alone uses
    // the settings' format (GL_DEPTH_COMPONENT24 by default); stencil alone is 8-bit; neither
    // attaches nothing.
    if (s.useDepth && s.useStencil) {
        depthFormat = GL_DEPTH24_STENCIL8;
        depthAttachment = GL_DEPTH_STENCIL_ATTACHMENT;
    } else if (s.useDepth) {
        depthFormat = GLenum(s.depthStencilInternalFormat);
        depthAttachment = GL_DEPTH_ATTACHMENT;
    } else if (s.useStencil) {
        depthFormat = GL_STENCIL_INDEX8;
        depthAttachment = GL_STENCIL_ATTACHMENT;
    }
    if (depthFormat) {
        r.depthBuffer = makeRenderbuffer();
        glBindRenderbuffer(GL_RENDERBUFFER, r.depthBuffer.get());
        // The sample count must match the colour attachments for the frame buffer to be complete,
        // so multisampled storage is used only when the colour is multisampled.
        if (multisampled)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, s.numSamples, depthFormat, s.width, s.height);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, s.width, s.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment, GL_RENDERBUFFER, r.depthBuffer.get());
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

void ofFbo::begin(bool setupScreen) const {
    // Both begin() and end() return at once without a record, so a pair of calls on an unallocated
    // fbo stays balanced.
    if (!isAllocated()) return;
    const Record& r = *record_.get();
    // previousFbo is a mutable field of the shared record, so end() called on any copy binds the
    // same earlier frame buffer again.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &r.previousFbo);
    ofPushStyle();
    ofRendererDetail::pushView();
    ofRendererDetail::pushFboTarget(r.settings.width, r.settings.height);
    glBindFramebuffer(GL_FRAMEBUFFER, r.fbo.get());
    // The viewport covers the whole frame buffer in pixels, whatever viewport the window had.
    ofViewport(0, 0, float(r.settings.width), float(r.settings.height));
    if (setupScreen) ofSetupScreen();
}

void ofFbo::end() const {
    if (!isAllocated()) return;
    const Record& r = *record_.get();
    // The resolve has to happen before the earlier frame buffer is bound again, while this fbo's
    // names are still the current target.
    resolve(r);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(r.previousFbo));
    ofRendererDetail::popFboTarget();
    ofRendererDetail::popView();
    ofPopStyle();
}

void ofFbo::resolve(const Record& r) {
    // A single-sample fbo has no resolve frame buffer, so this returns at once.
    if (!r.resolveFbo) return;
    const int w = r.settings.width, h = r.settings.height;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, r.fbo.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r.resolveFbo.get());
    // A blit writes its read buffer into every draw buffer. Choosing one read buffer and one draw
    // buffer per pass copies render buffer i into texture i only. The source and target rectangles
    // are the same size, so nothing is scaled.
    for (size_t i = 0; i < r.textures.size(); ++i) {
        GLenum attachment = GLenum(GL_COLOR_ATTACHMENT0 + i);
        glReadBuffer(attachment);
        glDrawBuffers(1, &attachment);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Afterwards the resolve frame buffer gets all its draw buffers back, and the drawn frame
    // buffer reads attachment 0 again, as allocate() left them.
    const std::vector<GLenum> all = colorAttachments(r.textures.size());
    glDrawBuffers(GLsizei(all.size()), all.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, r.fbo.get());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

ofTexture& ofFbo::getTexture(int attachment) {
    static ofTexture empty;
    ofFbo::Record* r = record_.get();
    // A negative index, an index past the last texture or a missing record gives a static empty
    // texture, so a reference is always returned.
    if (!r || attachment < 0 || size_t(attachment) >= r->textures.size()) return empty;
    return r->textures[size_t(attachment)];
}
const ofTexture& ofFbo::getTexture(int attachment) const {
    static const ofTexture empty;
    const ofFbo::Record* r = record_.get();
    if (!r || attachment < 0 || size_t(attachment) >= r->textures.size()) return empty;
    return r->textures[size_t(attachment)];
}

// Draws attachment 0 only; other attachments have to be drawn through getTexture(i).
void ofFbo::draw(float x, float y, float w, float h) const { getTexture(0).draw(x, y, w, h); }

// Reads back through the texture, so a multisampled fbo gives what the last end() resolved.
void ofFbo::readToPixels(ofPixels& pix, int attachment) const { getTexture(attachment).readToPixels(pix); }
void ofFbo::readToPixels(ofFloatPixels& pix, int attachment) const { getTexture(attachment).readToPixels(pix); }
