#include "ofBufferObject.h"

#include "ofGLUtils.h"
#include "ofLog.h"

// Storage calls go through GL_COPY_WRITE_BUFFER, which nothing else binds, so they never
// disturb the buffer a caller bound to a real target.

ofBufferObject::~ofBufferObject() = default;

void ofBufferObject::allocate() {
    if (id_ || !ofIsGLContextAlive()) return;
    GLuint id = 0;
    glGenBuffers(1, &id);
    id_ = std::shared_ptr<GLuint>(new GLuint(id), [](GLuint* p) {
        if (*p && ofIsGLContextAlive()) glDeleteBuffers(1, p);
        delete p;
    });
}

void ofBufferObject::allocate(GLsizeiptr bytes, GLenum usage) { allocate(bytes, nullptr, usage); }

void ofBufferObject::allocate(GLsizeiptr bytes, const void* data, GLenum usage) {
    allocate();
    setData(bytes, data, usage);
}

void ofBufferObject::setData(GLsizeiptr bytes, const void* data, GLenum usage) {
    if (!isAllocated()) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, *id_);
    glBufferData(GL_COPY_WRITE_BUFFER, bytes, data, usage);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    size_ = bytes;
}

void ofBufferObject::updateData(GLintptr offset, GLsizeiptr bytes, const void* data) {
    if (!isAllocated()) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, *id_);
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, bytes, data);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void* ofBufferObject::map(GLenum access) {
    if (!isAllocated() || size_ == 0) return nullptr;
    glBindBuffer(GL_COPY_WRITE_BUFFER, *id_);
    void* p = glMapBuffer(GL_COPY_WRITE_BUFFER, access);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (!p) ofLogError("ofBufferObject") << "map failed for buffer " << *id_;
    return p;
}

void ofBufferObject::unmap() {
    if (!isAllocated()) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, *id_);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void ofBufferObject::bind(GLenum target) const {
    if (isAllocated()) glBindBuffer(target, *id_);
}
void ofBufferObject::unbind(GLenum target) const { glBindBuffer(target, 0); }
void ofBufferObject::bindBase(GLenum target, GLuint index) const {
    if (isAllocated()) glBindBufferBase(target, index, *id_);
}
