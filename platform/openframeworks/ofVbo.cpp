/*
 * Uploads float arrays into buffers of one vertex array object, one buffer per attribute location,
 * and draws them through the renderer's prepare and finish steps. upload creates the array and
 * each buffer on first use and keeps them in the shared record; beginDraw and endDraw bracket
 * every draw call.
 */
#include "ofVbo.h"

#include "ofGLUtils.h"
#include "ofGraphics.h"

ofVbo::~ofVbo() = default;

void ofVbo::upload(int attribute, const float* data, int numCoords, int total, int usage, int stride) {
    if (!ofIsGLContextAlive()) return;
    Record& r = record_.make();
    if (!r.vao) {
        GLuint id = 0;
        glGenVertexArrays(1, &id);
        r.vao = ofGLName(id, [](GLuint name) { glDeleteVertexArrays(1, &name); });
    }
    ofGLName& buffer = r.buffers[attribute];
    if (!buffer) {
        GLuint id = 0;
        glGenBuffers(1, &id);
        buffer = ofGLName(id, [](GLuint name) { glDeleteBuffers(1, &name); });
    }
    // A stride in bytes sets how many floats each vertex takes: an array of 100 ofVec3f has stride
    // 12, so 3 floats per vertex and 100 * 3 * 4 = 1200 bytes are uploaded; stride 0 means tightly
    // packed numCoords floats.
    int floatsPerVertex = stride > 0 ? stride / int(sizeof(float)) : numCoords;
    glBindVertexArray(r.vao.get());
    glBindBuffer(GL_ARRAY_BUFFER, buffer.get());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total) * floatsPerVertex * sizeof(float), data, GLenum(usage));
    glEnableVertexAttribArray(GLuint(attribute));
    // The null pointer is an offset of zero into the buffer bound above; the array object records
    // that buffer for this location, so unbinding it next leaves the attribute intact.
    glVertexAttribPointer(GLuint(attribute), numCoords, GL_FLOAT, GL_FALSE, stride, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
}

void ofVbo::setVertexData(const ofVec2f* verts, int total, int usage) {
    upload(0, verts ? verts->getPtr() : nullptr, 2, total, usage, sizeof(ofVec2f));
    // Only the position setters record the vertex count; colours and texture coordinates leave it
    // as it was.
    record_.make().numVertices = total;
}
void ofVbo::setVertexData(const ofVec3f* verts, int total, int usage) {
    upload(0, verts ? verts->getPtr() : nullptr, 3, total, usage, sizeof(ofVec3f));
    record_.make().numVertices = total;
}
void ofVbo::setVertexData(const float* verts, int numCoords, int total, int usage, int stride) {
    upload(0, verts, numCoords, total, usage, stride);
    record_.make().numVertices = total;
}
void ofVbo::setColorData(const float* rgba, int total, int usage) { upload(1, rgba, 4, total, usage, 0); }
void ofVbo::setTexCoordData(const ofVec2f* coords, int total, int usage) {
    upload(3, coords ? coords->getPtr() : nullptr, 2, total, usage, sizeof(ofVec2f));
}

bool ofVbo::beginDraw() const {
    if (!getIsAllocated() || !ofIsGLContextAlive()) return false;
    const Record& r = *record_.get();
    const bool colors = bool(r.buffers[1]);
    ofRendererDetail::prepareDraw(false, colors);
    glBindVertexArray(r.vao.get());
    // Without a colour buffer, location 1 has no enabled array on this object, so the current draw
    // colour is given as one constant attribute value, scaled from 0..255 to 0..1.
    if (!colors) {
        ofColor c = ofGetColor();
        glVertexAttrib4f(1, c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f);
    }
    return true;
}

void ofVbo::endDraw() const {
    glBindVertexArray(0);
    ofRendererDetail::finishDraw();
}

void ofVbo::draw(int drawMode, int first, int total) const {
    if (total <= 0 || !beginDraw()) return;
    glDrawArrays(GLenum(drawMode), first, total);
    endDraw();
}

void ofVbo::drawElementsIndirect(int drawMode, const ofBufferObject& indices, const ofBufferObject& commands,
                                 GLintptr commandOffset) const {
    if (!indices.isAllocated() || !commands.isAllocated() || !beginDraw()) return;
    // The element binding belongs to this array; it is dropped again so that no other
    // draw of the array finds it.
    indices.bind(GL_ELEMENT_ARRAY_BUFFER);
    commands.bind(GL_DRAW_INDIRECT_BUFFER);
    glDrawElementsIndirect(GLenum(drawMode), GL_UNSIGNED_INT, reinterpret_cast<const void*>(commandOffset));
    commands.unbind(GL_DRAW_INDIRECT_BUFFER);
    indices.unbind(GL_ELEMENT_ARRAY_BUFFER);
    endDraw();
}
