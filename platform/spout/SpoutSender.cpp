#include "SpoutSender.h"

#include "SpoutTestingInternal.h"
#include "ofGLUtils.h"
#include "ofLog.h"

#include <GL/glew.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace {
const char* kModule = "SpoutSender";

using Clock = std::chrono::steady_clock;

// A name refused for a reason that cost work (a reader's lock, no room in /dev/shm) is
// tried again after this pause, not at every frame, so that a refusal costs the frame
// loop nothing; one refused by cheap checks (a live sender holds it) is tried at every
// frame, so that the name is taken at the frame after it is let go.
constexpr std::chrono::seconds kPause{1};

// What was last said of each refused sender name, and when it may be tried again. The
// sender wrapper deletes a SpoutSender after a failed call and makes a new one for the
// next frame, so this outlives them. One line says a refusal until the name's sender is
// created (or the reason changes).
class Refusals {
public:
    bool mayTry(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = said_.find(name);
        return it == said_.end() || spout::testing::detail::now() >= it->second.nextTry;
    }
    // Records the refusal; true when it is to be said.
    bool refused(const std::string& name, const std::string& why, spout::Retry retry) {
        std::lock_guard<std::mutex> lock(mutex_);
        const Clock::time_point now = spout::testing::detail::now();
        auto [it, added] = said_.try_emplace(name);
        it->second.nextTry = retry == spout::Retry::AfterAPause ? now + kPause : now;
        if (!added && it->second.why == why) return false;
        it->second.why = why;
        return true;
    }
    void forget(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        said_.erase(name);
    }

private:
    struct Said {
        std::string why;
        Clock::time_point nextTry;
    };
    std::mutex mutex_;
    std::map<std::string, Said> said_;
};

Refusals& refusals() {
    static Refusals r;
    return r;
}

void refuse(const std::string& name, const std::string& why, spout::Retry retry) {
    if (refusals().refused(name, why, retry))
        ofLogWarning(kModule) << "cannot create sender '" << name << "': " << why
                              << (retry == spout::Retry::AfterAPause ? " (tried again every second)" : "");
}

void sayWhatWasNoticed(const spout::SegmentWriter& segment) {
    if (!segment.noticed().empty())
        ofLogWarning(kModule) << "'" << segment.name() << "': " << segment.noticed()
                              << "; that segment was replaced all the same";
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
    if (!refusals().mayTry(senderName)) return false;   // refused a moment ago; said then
    std::string why;
    spout::Retry retry = spout::Retry::EveryFrame;
    if (!segment_.create(senderName, width, height, dwFormat, &why, &retry)) {
        refuse(senderName, why, retry);
        return false;
    }
    sayWhatWasNoticed(segment_);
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
    const std::string name = segment_.name();
    const spout::SegmentWriter::Published published = segment_.publish(staging_.data(), bInvert);
    if (!published.found.empty())
        ofLogWarning(kModule) << "'" << name << "': " << published.found
                              << (published.refused.empty() ? "; shared again in a new segment" : "");
    if (published.refused.empty()) {
        if (!published.found.empty()) sayWhatWasNoticed(segment_);
        return true;
    }
    refuse(name, published.refused, published.retry);
    return false;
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
