// ofVbo: vertex arrays at the renderer's attribute locations (0 position, 1 color,
// 2 normal, 3 texCoord) in one vertex array object.
// Copies share the vertex array and its buffers through a reference count (an upload
// through one copy changes them for all) and moving hands them over, as for every GL
// object of the framework (ofGLName); the last copy deletes them in the context that
// made them.
#pragma once

#include "ofBufferObject.h"
#include "ofConstants.h"
#include "ofGLName.h"
#include "ofVectorMath.h"

class ofVbo {
public:
    ofVbo() = default;
    ~ofVbo();
    ofVbo(const ofVbo&) = default;
    ofVbo& operator=(const ofVbo&) = default;
    ofVbo(ofVbo&& o) noexcept;
    ofVbo& operator=(ofVbo&& o) noexcept;

    void setVertexData(const ofVec2f* verts, int total, int usage);
    void setVertexData(const ofVec3f* verts, int total, int usage);
    void setVertexData(const float* verts, int numCoords, int total, int usage, int stride = 0);
    void setColorData(const float* rgba, int total, int usage);
    void setTexCoordData(const ofVec2f* coords, int total, int usage);

    // Draws `total` vertices from `first` with the current renderer state (the bound
    // shader, or the framework's default colour shader).
    void draw(int drawMode, int first, int total) const;
    // The same for the vertices that `indices` (GL_UNSIGNED_INT) lists, as many as the
    // DrawElementsIndirectCommand at `commandOffset` in `commands` says
    // (glDrawElementsIndirect): a list and a count that the GPU wrote need no read-back.
    void drawElementsIndirect(int drawMode, const ofBufferObject& indices, const ofBufferObject& commands,
                              GLintptr commandOffset) const;

    int getNumVertices() const { return numVertices_; }
    bool getIsAllocated() const { return bool(vao_); }
    GLuint getVaoId() const { return vao_.get(); }
    GLuint getVertexBufferId() const { return buffers_[0].get(); }
    ofGLContextId getGLContext() const { return vao_.context(); }

private:
    bool beginDraw() const;   // the renderer's program and matrices, this array bound
    void endDraw() const;
    void ensureVao();
    void upload(int attribute, const float* data, int numCoords, int total, int usage, int stride);
    ofGLName vao_;
    ofGLName buffers_[4];   // by attribute location
    int numVertices_ = 0;
};
