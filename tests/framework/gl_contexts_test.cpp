// GL names and their contexts, with two windows of the test's own: each object deletes
// its names in the context that made them, and not at all once that context is gone, so
// that neither window loses a name to the other's objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GLTestEnvironment.h"
#include "ofMain.h"

namespace {

using tamblor::test::openHiddenWindow;

// One object of each kind that holds GL names, made in the current context.
struct GLObjects {
    GLObjects() { make(); }

    ofTexture texture;
    ofBufferObject buffer;
    ofFbo fbo;
    ofVbo vbo;
    ofShader shader;

    void make() {
        texture.allocate(4, 4, GL_RGBA8);
        buffer.allocate(64, GL_STATIC_DRAW);
        fbo.allocate(4, 4, GL_RGBA8);
        const ofVec2f points[3] = {{0, 0}, {1, 0}, {0, 1}};
        vbo.setVertexData(points, 3, GL_STATIC_DRAW);
        shader.setupShaderFromSource(GL_COMPUTE_SHADER,
                                     "#version 430 core\nlayout(local_size_x = 1) in;\nvoid main() {}\n");
        shader.linkProgram();
    }

    struct Name {
        const char* kind;
        GLuint id;
        ofGLContextId context;
        GLboolean (*exists)(GLuint);
    };
    std::vector<Name> names() const {
        return {
            {"texture", texture.getTextureData().textureID, texture.getGLContext(),
             [](GLuint n) { return glIsTexture(n); }},
            {"buffer", buffer.getId(), buffer.getGLContext(), [](GLuint n) { return glIsBuffer(n); }},
            {"frame buffer", fbo.getId(), fbo.getGLContext(), [](GLuint n) { return glIsFramebuffer(n); }},
            {"frame buffer texture", fbo.getTexture().getTextureData().textureID, fbo.getTexture().getGLContext(),
             [](GLuint n) { return glIsTexture(n); }},
            {"vertex array", vbo.getVaoId(), vbo.getGLContext(), [](GLuint n) { return glIsVertexArray(n); }},
            {"vertex buffer", vbo.getVertexBufferId(), vbo.getGLContext(), [](GLuint n) { return glIsBuffer(n); }},
            {"program", shader.getProgram(), shader.getGLContext(), [](GLuint n) { return glIsProgram(n); }},
        };
    }
};

// Whether each of the names exists in the current context.
void expectNames(const std::vector<GLObjects::Name>& names, bool exist) {
    for (const auto& n : names) {
        SCOPED_TRACE(n.kind);
        ASSERT_NE(n.id, 0u);
        EXPECT_EQ(n.exists(n.id) == GL_TRUE, exist) << "name " << n.id;
    }
}

class GLContexts : public ::testing::Test {
protected:
    void SetUp() override {
        first = openHiddenWindow(32, 32);
        if (!first) END_TEST_WITHOUT_GL();
    }
    void TearDown() override {
        second.reset();
        first.reset();
    }
    // The second window, current from then on.
    bool openSecond() {
        second = openHiddenWindow(32, 32);
        return second != nullptr;
    }
    std::unique_ptr<ofAppGLFWWindow> first, second;
};

// The case the global "a context is alive" flag got wrong: the first window's objects
// outlive it, the second window's context reuses the same numbers, and releasing the
// first ones must not delete the second's.
TEST_F(GLContexts, ObjectsThatOutliveTheirWindowLeaveTheNextWindowsNamesAlone) {
    auto old = std::make_unique<GLObjects>();
    const ofGLContextId firstContext = first->getGLContext();
    for (const auto& n : old->names()) EXPECT_EQ(n.context, firstContext) << n.kind;
    first->destroy();
    EXPECT_FALSE(ofIsGLContextAlive(firstContext));

    ASSERT_TRUE(openSecond());
    const GLObjects current;
    const std::vector<GLObjects::Name> names = current.names();
    old.reset();
    expectNames(names, true);
    EXPECT_EQ(ofGetGLErrors(), "");
}

// With both windows alive, an object released while the other window is current deletes
// its names in its own context, and the other stays current.
TEST_F(GLContexts, AnObjectReleasedUnderTheOtherWindowDeletesItsNamesInItsOwnContext) {
    auto own = std::make_unique<GLObjects>();
    const std::vector<GLObjects::Name> ownNames = own->names();
    ASSERT_TRUE(openSecond());
    const GLObjects other;
    const std::vector<GLObjects::Name> otherNames = other.names();

    own.reset();
    EXPECT_EQ(ofGetCurrentGLContext(), second->getGLContext());
    expectNames(otherNames, true);
    first->makeCurrent();
    expectNames(ownNames, false);
    EXPECT_EQ(ofGetGLErrors(), "");
    second->makeCurrent();
    EXPECT_EQ(ofGetGLErrors(), "");
}

// Destroying one window leaves the other current, and the renderer draws there with
// objects of that context.
TEST_F(GLContexts, DestroyingOneWindowLeavesTheOtherCurrentAndDrawing) {
    ofFbo target;
    target.allocate(8, 8, GL_RGBA8);
    target.begin();
    ofClear(0, 0, 0, 255);
    ofDrawRectangle(0, 0, 8, 8);   // the first context's renderer objects
    target.end();
    ASSERT_TRUE(openSecond());
    first->makeCurrent();
    second->destroy();
    EXPECT_EQ(ofGetCurrentGLContext(), first->getGLContext());

    ASSERT_TRUE(openSecond());
    ofFbo drawn;
    drawn.allocate(8, 8, GL_RGBA8);
    drawn.begin();
    ofClear(0, 0, 0, 255);
    ofSetColor(255, 0, 0);
    ofDrawRectangle(0, 0, 8, 8);
    drawn.end();
    ofSetColor(255);
    ofPixels pix;
    drawn.readToPixels(pix);
    ASSERT_TRUE(pix.isAllocated());
    EXPECT_EQ(pix.getData()[0], 255);
    EXPECT_EQ(pix.getData()[1], 0);
    EXPECT_EQ(ofGetGLErrors(), "");
}

}  // namespace
