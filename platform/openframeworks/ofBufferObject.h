// ofBufferObject: one GL buffer object (glGenBuffers), with allocate, map and bind.
// Copies share one record of the name and its size (ofGLName.h).
#pragma once

#include <cstdint>
#include <vector>

#include "ofConstants.h"
#include "ofGLName.h"

class ofBufferObject {
public:
    ofBufferObject() = default;
    ~ofBufferObject();
    ofBufferObject(const ofBufferObject&) = default;
    ofBufferObject& operator=(const ofBufferObject&) = default;
    ofBufferObject(ofBufferObject&&) noexcept = default;
    ofBufferObject& operator=(ofBufferObject&&) noexcept = default;

    void allocate();                                          // a name, no storage
    void allocate(GLsizeiptr bytes, GLenum usage);            // storage without data
    void allocate(GLsizeiptr bytes, const void* data, GLenum usage);
    void setData(GLsizeiptr bytes, const void* data, GLenum usage);
    void updateData(GLintptr offset, GLsizeiptr bytes, const void* data);

    // glMapBuffer with GL_READ_ONLY, ...; null (logged) when the map fails.
    void* map(GLenum access);
    template <class T> T* map(GLenum access) { return static_cast<T*>(map(access)); }
    void unmap();

    // Copies the whole buffer into `bytes` through a read-only map: empty for a buffer
    // without storage. False, with `bytes` empty, when the map fails (map logs it).
    bool readToBytes(std::vector<uint8_t>& bytes);

    void bind(GLenum target) const;
    void unbind(GLenum target) const;
    void bindBase(GLenum target, GLuint index) const;

    bool isAllocated() const { return getId() != 0; }
    GLuint getId() const { return record_ ? record_.get()->name.get() : 0; }
    ofGLContextId getGLContext() const { return record_ ? record_.get()->name.context() : 0; }
    GLsizeiptr size() const { return record_ ? record_.get()->size : 0; }

private:
    struct Record {
        ofGLName name;
        GLsizeiptr size = 0;   // of the storage last given to the name
    };
    ofGLShared<Record> record_;
};
