// ofBufferObject: one GL buffer object (glGenBuffers), with allocate, map and bind.
// Copies share the GL name through a reference count and moving hands it over, as for
// every GL object of the framework (ofGLName); the last copy deletes it in the context
// that made it. Each copy keeps its own record of the size.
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
    ofBufferObject(ofBufferObject&& o) noexcept;
    ofBufferObject& operator=(ofBufferObject&& o) noexcept;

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

    bool isAllocated() const { return bool(name_); }
    GLuint getId() const { return name_.get(); }
    ofGLContextId getGLContext() const { return name_.context(); }
    GLsizeiptr size() const { return size_; }

private:
    ofGLName name_;
    GLsizeiptr size_ = 0;
};
