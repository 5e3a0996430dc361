/*
 * Implements ofGLName. The constructor records the current context only for a nonzero name, and
 * reset deletes the name through ofRunInGLContext, which skips the deletion once that context is
 * gone.
 */
#include "ofGLName.h"

#include <utility>

ofGLName::ofGLName(GLuint id, Deleter deleter)
    : id_(id), context_(id ? ofGetCurrentGLContext() : 0), deleter_(deleter) {}

ofGLName::ofGLName(ofGLName&& o) noexcept
    : id_(std::exchange(o.id_, 0)),
      context_(std::exchange(o.context_, 0)),
      deleter_(std::exchange(o.deleter_, nullptr)) {}

ofGLName& ofGLName::operator=(ofGLName&& o) noexcept {
    if (this != &o) {
        // Deletes this object's own name first; otherwise overwriting it would leak the name.
        reset();
        id_ = std::exchange(o.id_, 0);
        context_ = std::exchange(o.context_, 0);
        deleter_ = std::exchange(o.deleter_, nullptr);
    }
    return *this;
}

void ofGLName::reset() noexcept {
    if (id_ && deleter_) ofRunInGLContext(context_, [this] { deleter_(id_); });
    id_ = 0;
    context_ = 0;
    deleter_ = nullptr;
}
