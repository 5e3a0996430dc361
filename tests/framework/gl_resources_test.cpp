// Textures, frame buffers, buffers and shaders on the hidden window's context: the
// conventions the system's passes rely on (rows top first, swizzles, resolves).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "GLErrors.h"
#include "GLTestEnvironment.h"
#include "LogCapture.h"
#include "ofMain.h"

namespace {

using tamblor::test::LogCapture;
using tamblor::test::takeGLErrors;

// Draws `tex` 1:1 into a fresh RGBA8 frame buffer of its size and reads the result.
ofPixels drawnThrough(const ofTexture& tex, int w, int h) {
    // Nearest filtering here only affects later sampling of this frame buffer's texture. The
    // read-back below takes its texels directly.
    ofFbo fbo;
    ofFbo::Settings s;
    s.width = w;
    s.height = h;
    s.internalformat = GL_RGBA8;
    s.minFilter = s.maxFilter = GL_NEAREST;
    fbo.allocate(s);
    fbo.begin();
    // Clearing to transparent black first means any pixel the draw misses reads back as all zeros.
    ofClear(0, 0, 0, 0);
    // With blending off, the draw replaces the cleared pixels, so alpha below 255 comes through as
    // it is instead of being mixed with the zero background.
    ofDisableBlendMode();
    // A white current colour multiplies each texel by one, leaving its values unchanged.
    ofSetColor(255);
    tex.draw(0, 0, float(w), float(h));
    fbo.end();
    ofPixels out;
    fbo.getTexture().readToPixels(out);
    return out;
}

// Checks that uploading pixels, drawing them into a frame buffer and reading them back gives the
// same row order, with row 0 of the pixels at row 0 of the result.
TEST(Texture, DrawnIntoAFrameBufferKeepsItsRows) {
    REQUIRE_GL_CONTEXT();
    const int w = 4, h = 3;
    ofPixels pix;
    pix.allocate(w, h, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each texel encodes its place: red is 10 plus the column, green is 100 plus the row.
            // For example, texel (2, 1) is 12, 101, 7, 255 at byte (1 * 4 + 2) * 4 = 24.
            unsigned char* p = &pix[(y * w + x) * 4];
            p[0] = (unsigned char)(10 + x);
            p[1] = (unsigned char)(100 + y);
            p[2] = 7;
            p[3] = 255;
        }
    ofTexture tex;
    tex.allocate(pix);
    // Nearest filtering means a 1:1 draw cannot blend neighbours, whatever the interpolated
    // coordinates, so the comparison can be exact.
    tex.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    ofPixels out = drawnThrough(tex, w, h);
    // Compares all 4 * 3 * 4 = 48 bytes. A vertical flip would fail already at byte 1, where row
    // 2's green 102 would stand in place of 100.
    for (int i = 0; i < w * h * 4; ++i) ASSERT_EQ(out[i], pix[i]) << "byte " << i;
    // And a copy of a copy: frame buffer to frame buffer keeps them too.
    ofFbo first;
    // No clear here: the draw covers every pixel and blending is off, so the earlier contents do
    // not matter.
    first.allocate(w, h, GL_RGBA8);
    // This texture is sampled by drawnThrough next, so nearest filtering keeps the second copy
    // exact as well.
    first.getTexture().setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    first.begin();
    ofDisableBlendMode();
    tex.draw(0, 0, float(w), float(h));
    first.end();
    ofPixels twice = drawnThrough(first.getTexture(), w, h);
    for (int i = 0; i < w * h * 4; ++i) ASSERT_EQ(twice[i], pix[i]) << "byte " << i;
    EXPECT_NO_GL_ERROR();
}

// Every texel of a 1:1 copy into a frame buffer of the same format, bit for bit, with
// the textures' default linear filtering. The size is one at which llvmpipe's
// interpolated coordinates miss the texel centres enough for linear filtering to let
// neighbours in (for 16-bit and float texels; 8-bit weights round the leak away).
TEST(Texture, OneToOneDrawGivesTheTexelsExactly) {
    REQUIRE_GL_CONTEXT();
    const int w = 96, h = 80;
    // A fixed seed makes the texels, and so any failure, the same on every run.
    std::mt19937 random(13);
    auto bytes = [&](size_t n) {
        std::vector<unsigned char> b(n);
        // The cast keeps the low eight bits of each 32-bit draw of the engine.
        for (auto& v : b) v = (unsigned char)random();
        return b;
    };
    auto floats = [&](size_t n) {
        std::vector<float> f(n);
        // A new distribution on each call is enough here, since it only maps the engine's output
        // into -100 to 100.
        for (auto& v : f) v = std::uniform_real_distribution<float>(-100, 100)(random);
        return f;
    };
    auto halves = [&](size_t n) {   // finite half floats of either sign
        std::vector<uint16_t> f(n);
        for (auto& v : f) v = uint16_t(random() & 0xbbff);
        return f;
    };
    struct Case {
        const char* what;
        GLint format;   // of the texture and the frame buffer
        GLenum type;    // of the texels as uploaded and read back
        std::vector<unsigned char> texels;
    };
    // Reinterprets any vector's storage as bytes so that every case can hold its texels in one
    // type. For n floats this gives 4n bytes.
    auto raw = [](const auto& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(v.data());
        return std::vector<unsigned char>(p, p + v.size() * sizeof(v[0]));
    };
    // Components per image: 96 * 80 * 4 = 30720. The 16-bit case needs twice as many bytes, hence
    // bytes(n * 2) there.
    const size_t n = size_t(w) * h * 4;
    const Case cases[] = {
        {"8-bit", GL_RGBA8, GL_UNSIGNED_BYTE, bytes(n)},
        {"16-bit", GL_RGBA16, GL_UNSIGNED_SHORT, bytes(n * 2)},
        {"half float", GL_RGBA16F, GL_HALF_FLOAT, raw(halves(n))},
        {"float", GL_RGBA32F, GL_FLOAT, raw(floats(n))},
    };
    for (const Case& c : cases) {
        ofTexture tex;
        // The texture is allocated at the case's internal format, then filled from RGBA client
        // data of the case's type. The read-back uses that same type, so the bits can be compared
        // directly.
        tex.allocate(w, h, c.format);
        tex.loadData(c.texels.data(), w, h, GL_RGBA, int(c.type));
        ofFbo fbo;
        fbo.allocate(w, h, c.format);
        fbo.begin();
        ofDisableBlendMode();
        ofSetColor(255);
        // Drawn at its own size with the filter left alone, so linear filtering stays on. Exact
        // results then depend on sampling at the texel centres.
        tex.draw(0, 0);
        fbo.end();
        std::vector<unsigned char> out(c.texels.size());
        // Rows are packed without padding so that out has the same byte layout as texels.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, fbo.getTexture().getTextureData().textureID);
        // Reads level 0 of the frame buffer's texture straight into the byte vector, in the case's
        // type.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, c.type, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Bytes per texel: 4 for 8-bit, 8 for 16-bit and half float, 16 for float.
        const size_t texel = c.texels.size() / (size_t(w) * h);
        size_t differ = 0;
        // Counts whole texels that differ, so the message tells how many of the 7680 are off
        // rather than stopping at the first byte.
        for (size_t i = 0; i < out.size(); i += texel) differ += std::memcmp(&out[i], &c.texels[i], texel) != 0;
        EXPECT_EQ(differ, 0u) << c.what << ": texels of " << w * h << " that differ";
    }

    // A 16-bit grey image as the sensor's infrared arrives (red repeated, alpha 1).
    ofShortPixels grey;
    grey.allocate(w, h, 1);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = (unsigned short)random();
    ofTexture tex;
    // Allocated from one-channel 16-bit pixels. The check below expects red repeated into green
    // and blue, and alpha at its maximum.
    tex.allocate(grey);
    ofFbo fbo;
    // Four 16-bit channels, so both the repeated grey and the alpha of 65535 can be read back and
    // compared.
    fbo.allocate(w, h, GL_RGBA16);
    fbo.begin();
    ofDisableBlendMode();
    tex.draw(0, 0);
    fbo.end();
    ofShortPixels out;
    fbo.getTexture().readToPixels(out);
    size_t differ = 0;
    // Texel i of the RGBA16 read-back starts at component 4i. Any channel that is off counts the
    // texel once.
    for (size_t i = 0; i < grey.size(); ++i)
        differ += out[4 * i] != grey[i] || out[4 * i + 1] != grey[i] || out[4 * i + 2] != grey[i] || out[4 * i + 3] != 65535;
    EXPECT_EQ(differ, 0u) << "16-bit grey";
    EXPECT_NO_GL_ERROR();
}

// A texture copied into one of its own size and format holds the same texels; any other
// is refused and left as it was.
TEST(Texture, CopyToTakesOnlyTheSameSizeAndFormat) {
    REQUIRE_GL_CONTEXT();
    const int w = 5, h = 3;
    std::vector<uint16_t> halves(size_t(w) * h * 4);
    for (size_t i = 0; i < halves.size(); ++i) halves[i] = uint16_t((i * 2654435761u) & 0xbbff);
    ofTexture src;
    src.allocate(w, h, GL_RGBA16F);
    src.loadData(halves.data(), w, h, GL_RGBA, GL_HALF_FLOAT);
    // Reads any texture back as RGBA half floats: width * height * 4 components of 2 bytes each.
    // The buffer size passed bounds the read.
    auto texels = [](const ofTexture& t) {
        std::vector<uint16_t> out(size_t(t.getWidth() * t.getHeight() * 4));
        glGetTextureImage(t.getTextureData().textureID, 0, GL_RGBA, GL_HALF_FLOAT, GLsizei(out.size() * 2), out.data());
        return out;
    };
    struct Case {
        const char* what;
        int w, h;
        GLint format;
        bool copies;
    } cases[] = {{"same size and format", w, h, GL_RGBA16F, true},
                 {"other format", w, h, GL_RGBA32F, false},
                 {"other size", w + 1, h, GL_RGBA16F, false}};
    for (const Case& c : cases) {
        ofTexture dst;
        dst.allocate(c.w, c.h, c.format);
        // A snapshot taken before the copy. On refusal, the destination must read back exactly as
        // it did here.
        const std::vector<uint16_t> before = texels(dst);
        EXPECT_EQ(src.copyTo(dst), c.copies) << c.what;
        // A successful copy must read back as the uploaded halves; a refused one must read back as
        // the snapshot.
        EXPECT_EQ(texels(dst), c.copies ? halves : before) << c.what;
    }
    EXPECT_NO_GL_ERROR();
}

// Draws that are scaled or off the pixel grid are filtered as before: a two-texel ramp
// from 0 to 240 stretched over four pixels, and drawn a quarter of a pixel to the right.
TEST(Texture, ScaledAndShiftedDrawsAreFiltered) {
    REQUIRE_GL_CONTEXT();
    ofPixels ramp;
    ramp.allocate(2, 1, 4);
    for (int c = 0; c < 4; ++c) {
        // Texel 0 is 0 and texel 1 is 240, in all four channels.
        ramp[c] = 0;
        ramp[4 + c] = 240;
    }
    ofTexture tex;
    tex.allocate(ramp);
    struct Case {
        const char* what;
        float x, w;
        unsigned char red[4];
    } cases[] = {
        {"stretched to twice its width", 0, 4, {0, 60, 180, 240}},
        {"a quarter of a pixel to the right", 0.25f, 2, {0, 180, 0, 0}},
    };
    // Stretched 2 texels over 4 pixels, pixel centres 1.5 and 2.5 sample at texel coordinates 0.75
    // and 1.25. Between the texel centres at 0.5 and 1.5 these give 240 * 0.25 = 60 and 240 * 0.75
    // = 180. Pixels 0 and 3 lie outside the centres and give 0 and 240.
    for (const Case& c : cases) {
        ofFbo fbo;
        fbo.allocate(4, 1, GL_RGBA8);
        fbo.begin();
        // Cleared so that the pixels the shifted draw leaves uncovered read 0.
        ofClear(0, 0, 0, 0);
        ofDisableBlendMode();
        // Shifted by 0.25, the draw spans 0.25 to 2.25. Pixel 1's centre samples at texel 1.25,
        // giving 180. Pixel 0 samples at 0.25, before the first centre, giving 0. Pixels 2 and 3
        // lie outside the draw.
        tex.draw(c.x, 0, c.w, 1);
        fbo.end();
        ofPixels out;
        fbo.getTexture().readToPixels(out);
        // Only red is checked, and within 1, since interpolated weights may round either way.
        for (int x = 0; x < 4; ++x) EXPECT_NEAR(out[4 * x], c.red[x], 1) << c.what << ", pixel " << x;
    }
    EXPECT_NO_GL_ERROR();
}

// Checks which channels a one-texel texture shows when drawn, depending on whether it was
// allocated from pixels or by internal format.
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
    // The same byte, but allocated by internal format first and loaded afterwards. The third case
    // expects red only, with green and blue at 0 and alpha full.
    byFormat.allocate(1, 1, GL_R8);
    byFormat.loadData(grey);
    struct Case {
        const char* what;
        // Held by reference to the three textures declared above, which outlive the cases.
        const ofTexture& tex;
        unsigned char rgba[4];
    } cases[] = {
        {"one channel from pixels: grey", fromGrey, {200, 200, 200, 255}},
        {"two channels from pixels: luminance and alpha", fromLa, {50, 50, 50, 128}},
        {"by internal format: no swizzle", byFormat, {200, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        // drawnThrough clears the frame buffer and turns blending off, so alpha 128 comes back as
        // 128 instead of being mixed with the background.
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
        // Copy construction shares the GL name and raises the shared count to 2, instead of making
        // a new texture.
        ofTexture b = a;
        EXPECT_EQ(b.getTextureData().textureID, id);
        EXPECT_EQ(a.getSharedCount(), 2);
        // Clearing one copy drops only that copy's share.
        b.clear();
        EXPECT_FALSE(b.isAllocated()) << "a copy that clears lets go of the texture";
        EXPECT_TRUE(a.isAllocated()) << "and the others keep it";
    }
    // b was cleared before its scope ended, so a alone holds the name.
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
    // The front faces of the boxes lie 4.5 from the eye, where a 60-degree view shows 4.5 * tan
    // 30° ≈ 2.6 either side of the centre.
    cam.setupPerspective(false, 60, 0.1f, 100);
    cam.setPosition(0, 0, 5);
    cam.lookAt(ofVec3f(0, 0, 0), ofVec3f(0, 1, 0));
    // begin(false) leaves the view to the camera, whose begin sets its own view and projection.
    fbo.begin(false);
    // Opaque black, so any red or green read later can only come from the boxes.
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
    // Reads channel c at column x and row y, where row 0 is the first row read back.
    auto at = [&](int x, int y, int c) { return out[(y * w + x) * 4 + c]; };
    // The red box spans y 1 to 2, which is 0.38 to 0.77 of the half-height. That covers rows of
    // about 3.7 to 9.8 of 32, so row h / 4 = 8 lands inside it.
    EXPECT_GT(at(w / 2, h / 4, 0), 200) << "red is in the upper half (row 0 is the top)";
    EXPECT_LT(at(w / 2, 3 * h / 4, 0), 50) << "nothing red in the lower half";
    // The green box spans x 1 to 2, which covers columns of about 22 to 28, so column 3w / 4 = 24
    // lands inside it.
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
    // Asks for the most samples the driver allows. The assertion below fails, rather than skips,
    // when that is 1.
    s.numSamples = ofGetGLLimits().maxSamples;
    ASSERT_GT(s.numSamples, 1) << "the driver offers multisampling";
    fbo.allocate(s);
    EXPECT_EQ(fbo.getNumSamples(), s.numSamples);
    fbo.begin();
    ofClear(0, 0, 0, 255);
    ofFill();
    ofSetColor(255, 255, 255);
    // Covers columns 0 to 7 of the 16, in all 8 rows.
    ofDrawRectangle(0, 0, 8, 8);   // the left half, in screen pixels
    fbo.end();
    ofPixels out;
    // Reading the texture after end() shows the resolved image. The edge at x 8 lies on a pixel
    // boundary, so the tested pixels are wholly in or out and the values are exact.
    fbo.getTexture().readToPixels(out);
    // With the RGB8 colour format, the read-back has three channels.
    EXPECT_EQ(out.getNumChannels(), 3u);
    // Row 4, column 2, red: (4 * 16 + 2) * 3 = 198. Column 13 lies well outside the rectangle.
    EXPECT_EQ(out[(4 * 16 + 2) * 3], 255) << "inside the rectangle";
    EXPECT_EQ(out[(4 * 16 + 13) * 3], 0) << "outside it";
    EXPECT_NO_GL_ERROR();
}

TEST(BufferObject, TextureReadBackThroughAPackBufferAndALaterMap) {
    REQUIRE_GL_CONTEXT();
    ofShortPixels pix;
    pix.allocate(5, 3, 1);
    // The values 1, 1001, ..., 14001 are all distinct and nonzero, so a shifted or unwritten
    // element shows.
    for (size_t i = 0; i < pix.size(); ++i) pix[i] = (unsigned short)(i * 1000 + 1);
    ofTexture tex;
    tex.allocate(5, 3, GL_R16);
    tex.loadData(pix);
    ofBufferObject buffer;
    // 15 unsigned shorts: 5 * 3 * 2 = 30 bytes.
    buffer.allocate(GLsizeiptr(pix.getTotalBytes()), GL_DYNAMIC_COPY);
    EXPECT_EQ(buffer.size(), GLsizeiptr(30));
    // Rows are 5 * 2 = 10 bytes. An alignment of 2 keeps them packed, where the default of 4 would
    // pad each row to 12 and push rows 1 and 2 off by 2 and 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    buffer.bind(GL_PIXEL_PACK_BUFFER);
    glBindTexture(GL_TEXTURE_2D, tex.getTextureData().textureID);
    // With a pack buffer bound, the last argument is an offset into it, here 0, so the texels go
    // into the buffer instead of client memory.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Unbound before mapping. Mapping the buffer then waits for the pack into it to finish.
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
    // The source is not GLSL, so setup must report failure.
    EXPECT_FALSE(shader.setupShaderFromSource(GL_COMPUTE_SHADER, "#version 430 core\nthis is not glsl"));
    // Linking after the failed stage also fails, and the shader stays unloaded.
    EXPECT_FALSE(shader.linkProgram());
    EXPECT_FALSE(shader.isLoaded());
    bool logged = false;
    // Searches every captured entry, since other messages may also be logged, for an error from
    // the shader module that mentions compiling.
    for (auto& e : log.entries())
        if (e.level == OF_LOG_ERROR && e.module == "ofShader" && e.message.find("failed to compile") != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);
    // A program that did not link ignores everything.
    shader.begin();
    shader.setUniform1i("anything", 1);
    shader.dispatchCompute(1, 1, 1);
    shader.end();
    // Fails if any of the calls on the unlinked shader above raised a GL error.
    EXPECT_NO_GL_ERROR();
}

TEST(Shader, LoadingIntoAUsedShaderStartsAfresh) {
    REQUIRE_GL_CONTEXT();
    const char* comp = "#version 430 core\nlayout(local_size_x = 1) in;\nuniform int a;\nvoid main() {}\n";
    ofShader shader;
    ASSERT_TRUE(shader.setupShaderFromSource(GL_COMPUTE_SHADER, comp));
    ASSERT_TRUE(shader.linkProgram());
    // Kept to check that the linked program is deleted, not just replaced, once a new stage
    // arrives.
    GLuint first = shader.getProgram();
    ASSERT_TRUE(shader.setupShaderFromSource(GL_COMPUTE_SHADER, comp));
    EXPECT_FALSE(shader.isLoaded()) << "the linked program is released by the next stage";
    EXPECT_FALSE(glIsProgram(first));
    ASSERT_TRUE(shader.linkProgram());
    // An unknown name gives location -1. Setting it is skipped without a GL error.
    EXPECT_EQ(shader.getUniformLocation("missing"), -1);
    shader.setUniform1f("missing", 1.0f);   // ignored, no error
    EXPECT_NO_GL_ERROR();
}

// ---- One copy and move policy for every GL object ----

std::string hex(GLint v) {
    // Formats the value as 0x followed by at least four upper-case hex digits, so 9729 gives
    // 0x2601. The 16 bytes hold any 32-bit value.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", unsigned(v));
    return text;
}

// A change made through one copy of a GL object, and what every copy must report of the
// object afterwards (besides its name, which they must all report alike).
template <class T> struct Change {
    const char* what;
    // Applied to one copy only; the test then reads every copy.
    std::function<void(T&)> apply;
    // The text that GLObject<T>::state must give for every copy after the change.
    std::string state;
};

// How each kind is made, its main name asked for and looked up, what a copy reports of
// it, and the changes every copy must see.
template <class T> struct GLObject;
template <> struct GLObject<ofTexture> {
    static void make(ofTexture& t) { t.allocate(4, 4, GL_RGBA8); }
    static GLuint name(const ofTexture& t) { return t.getTextureData().textureID; }
    static bool exists(GLuint n) { return glIsTexture(n); }
    // One line of size, internal format, filters and wrap modes, with a flipped flag only when
    // set, so the expected strings compare exactly.
    static std::string state(const ofTexture& t) {
        const ofTextureData& d = t.getTextureData();
        return std::to_string(int(t.getWidth())) + " x " + std::to_string(int(t.getHeight())) + ", format " +
               hex(d.glInternalFormat) + ", filters " + hex(d.minFilter) + " " + hex(d.magFilter) + ", wrap " +
               hex(d.wrapModeHorizontal) + " " + hex(d.wrapModeVertical) + (d.bFlipTexture ? ", flipped" : "");
    }
    // make gives 4 x 4. The changes that keep the size also keep the original format in the
    // expected text.
    static std::vector<Change<ofTexture>> changes() {
        return {
            {"re-allocated", [](ofTexture& t) { t.allocate(8, 2, GL_RG16F); },
             "8 x 2, format 0x822F, filters 0x2601 0x2601, wrap 0x812F 0x812F"},
            {"filtered and wrapped otherwise",
             [](ofTexture& t) {
                 // Set through the texture, so the GL state and the shared description both take
                 // the new values.
                 t.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
                 t.setTextureWrap(GL_REPEAT, GL_MIRRORED_REPEAT);
             },
             "4 x 4, format 0x8058, filters 0x2600 0x2600, wrap 0x2901 0x8370"},
            {"described otherwise through getTextureData", [](ofTexture& t) { t.getTextureData().bFlipTexture = true; },
             "4 x 4, format 0x8058, filters 0x2601 0x2601, wrap 0x812F 0x812F, flipped"},
        };
    }
};
template <> struct GLObject<ofBufferObject> {
    static void make(ofBufferObject& b) { b.allocate(16, GL_STATIC_DRAW); }
    static GLuint name(const ofBufferObject& b) { return b.getId(); }
    static bool exists(GLuint n) { return glIsBuffer(n); }
    // size() counts bytes, as the expected "200 bytes" and "48 bytes" show.
    static std::string state(const ofBufferObject& b) { return std::to_string(b.size()) + " bytes"; }
    // setData with no data pointer still resizes the buffer to 48 bytes, with a new usage.
    static std::vector<Change<ofBufferObject>> changes() {
        return {
            {"re-allocated", [](ofBufferObject& b) { b.allocate(200, GL_STATIC_DRAW); }, "200 bytes"},
            {"given other data", [](ofBufferObject& b) { b.setData(48, nullptr, GL_DYNAMIC_DRAW); }, "48 bytes"},
        };
    }
};
template <> struct GLObject<ofFbo> {
    static void make(ofFbo& f) { f.allocate(4, 4, GL_RGBA8); }
    static GLuint name(const ofFbo& f) { return f.getId(); }
    static bool exists(GLuint n) { return glIsFramebuffer(n); }
    static std::string state(const ofFbo& f) {
        // getTexture(1) is the second colour texture. state reports it only when it is allocated,
        // so a one-buffer frame buffer's text ends after the first texture.
        const ofTexture& second = f.getTexture(1);
        return std::to_string(int(f.getWidth())) + " x " + std::to_string(int(f.getHeight())) + ", " +
               std::to_string(f.getSettings().numColorbuffers) + " colour buffers, texture " +
               GLObject<ofTexture>::state(f.getTexture()) +
               (second.isAllocated() ? ", second " + GLObject<ofTexture>::state(second) : "");
    }
    static std::vector<Change<ofFbo>> changes() {
        return {
            {"re-allocated",
             [](ofFbo& f) {
                 ofFbo::Settings s;
                 s.width = 8;
                 s.height = 2;
                 // Two colour formats give two colour textures, both 8 x 2.
                 s.colorFormats = {GL_RGBA8, GL_RG16F};
                 f.allocate(s);
             },
             "8 x 2, 2 colour buffers, texture 8 x 2, format 0x8058, filters 0x2601 0x2601, wrap 0x812F 0x812F, "
             "second 8 x 2, format 0x822F, filters 0x2601 0x2601, wrap 0x812F 0x812F"},
        };
    }
};
template <> struct GLObject<ofVbo> {
    static void make(ofVbo& v) {
        // One 2D vertex is enough to create the vertex array and its buffer.
        const ofVec2f p[1] = {{0, 0}};
        v.setVertexData(p, 1, GL_STATIC_DRAW);
    }
    // The vertex array is the name that copies must share.
    static GLuint name(const ofVbo& v) { return v.getVaoId(); }
    static bool exists(GLuint n) { return glIsVertexArray(n); }
    // Reports whether a vertex buffer exists, not its ID, so the expected text does not depend on
    // which ID the driver hands out.
    static std::string state(const ofVbo& v) {
        return std::to_string(v.getNumVertices()) + " vertices in buffer " +
               (v.getVertexBufferId() ? "made" : "missing");
    }
    static std::vector<Change<ofVbo>> changes() {
        return {
            {"given other vertices",
             [](ofVbo& v) {
                 // Three 3D vertices replace the one 2D vertex, so the count moves from 1 to 3.
                 const ofVec3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
                 v.setVertexData(p, 3, GL_DYNAMIC_DRAW);
             },
             "3 vertices in buffer made"},
        };
    }
};
template <> struct GLObject<ofShader> {
    static constexpr const char* kComputeStage = "#version 430 core\nlayout(local_size_x = 1) in;\nvoid main() {}\n";
    static void make(ofShader& s) {
        s.setupShaderFromSource(GL_COMPUTE_SHADER, kComputeStage);
        // make ends with a linked program, whose name copies must share.
        s.linkProgram();
    }
    static GLuint name(const ofShader& s) { return s.getProgram(); }
    static bool exists(GLuint n) { return glIsProgram(n); }
    static std::string state(const ofShader& s) {
        return std::string(s.isLoaded() ? "loaded" : "not loaded") + ", " + std::to_string(s.getNumPendingStages()) +
               " stages pending";
    }
    // A new stage on a linked shader releases the program, leaving it unloaded with one stage
    // pending. Calling make again links it anew.
    static std::vector<Change<ofShader>> changes() {
        return {
            {"given a new stage", [](ofShader& s) { s.setupShaderFromSource(GL_COMPUTE_SHADER, kComputeStage); },
             "not loaded, 1 stages pending"},
            {"loaded anew", [](ofShader& s) { make(s); }, "loaded, 0 stages pending"},
        };
    }
};

// An empty fixture: each typed test runs once for each of the five types below.
template <class T> class GLObjectPolicy : public ::testing::Test {};
using GLObjectTypes = ::testing::Types<ofTexture, ofBufferObject, ofFbo, ofVbo, ofShader>;
TYPED_TEST_SUITE(GLObjectPolicy, GLObjectTypes);

TYPED_TEST(GLObjectPolicy, CopiesShareTheNameMovesHandItOverAndTheLastOneDeletesIt) {
    // Compile-time checks: each type must be copyable and must move without throwing.
    static_assert(std::is_copy_constructible_v<TypeParam> && std::is_copy_assignable_v<TypeParam>);
    static_assert(std::is_nothrow_move_constructible_v<TypeParam> && std::is_nothrow_move_assignable_v<TypeParam>);
    REQUIRE_GL_CONTEXT();
    using G = GLObject<TypeParam>;
    // Held through unique_ptr so that each owner can be destroyed at a chosen point with reset.
    auto a = std::make_unique<TypeParam>();
    G::make(*a);
    const GLuint name = G::name(*a);
    ASSERT_NE(name, 0u);
    // A copy must share the name, not create one of its own.
    auto copy = std::make_unique<TypeParam>(*a);
    EXPECT_EQ(G::name(*copy), name);
    // Destroying the first owner must leave the name alive for the copy.
    a.reset();
    EXPECT_TRUE(G::exists(name)) << "a copy still holds it";
    // After the move, the source reports name 0 and the destination holds the name.
    TypeParam moved(std::move(*copy));
    EXPECT_EQ(G::name(*copy), 0u) << "moved from, empty";
    EXPECT_EQ(G::name(moved), name);
    // Destroying the emptied source must not delete the name that the destination now holds.
    copy.reset();
    EXPECT_TRUE(G::exists(name)) << "the moved-from one deletes nothing";
    // Move-assigning an empty object drops the last holder's share, which must delete the name.
    moved = TypeParam();
    EXPECT_FALSE(G::exists(name)) << "the last holder deletes it";
    EXPECT_NO_GL_ERROR();
}

// Copies are one object: what one of them changes, a re-allocation to a new GL name
// included, every other copy (made by construction or by assignment) reports too.
TYPED_TEST(GLObjectPolicy, EveryCopySeesWhatAnotherChanged) {
    REQUIRE_GL_CONTEXT();
    using G = GLObject<TypeParam>;
    // Fresh objects for each change, so the changes do not build on one another.
    for (const Change<TypeParam>& c : G::changes()) {
        SCOPED_TRACE(c.what);
        TypeParam original;
        G::make(original);
        const GLuint before = G::name(original);
        // One copy made by construction and one by assignment to a default object, so both paths
        // are covered.
        TypeParam constructed(original), assigned;
        assigned = original;
        // Applied through the constructed copy only. The original and the assigned copy can see it
        // only by sharing.
        c.apply(constructed);
        // A re-allocation may replace the name, and every copy must then report the new one.
        const GLuint after = G::name(constructed);
        for (const TypeParam* copy : {&original, &constructed, &assigned}) {
            EXPECT_EQ(G::name(*copy), after);
            EXPECT_EQ(G::state(*copy), c.state);
        }
        // Only when the change gave a new name can the old one be checked for deletion.
        if (after != before) {
            EXPECT_FALSE(G::exists(before)) << "the replaced name is deleted";
        }
    }
    EXPECT_NO_GL_ERROR();
}

// ---- GL errors as they happen ----

TEST(GLDebugOutput, LogsEachErrorWithTheGLCallAndItsPlaceWhileOn) {
    REQUIRE_GL_CONTEXT();
    LogCapture log;
    // Collects the messages of errors logged by the GL module so far.
    auto glLines = [&] {
        std::vector<std::string> lines;
        for (const auto& e : log.entries())
            if (e.module == "GL" && e.level == OF_LOG_ERROR) lines.push_back(e.message);
        return lines;
    };
    EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT)) << "the test main switches it on, in every build";
    glBindTexture(GL_TEXTURE_2D, 987654);   // never generated: an error in a core profile
    // Turned off before the log is read, so the second half can show what happens while it is off.
    ofSetGLDebugOutput(false);
    const std::vector<std::string> lines = glLines();
    // What takeGLErrors returns must equal the lines the log captured, one for one.
    EXPECT_EQ(takeGLErrors(), lines) << "the test takes the error it made, as the line logged";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("glBindTexture"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("(in "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("(in ?)"), std::string::npos) << "the place is found: " << lines[0];
    // The callback leaves glGetError's flag set, and ofGetGLErrors reads it as the hex code of the
    // bad bind's error.
    EXPECT_EQ(ofGetGLErrors(), "0x0502") << "glGetError still reports it";

    // Cleared so that the next check sees only messages from the bind below.
    log.clear();
    glBindTexture(GL_TEXTURE_2D, 987654);
    EXPECT_TRUE(glLines().empty()) << "off, nothing is logged";
    EXPECT_TRUE(takeGLErrors().empty()) << "off, nothing is reported";
    // Reads the flag set by the second bad bind, so that it does not reach the final check.
    ofGetGLErrors();
    // Turned back on, as the other tests expect.
    ofSetGLDebugOutput(true);
    EXPECT_NO_GL_ERROR();
}

// Run only by the ctest entry framework_gl_error_fails_the_test, which expects it to fail
// with the error's line: an error that only the callback saw (glGetError's flag is
// cleared) and that the test does not take.
TEST(GLDebugOutput, DISABLED_AnErrorTheTestDoesNotTakeFailsIt) {
    REQUIRE_GL_CONTEXT();
    glBindTexture(GL_TEXTURE_2D, 987654);
    // Clears glGetError's flag, so the error remains only in what the callback recorded. The check
    // below must then fail on it.
    ofGetGLErrors();
    EXPECT_NO_GL_ERROR();
}

}  // namespace
