// Textures, frame buffers, buffers and shaders on the hidden window's context: the
// conventions the system's passes rely on (rows top first, swizzles, resolves).
#include <gtest/gtest.h>

#include "GLTestEnvironment.h"
#include "LogCapture.h"
#include "ofMain.h"

namespace {

using tamblor::test::LogCapture;

// Draws `tex` 1:1 into a fresh RGBA8 frame buffer of its size and reads the result.
ofPixels drawnThrough(const ofTexture& tex, int w, int h) {
    ofFbo fbo;
    ofFbo::Settings s;
    s.width = w;
    s.height = h;
    s.internalformat = GL_RGBA8;
    s.minFilter = s.maxFilter = GL_NEAREST;
    fbo.allocate(s);
    fbo.begin();
    ofClear(0, 0, 0, 0);
    ofDisableBlendMode();
    ofSetColor(255);
    tex.draw(0, 0, float(w), float(h));
    fbo.end();
    ofPixels out;
    fbo.getTexture().readToPixels(out);
    return out;
}

TEST(Texture, DrawnIntoAFrameBufferKeepsItsRows) {
    REQUIRE_GL_CONTEXT();
    const int w = 4, h = 3;
    ofPixels pix;
    pix.allocate(w, h, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &pix[(y * w + x) * 4];
            p[0] = (unsigned char)(10 + x);
            p[1] = (unsigned char)(100 + y);
            p[2] = 7;
            p[3] = 255;
        }
    ofTexture tex;
    tex.allocate(pix);
    tex.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    ofPixels out = drawnThrough(tex, w, h);
    for (int i = 0; i < w * h * 4; ++i) ASSERT_EQ(out[i], pix[i]) << "byte " << i;
    // And a copy of a copy: frame buffer to frame buffer keeps them too.
    ofFbo first;
    first.allocate(w, h, GL_RGBA8);
    first.getTexture().setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    first.begin();
    ofDisableBlendMode();
    tex.draw(0, 0, float(w), float(h));
    first.end();
    ofPixels twice = drawnThrough(first.getTexture(), w, h);
    for (int i = 0; i < w * h * 4; ++i) ASSERT_EQ(twice[i], pix[i]) << "byte " << i;
    EXPECT_NO_GL_ERROR();
}

TEST(Texture, SwizzleFollowsHowItWasAllocated) {
    REQUIRE_GL_CONTEXT();
    ofPixels grey;
    grey.allocate(1, 1, 1);
    grey[0] = 200;
    ofPixels la;
    la.allocate(1, 1, 2);
    la[0] = 50;
    la[1] = 128;
    ofTexture fromGrey, fromLa, byFormat;
    fromGrey.allocate(grey);
    fromLa.allocate(la);
    byFormat.allocate(1, 1, GL_R8);
    byFormat.loadData(grey);
    struct Case {
        const char* what;
        const ofTexture& tex;
        unsigned char rgba[4];
    } cases[] = {
        {"one channel from pixels: grey", fromGrey, {200, 200, 200, 255}},
        {"two channels from pixels: luminance and alpha", fromLa, {50, 50, 50, 128}},
        {"by internal format: no swizzle", byFormat, {200, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        ofPixels out = drawnThrough(c.tex, 1, 1);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.rgba[k]) << c.what << ", channel " << k;
    }
    EXPECT_NO_GL_ERROR();
}

TEST(Texture, CopiesShareOneName) {
    REQUIRE_GL_CONTEXT();
    ofTexture a;
    a.allocate(8, 8, GL_RGBA16F);
    GLuint id = a.getTextureData().textureID;
    {
        ofTexture b = a;
        EXPECT_EQ(b.getTextureData().textureID, id);
        EXPECT_EQ(a.getSharedCount(), 2);
    }
    EXPECT_EQ(a.getSharedCount(), 1);
    EXPECT_TRUE(glIsTexture(id));
    a.clear();
    EXPECT_FALSE(glIsTexture(id)) << "the last owner deletes the name";
    EXPECT_NO_GL_ERROR();
}

TEST(Camera, SceneRenderedIntoAFrameBufferStandsUpright) {
    REQUIRE_GL_CONTEXT();
    const int w = 32, h = 32;
    ofFbo fbo;
    ofFbo::Settings s;
    s.width = w;
    s.height = h;
    s.internalformat = GL_RGBA8;
    s.useDepth = true;
    fbo.allocate(s);
    ofCamera cam;
    cam.setupPerspective(false, 60, 0.1f, 100);
    cam.setPosition(0, 0, 5);
    cam.lookAt(ofVec3f(0, 0, 0), ofVec3f(0, 1, 0));
    fbo.begin(false);
    ofClear(0, 0, 0, 255);
    cam.begin();
    ofFill();
    ofSetColor(255, 0, 0);
    ofDrawBox(ofVec3f(0, 1.5f, 0), 1.0f);    // above the centre
    ofSetColor(0, 255, 0);
    ofDrawBox(ofVec3f(1.5f, 0, 0), 1.0f);    // right of the centre
    cam.end();
    fbo.end();
    ofPixels out;
    fbo.getTexture().readToPixels(out);
    auto at = [&](int x, int y, int c) { return out[(y * w + x) * 4 + c]; };
    EXPECT_GT(at(w / 2, h / 4, 0), 200) << "red is in the upper half (row 0 is the top)";
    EXPECT_LT(at(w / 2, 3 * h / 4, 0), 50) << "nothing red in the lower half";
    EXPECT_GT(at(3 * w / 4, h / 2, 1), 200) << "green is on the right";
    EXPECT_LT(at(w / 4, h / 2, 1), 50);
    EXPECT_NO_GL_ERROR();
}

TEST(Fbo, MultisampledOneResolvesAtEnd) {
    REQUIRE_GL_CONTEXT();
    ofFbo fbo;
    ofFbo::Settings s;
    s.width = 16;
    s.height = 8;
    s.colorFormats = {GL_RGB8};
    s.useDepth = true;
    s.numSamples = ofGetGLLimits().maxSamples;
    ASSERT_GT(s.numSamples, 1) << "the driver offers multisampling";
    fbo.allocate(s);
    EXPECT_EQ(fbo.getNumSamples(), s.numSamples);
    fbo.begin();
    ofClear(0, 0, 0, 255);
    ofFill();
    ofSetColor(255, 255, 255);
    ofDrawRectangle(0, 0, 8, 8);   // the left half, in screen pixels
    fbo.end();
    ofPixels out;
    fbo.getTexture().readToPixels(out);
    EXPECT_EQ(out.getNumChannels(), 3u);
    EXPECT_EQ(out[(4 * 16 + 2) * 3], 255) << "inside the rectangle";
    EXPECT_EQ(out[(4 * 16 + 13) * 3], 0) << "outside it";
    EXPECT_NO_GL_ERROR();
}

TEST(BufferObject, TextureReadBackThroughAPackBufferAndALaterMap) {
    REQUIRE_GL_CONTEXT();
    ofShortPixels pix;
    pix.allocate(5, 3, 1);
    for (size_t i = 0; i < pix.size(); ++i) pix[i] = (unsigned short)(i * 1000 + 1);
    ofTexture tex;
    tex.allocate(5, 3, GL_R16);
    tex.loadData(pix);
    ofBufferObject buffer;
    buffer.allocate(GLsizeiptr(pix.getTotalBytes()), GL_DYNAMIC_COPY);
    EXPECT_EQ(buffer.size(), GLsizeiptr(30));
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    buffer.bind(GL_PIXEL_PACK_BUFFER);
    glBindTexture(GL_TEXTURE_2D, tex.getTextureData().textureID);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    buffer.unbind(GL_PIXEL_PACK_BUFFER);
    const unsigned short* mapped = buffer.map<const unsigned short>(GL_READ_ONLY);
    ASSERT_NE(mapped, nullptr);
    for (size_t i = 0; i < pix.size(); ++i) EXPECT_EQ(mapped[i], pix[i]) << i;
    buffer.unmap();
    EXPECT_NO_GL_ERROR();
}

TEST(Shader, AStageThatDoesNotCompileIsLoggedAndNothingStops) {
    REQUIRE_GL_CONTEXT();
    LogCapture log;
    ofShader shader;
    EXPECT_FALSE(shader.setupShaderFromSource(GL_COMPUTE_SHADER, "#version 430 core\nthis is not glsl"));
    EXPECT_FALSE(shader.linkProgram());
    EXPECT_FALSE(shader.isLoaded());
    bool logged = false;
    for (auto& e : log.entries())
        if (e.level == OF_LOG_ERROR && e.module == "ofShader" && e.message.find("failed to compile") != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);
    // A program that did not link ignores everything.
    shader.begin();
    shader.setUniform1i("anything", 1);
    shader.dispatchCompute(1, 1, 1);
    shader.end();
    EXPECT_NO_GL_ERROR();
}

TEST(Shader, LoadingIntoAUsedShaderStartsAfresh) {
    REQUIRE_GL_CONTEXT();
    const char* comp = "#version 430 core\nlayout(local_size_x = 1) in;\nuniform int a;\nvoid main() {}\n";
    ofShader shader;
    ASSERT_TRUE(shader.setupShaderFromSource(GL_COMPUTE_SHADER, comp));
    ASSERT_TRUE(shader.linkProgram());
    GLuint first = shader.getProgram();
    ASSERT_TRUE(shader.setupShaderFromSource(GL_COMPUTE_SHADER, comp));
    EXPECT_FALSE(shader.isLoaded()) << "the linked program is released by the next stage";
    EXPECT_FALSE(glIsProgram(first));
    ASSERT_TRUE(shader.linkProgram());
    EXPECT_EQ(shader.getUniformLocation("missing"), -1);
    shader.setUniform1f("missing", 1.0f);   // ignored, no error
    EXPECT_NO_GL_ERROR();
}

}  // namespace
