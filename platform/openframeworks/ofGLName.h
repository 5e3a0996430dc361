// How every GL object of the framework (ofTexture, ofBufferObject, ofFbo, ofVbo,
// ofShader) holds its GL names: the copy and move policy, said once here.
// - ofGLName owns one GL name and the context that made it, and deletes the name once, in
//   that context, or not at all when that context is gone. Move-only.
// - ofGLShared<Record> is the one record of a GL object: its names and all that describes
//   them (a buffer's size, a texture's ofTextureData, ...). Copies share the record, so
//   every copy sees the same object: a change made through one, a re-allocation to a new
//   GL name included, is what all of them report. Moving hands the record over and leaves
//   the source empty. An object lets go of the record when it is destroyed or assigned,
//   and through ofTexture::clear and ofShader::unload; the last holder to let go deletes
//   the names. An empty object has no record and needs no context; destruction never
//   fails.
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
    ~ofGLName() { reset(); }
    ofGLName(const ofGLName&) = delete;
    ofGLName& operator=(const ofGLName&) = delete;
    ofGLName(ofGLName&& o) noexcept;
    ofGLName& operator=(ofGLName&& o) noexcept;

    GLuint get() const { return id_; }
    ofGLContextId context() const { return context_; }
    explicit operator bool() const { return id_ != 0; }
    // Deletes the name now (in its context) and leaves this empty.
    void reset() noexcept;

private:
    GLuint id_ = 0;
    ofGLContextId context_ = 0;
    Deleter deleter_ = nullptr;
};

template <class Record> class ofGLShared {
public:
    explicit operator bool() const { return bool(record_); }
    // Null for an empty object.
    Record* get() { return record_.get(); }
    const Record* get() const { return record_.get(); }
    // The record, made (without any GL call) when this object has none yet.
    Record& make() {
        if (!record_) record_ = std::make_shared<Record>();
        return *record_;
    }
    // How many objects hold this record (0 when empty).
    long useCount() const { return record_.use_count(); }
    // Lets go of the record; the last holder's release deletes its names.
    void reset() { record_.reset(); }

private:
    std::shared_ptr<Record> record_;
};
