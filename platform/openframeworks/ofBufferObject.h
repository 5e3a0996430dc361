// ofBufferObject: one GL buffer object (glCreateBuffers), with allocate, map and bind.
// Copying shares the GL name like ofTexture; the last copy deletes it.
#pragma once

#include "ofConstants.h"

class ofBufferObject {
public:
    ofBufferObject() = default;
    ~ofBufferObject();
    ofBufferObject(const ofBufferObject&) = default;
    ofBufferObject& operator=(const ofBufferObject&) = default;

    void allocate();                                          // a name, no storage
    void allocate(GLsizeiptr bytes, GLenum usage);            // storage without data
    void allocate(GLsizeiptr bytes, const void* data, GLenum usage);
    void setData(GLsizeiptr bytes, const void* data, GLenum usage);
    void updateData(GLintptr offset, GLsizeiptr bytes, const void* data);

    void* map(GLenum access);                                 // GL_READ_ONLY, ...
    template <class T> T* map(GLenum access) { return static_cast<T*>(map(access)); }
    void unmap();

    void bind(GLenum target) const;
    void unbind(GLenum target) const;
    void bindBase(GLenum target, GLuint index) const;

    bool isAllocated() const { return id_ && *id_ != 0; }
    GLuint getId() const { return id_ ? *id_ : 0; }
    GLsizeiptr size() const { return size_; }

private:
    std::shared_ptr<GLuint> id_;
    GLsizeiptr size_ = 0;
};
