/*
 * Wraps one GL buffer object: allocate makes the name, setData and updateData give it storage and
 * contents, map, unmap and readToBytes read it back, and bind and bindBase attach it to targets.
 * Each storage call binds the name to GL_COPY_WRITE_BUFFER, does its work, then binds 0 there
 * again. The name and its last storage size live in one shared record, so copies report the same
 * id and size.
 */
#include "ofBufferObject.h"

#include <algorithm>

#include "ofGLUtils.h"
#include "ofLog.h"

// Storage calls go through GL_COPY_WRITE_BUFFER, which nothing else binds, so they never
// disturb the buffer a caller bound to a real target.

ofBufferObject::~ofBufferObject() = default;

void ofBufferObject::allocate() {
    // Does nothing when a name already exists, so the name is kept, or when no GL context is
    // alive; getId() then stays 0 and every later call returns early.
    if (isAllocated() || !ofIsGLContextAlive()) return;
    GLuint id = 0;
    glGenBuffers(1, &id);
    Record& r = record_.make();
    // The name carries a deleter that calls glDeleteBuffers on this id.
    r.name = ofGLName(id, [](GLuint name) { glDeleteBuffers(1, &name); });
    r.size = 0;
}

void ofBufferObject::allocate(GLsizeiptr bytes, GLenum usage) { allocate(bytes, nullptr, usage); }

// With no live context both steps do nothing, and size() stays 0.
void ofBufferObject::allocate(GLsizeiptr bytes, const void* data, GLenum usage) {
    allocate();
    setData(bytes, data, usage);
}

void ofBufferObject::setData(GLsizeiptr bytes, const void* data, GLenum usage) {
    if (!isAllocated()) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, getId());
    glBufferData(GL_COPY_WRITE_BUFFER, bytes, data, usage);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // size() reports this byte count from now on; updateData writes inside it and never changes
    // it.
    record_.get()->size = bytes;
}

void ofBufferObject::updateData(GLintptr offset, GLsizeiptr bytes, const void* data) {
    if (!isAllocated()) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, getId());
    // offset plus bytes must lie within the storage from setData; nothing here checks it.
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, bytes, data);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void* ofBufferObject::map(GLenum access) {
    // A buffer without storage returns null without trying GL, so callers must not take null alone
    // as a failed map.
    if (!isAllocated() || size() == 0) return nullptr;
    glBindBuffer(GL_COPY_WRITE_BUFFER, getId());
    void* p = glMapBuffer(GL_COPY_WRITE_BUFFER, access);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (!p) ofLogError("ofBufferObject") << "map failed for buffer " << getId();
    return p;
}

bool ofBufferObject::readToBytes(std::vector<uint8_t>& bytes) {
    // Sized first: a 64-byte buffer gives 64 zero bytes, then the mapped contents are copied over
    // them.
    bytes.assign(size_t(size()), 0);
    if (bytes.empty()) return true;
    const uint8_t* mapped = map<const uint8_t>(GL_READ_ONLY);
    if (!mapped) {
        bytes.clear();
        return false;
    }
    std::copy(mapped, mapped + bytes.size(), bytes.begin());
    unmap();
    return true;
}

void ofBufferObject::unmap() {
    if (!isAllocated()) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, getId());
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// Does nothing for an unallocated buffer, whereas unbind binds 0 to the target regardless.
void ofBufferObject::bind(GLenum target) const {
    if (isAllocated()) glBindBuffer(target, getId());
}
void ofBufferObject::unbind(GLenum target) const { glBindBuffer(target, 0); }
void ofBufferObject::bindBase(GLenum target, GLuint index) const {
    if (isAllocated()) glBindBufferBase(target, index, getId());
}
