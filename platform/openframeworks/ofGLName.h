// ofGLName: one GL name and the context that made it, shared by a reference count. This
// is the copy and move policy of every GL object of the framework (ofTexture,
// ofBufferObject, ofFbo, ofVbo, ofShader): copies hold the same names, moving hands them
// over and leaves the source empty, and the last holder deletes each name once, in the
// context that made it, or not at all when that context is gone. An empty name needs no
// context; destruction never fails.
#pragma once

#include <memory>

#include "ofConstants.h"
#include "ofGLContext.h"

class ofGLName {
public:
    using Deleter = void (*)(GLuint);

    ofGLName() = default;
    // Takes `id`, made in the current context, to be deleted there by `deleter`.
    ofGLName(GLuint id, Deleter deleter);

    GLuint get() const { return owner_ ? owner_->id : 0; }
    ofGLContextId context() const { return owner_ ? owner_->context : 0; }
    long useCount() const { return owner_ ? owner_.use_count() : 0; }
    explicit operator bool() const { return get() != 0; }
    void reset() { owner_.reset(); }

private:
    struct Owner {
        GLuint id;
        ofGLContextId context;
        Deleter deleter;
        ~Owner();
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
    };
    std::shared_ptr<Owner> owner_;
};
