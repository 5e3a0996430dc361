#include "SpoutSender.h"

#include "SpoutTestingInternal.h"
#include "ofGLUtils.h"
#include "ofLog.h"

#include <GL/glew.h>

#include <map>
#include <mutex>
#include <string>

namespace {
const char* kModule = "SpoutSender";

// The refusal last said for each sender name. A name that another program holds is
// refused again at every frame's attempt; one line says it until the name's sender is
// created (or the reason changes).
class Refusals {
public:
    bool firstTime(const std::string& name, const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto [it, added] = said_.try_emplace(name, why);
        if (added) return true;
        if (it->second == why) return false;
        it->second = why;
        return true;
    }
    void forget(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        said_.erase(name);
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> said_;
};

Refusals& refusals() {
    static Refusals r;
    return r;
}

// The caller's read state, put back when the read-back is done.
struct ReadStateGuard {
    GLint readFramebuffer = 0, packBuffer = 0, alignment = 4, rowLength = 0, skipRows = 0, skipPixels = 0;
    ReadStateGuard() {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
        glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
        glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    }
    ~ReadStateGuard() {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
        glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
        glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    }
};
}  // namespace

SpoutSender::SpoutSender() { spout::testing::detail::countConstructed(); }

SpoutSender::~SpoutSender() {
    spout::testing::detail::countDestroyed();
    segment_.release(0);
    deleteReadFramebuffer();
}

bool SpoutSender::CreateSender(const char* name, unsigned int width, unsigned int height,
                               unsigned long dwFormat) {
    if (spout::testing::detail::countCreateSenderAndTakeFailure()) return false;
    const std::string senderName = name ? name : "";
    std::string why;
    if (!segment_.create(senderName, width, height, dwFormat, &why)) {
        if (refusals().firstTime(senderName, why))
            ofLogWarning(kModule) << "cannot create sender '" << senderName << "': " << why;
        return false;
    }
    refusals().forget(senderName);
    staging_.assign(segment_.rowBytes() * height, 0);
    return true;
}

bool SpoutSender::SendTexture(unsigned int TextureID, unsigned int TextureTarget, unsigned int width,
                              unsigned int height, bool bInvert, unsigned int HostFBO) {
    if (spout::testing::detail::countSendTextureAndTakeFailure()) return false;
    if (!segment_.isCreated()) {
        ofLogWarning(kModule) << "SendTexture without a sender";
        return false;
    }
    if (width != segment_.width() || height != segment_.height()) {
        ofLogWarning(kModule) << "'" << segment_.name() << "' shares " << segment_.width() << " x "
                              << segment_.height() << ", not " << width << " x " << height;
        return false;
    }
    if (!readBack(TextureID, TextureTarget, width, height)) return false;
    segment_.publish(staging_.data(), bInvert);
    return true;
}

void SpoutSender::ReleaseSender(unsigned long dwMsec) {
    spout::testing::detail::countReleaseSender();
    segment_.release(dwMsec);
    deleteReadFramebuffer();
}

bool SpoutSender::readBack(unsigned int texture, unsigned int target, unsigned int width, unsigned int height) {
    auto refuse = [&](const char* why) {
        ofLogWarning(kModule) << "cannot read texture " << texture << " for '" << segment_.name() << "': " << why;
        return false;
    };
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_RECTANGLE) return refuse("its target is not 2-D");
    if (texture == 0 || !glIsTexture(texture)) return refuse("there is no such texture");

    GLint previous = 0, textureWidth = 0, textureHeight = 0;
    glGetIntegerv(target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_RECTANGLE, &previous);
    glBindTexture(target, texture);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &textureWidth);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &textureHeight);
    glBindTexture(target, previous);
    if (textureWidth < GLint(width) || textureHeight < GLint(height)) return refuse("it is smaller than the sender");

    ReadStateGuard guard;
    if (!readFbo_) {
        GLuint id = 0;
        glGenFramebuffers(1, &id);
        readFbo_ = ofGLName(id, [](GLuint name) { glDeleteFramebuffers(1, &name); });
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_.get());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const bool complete = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        // Frame-buffer row 0 is texel row 0, the top of the picture.
        if (segment_.format() == spout::kFormatRGBA16F)
            glReadPixels(0, 0, width, height, GL_RGBA, GL_HALF_FLOAT, staging_.data());
        else
            glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, staging_.data());
    }
    // Detached again, so that the read frame buffer never keeps a texture alive.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    if (!complete) return refuse("it cannot be attached for reading");
    return true;
}

void SpoutSender::deleteReadFramebuffer() { readFbo_.reset(); }
