// ofVbo: vertex arrays at the renderer's attribute locations (0 position, 1 color,
// 2 normal, 3 texCoord) in one vertex array object.
// Copies share one record of the array, its buffers and vertex count (ofGLName.h).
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
    ofVbo(ofVbo&&) noexcept = default;
    ofVbo& operator=(ofVbo&&) noexcept = default;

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

    int getNumVertices() const { return record_ ? record_.get()->numVertices : 0; }
    bool getIsAllocated() const { return getVaoId() != 0; }
    GLuint getVaoId() const { return record_ ? record_.get()->vao.get() : 0; }
    GLuint getVertexBufferId() const { return record_ ? record_.get()->buffers[0].get() : 0; }
    ofGLContextId getGLContext() const { return record_ ? record_.get()->vao.context() : 0; }

private:
    bool beginDraw() const;   // the renderer's program and matrices, this array bound
    void endDraw() const;
    void upload(int attribute, const float* data, int numCoords, int total, int usage, int stride);
    struct Record {
        ofGLName vao;
        ofGLName buffers[4];   // by attribute location
        int numVertices = 0;
    };
    ofGLShared<Record> record_;
};
