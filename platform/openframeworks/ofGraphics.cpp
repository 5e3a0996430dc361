/*
 * Holds one renderer state for the whole program and turns drawing calls into GL draws: matrix
 * stacks, viewport, style, a stack of render targets and saved views. Matrix, viewport and style
 * calls change that state. Blend mode, line width and viewport also go to GL at once, while
 * matrices and colour are read only when something is drawn. Every shape ends in drawArrays.
 * drawArrays gets the current context's objects from ensureGL, lets prepareDraw bind a program and
 * set its uniforms, then streams the vertex arrays into buffers and draws. A framebuffer target
 * flips the projection and viewport rows, and releaseGL must run while the context being released
 * is current.
 */
#include "ofGraphics.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "ofGLUtils.h"
#include "ofLog.h"

// ---- The renderer's state ----

namespace {

// One render target's size in pixels. The bottom entry of the stack is the window; pushFboTarget
// adds framebuffer entries above it.
struct Target {
    int width = 0, height = 0;
    bool fbo = false;
};

// What pushView saves and popView restores.
struct View {
    ofRectangle viewport;
    glm::mat4 modelView, projection;
};

// The stacks are indexed by the value of ofMatrixMode, so a mode must be 0, 1 or 2.
struct Renderer {
    ofMatrixMode mode = OF_MATRIX_MODELVIEW;
    // Each stack starts with identity, and ofPopMatrix never removes the last entry, so current()
    // always has an element to return.
    std::vector<glm::mat4> stacks[3] = {{glm::mat4(1.0f)}, {glm::mat4(1.0f)}, {glm::mat4(1.0f)}};
    ofRectangle viewport;
    ofStyle style;
    std::vector<ofStyle> styleStack;
    // popFboTarget never removes this first entry, and setupForWindow replaces it, so
    // targets.back() is always valid.
    std::vector<Target> targets{Target{}};
    std::vector<View> views;
    // When nonzero, prepareDraw uses this program instead of the defaults, sets only the matrix
    // and colour uniforms on it, and finishDraw leaves it bound.
    GLuint userProgram = 0;

    glm::mat4& current(ofMatrixMode m) { return stacks[m].back(); }
};

// The renderer's state: one for the program, whichever window draws. Never destroyed,
// like what follows: a window held in a static object is destroyed after main, and
// releases its context's objects then.
Renderer& renderer() {
    static Renderer* r = new Renderer;
    return *r;
}

// The renderer's own GL objects. Programs and vertex arrays belong to one context, so
// each context gets its own set, made at its first draw and released with it.
struct RendererGL {
    GLuint colorProgram = 0, textureProgram = 0;
    // The buffer slots hold positions (0), texture coordinates (1) and colours (2), as drawArrays
    // fills them.
    GLuint vao = 0, buffers[3] = {0, 0, 0};
};

// Keyed by context id. An entry is added by ensureGL and erased only by releaseGL, and the map is
// never destroyed, for the same reason as renderer().
std::map<ofGLContextId, RendererGL>& rendererGL() {
    static auto* all = new std::map<ofGLContextId, RendererGL>;
    return *all;
}

// usingColors chooses between the per-vertex colour at location 1 and globalColor. prepareDraw
// sets it from whether colours were given.
const char* kColorVert = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 color;
uniform mat4 modelViewProjectionMatrix;
uniform vec4 globalColor;
uniform float usingColors;
out vec4 vColor;
void main() {
    vColor = usingColors > 0.5 ? color : globalColor;
    gl_Position = modelViewProjectionMatrix * position;
})";
const char* kColorFrag = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; })";
// Texture coordinates sit at location 3, which is where drawArrays binds them.
const char* kTextureVert = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 3) in vec2 texCoord;
uniform mat4 modelViewProjectionMatrix;
out vec2 vTexCoord;
void main() {
    vTexCoord = texCoord;
    gl_Position = modelViewProjectionMatrix * position;
})";
// With fetchTexels the draw covers whole pixels one per texel, so every pixel centre
// lies on a texel centre and the texel under it is read. Filtering would give the same
// on a GPU, but llvmpipe's interpolated coordinates miss the centres by a little, and
// linear filtering then lets neighbouring texels in (see Texture.OneToOneDrawGivesTheTexelsExactly).
const char* kTextureFrag = R"(#version 330 core
in vec2 vTexCoord;
uniform sampler2D src_tex_unit0;
uniform vec4 globalColor;
uniform bool fetchTexels;
out vec4 fragColor;
void main() {
    vec4 c = fetchTexels ? texelFetch(src_tex_unit0, ivec2(vTexCoord * vec2(textureSize(src_tex_unit0, 0))), 0)
                         : texture(src_tex_unit0, vTexCoord);
    fragColor = c * globalColor;
})";

// If compiling fails, the shader log (at most 2047 characters) is logged and the shader is still
// returned, so makeProgram links it anyway.
GLuint compile(GLenum type, const char* text) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof(log), nullptr, log);
        ofLogError("ofGLProgrammableRenderer") << "default shader did not compile: " << log;
    }
    return s;
}

// The linked program no longer needs its shader objects, so they are detached and deleted right
// after linking.
GLuint makeProgram(const char* vert, const char* frag) {
    GLuint p = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, vert), f = compile(GL_FRAGMENT_SHADER, frag);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDetachShader(p, v);
    glDetachShader(p, f);
    glDeleteShader(v);
    glDeleteShader(f);
    return p;
}

// The current context's set (made when missing); null without a context.
RendererGL* ensureGL() {
    const ofGLContextId context = ofGetCurrentGLContext();
    if (context == 0) return nullptr;
    auto found = rendererGL().find(context);
    if (found != rendererGL().end()) return &found->second;
    // Inserts this context's entry before making its GL objects. Later calls in the same context
    // then find it and reuse it.
    RendererGL& gl = rendererGL()[context];
    gl.colorProgram = makeProgram(kColorVert, kColorFrag);
    gl.textureProgram = makeProgram(kTextureVert, kTextureFrag);
    glGenVertexArrays(1, &gl.vao);
    glGenBuffers(3, gl.buffers);
    return &gl;
}

// Each mode sets both the blend equation and the blend factors, so switching modes leaves nothing
// behind from the previous mode.
void applyBlend(ofBlendMode mode) {
    if (!ofIsGLContextAlive()) return;
    switch (mode) {
        case OF_BLENDMODE_DISABLED:
            glDisable(GL_BLEND);
            return;
        case OF_BLENDMODE_ALPHA:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            // Alpha uses separate factors for alpha so that coverage adds up. Example: a source
            // alpha of 0.5 over a destination alpha of 1 gives 0.5·1 + 1·0.5 = 1.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            return;
        case OF_BLENDMODE_ADD:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            return;
        case OF_BLENDMODE_SUBTRACT:
            glEnable(GL_BLEND);
            // Reverse subtract yields the destination minus the source scaled by its alpha.
            glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            return;
        case OF_BLENDMODE_MULTIPLY:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
            return;
        case OF_BLENDMODE_SCREEN:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE);
            return;
    }
}

void applyLineWidth(float w) {
    if (!ofIsGLContextAlive()) return;
    GLfloat range[2] = {1, 1};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    glLineWidth(std::max(range[0], std::min(range[1], w)));
}

// The viewport in GL's window coordinates, as glViewport gets it.
void glViewportRect(GLint rect[4]) {
    Renderer& r = renderer();
    const Target& t = r.targets.back();
    const ofRectangle& v = r.viewport;
    // Frame buffers keep row 0 at the top of the picture, so their viewport rows are
    // the picture's rows; the window's GL rows count from the bottom.
    float y = t.fbo ? v.y : float(t.height) - (v.y + v.height);
    rect[0] = GLint(v.x);
    rect[1] = GLint(y);
    rect[2] = GLint(v.width);
    rect[3] = GLint(v.height);
}

void applyViewport() {
    if (!ofIsGLContextAlive()) return;
    GLint v[4];
    glViewportRect(v);
    glViewport(v[0], v[1], GLsizei(v[2]), GLsizei(v[3]));
}

// For framebuffer targets, the projection is mirrored in y so that the picture's row 0 lands in
// the framebuffer's row 0. pushFboTarget reverses the front-face winding to match the mirror.
glm::mat4 orientedProjection() {
    Renderer& r = renderer();
    glm::mat4 p = r.current(OF_MATRIX_PROJECTION);
    if (r.targets.back().fbo) {
        glm::mat4 flip(1.0f);
        flip[1][1] = -1.0f;
        p = flip * p;
    }
    return p;
}

// Each uniform is set only when the program declares it (otherwise the location is −1), so a user
// program may declare any subset. The colour is scaled from 0–255 to 0–1.
void setMatrixUniforms(GLuint program) {
    Renderer& r = renderer();
    glm::mat4 mv = r.current(OF_MATRIX_MODELVIEW);
    glm::mat4 p = orientedProjection();
    glm::mat4 mvp = p * mv;
    GLint loc;
    if ((loc = glGetUniformLocation(program, "modelViewMatrix")) >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, glm::value_ptr(mv));
    if ((loc = glGetUniformLocation(program, "projectionMatrix")) >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, glm::value_ptr(p));
    if ((loc = glGetUniformLocation(program, "modelViewProjectionMatrix")) >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, glm::value_ptr(mvp));
    if ((loc = glGetUniformLocation(program, "textureMatrix")) >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, glm::value_ptr(r.current(OF_MATRIX_TEXTURE)));
    const ofColor& c = r.style.color;
    if ((loc = glGetUniformLocation(program, "globalColor")) >= 0) glUniform4f(loc, c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f);
}

}  // namespace

// ---- Matrices ----

void ofSetMatrixMode(ofMatrixMode mode) { renderer().mode = mode; }
void ofLoadIdentityMatrix() { renderer().current(renderer().mode) = glm::mat4(1.0f); }
void ofLoadMatrix(const ofMatrix4x4& m) { renderer().current(renderer().mode) = m.glm(); }
// Post-multiplies: m applies to vertices before the existing transform, in the current local
// space. ofTranslate, ofRotateDeg and ofScale follow the same order.
void ofMultMatrix(const ofMatrix4x4& m) { renderer().current(renderer().mode) = renderer().current(renderer().mode) * m.glm(); }
void ofPushMatrix() { renderer().stacks[renderer().mode].push_back(renderer().current(renderer().mode)); }
// An unmatched pop logs a warning and leaves the matrix unchanged, so the stack never becomes
// empty.
void ofPopMatrix() {
    auto& s = renderer().stacks[renderer().mode];
    if (s.size() > 1) s.pop_back();
    else ofLogWarning("ofGraphics") << "ofPopMatrix without a matching ofPushMatrix";
}
void ofTranslate(float x, float y, float z) {
    glm::mat4& m = renderer().current(renderer().mode);
    m = m * glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}
void ofTranslate(const ofVec3f& p) { ofTranslate(p.x, p.y, p.z); }
void ofRotateDeg(float degrees, float x, float y, float z) {
    glm::mat4& m = renderer().current(renderer().mode);
    m = m * glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(x, y, z));
}
void ofScale(float x, float y, float z) {
    glm::mat4& m = renderer().current(renderer().mode);
    m = m * glm::scale(glm::mat4(1.0f), glm::vec3(x, y, z));
}
ofMatrix4x4 ofGetCurrentMatrix(ofMatrixMode mode) { return ofMatrix4x4(renderer().current(mode)); }
ofMatrix4x4 ofGetCurrentOrientedProjection() { return ofMatrix4x4(orientedProjection()); }

// ---- Viewport and screen set-up ----

void ofViewport(float x, float y, float w, float h) {
    // The viewport is stored with its origin at the top left; applyViewport converts it to GL's
    // rows for the current target.
    renderer().viewport = ofRectangle(x, y, w, h);
    applyViewport();
}
void ofViewport(const ofRectangle& r) { ofViewport(r.x, r.y, r.width, r.height); }
ofRectangle ofGetCurrentViewport() { return renderer().viewport; }
int ofGetViewportWidth() { return int(renderer().viewport.width); }
int ofGetViewportHeight() { return int(renderer().viewport.height); }

// A negative width or height means the viewport's size. The ortho matrix has top 0 and bottom
// height, so y grows downward in pixels, and the modelview is reset to identity.
void ofSetupScreenOrtho(float width, float height, float nearDist, float farDist) {
    if (width < 0) width = renderer().viewport.width;
    if (height < 0) height = renderer().viewport.height;
    ofMatrix4x4 p;
    p.makeOrthoMatrix(0, width, height, 0, nearDist, farDist);
    renderer().current(OF_MATRIX_PROJECTION) = p.glm();
    renderer().current(OF_MATRIX_MODELVIEW) = glm::mat4(1.0f);
}
void ofSetupScreen() { ofSetupScreenOrtho(-1, -1, -1000, 1000); }

// ---- Style ----

void ofSetColor(int r, int g, int b, int a) { renderer().style.color = ofColor(r, g, b, a); }
void ofSetColor(int gray) { ofSetColor(gray, gray, gray, 255); }
void ofSetColor(const ofColor& c) { renderer().style.color = c; }
ofColor ofGetColor() { return renderer().style.color; }
void ofFill() { renderer().style.fill = true; }
void ofNoFill() { renderer().style.fill = false; }
bool ofGetFill() { return renderer().style.fill; }
// The mode is stored in the style as well, so ofPushStyle and ofPopStyle restore it.
void ofEnableBlendMode(ofBlendMode mode) {
    renderer().style.blendMode = mode;
    applyBlend(mode);
}
void ofDisableBlendMode() { ofEnableBlendMode(OF_BLENDMODE_DISABLED); }
void ofEnableAlphaBlending() { ofEnableBlendMode(OF_BLENDMODE_ALPHA); }
void ofDisableAlphaBlending() { ofDisableBlendMode(); }
ofBlendMode ofGetBlendMode() { return renderer().style.blendMode; }
void ofSetLineWidth(float width) {
    renderer().style.lineWidth = width;
    applyLineWidth(width);
}
ofStyle ofGetStyle() { return renderer().style; }
// Only blend mode and line width are pushed to GL here. Colour and fill are read when the next
// shape is drawn.
void ofSetStyle(const ofStyle& style) {
    renderer().style = style;
    applyBlend(style.blendMode);
    applyLineWidth(style.lineWidth);
}
void ofPushStyle() { renderer().styleStack.push_back(renderer().style); }
// An unmatched pop logs a warning and keeps the current style.
void ofPopStyle() {
    auto& s = renderer().styleStack;
    if (s.empty()) {
        ofLogWarning("ofGraphics") << "ofPopStyle without a matching ofPushStyle";
        return;
    }
    ofStyle st = s.back();
    s.pop_back();
    ofSetStyle(st);
}
void ofEnableDepthTest() {
    if (ofIsGLContextAlive()) glEnable(GL_DEPTH_TEST);
}
void ofDisableDepthTest() {
    if (ofIsGLContextAlive()) glDisable(GL_DEPTH_TEST);
}

// ---- Clearing ----

void ofClear(float r, float g, float b, float a) {
    if (!ofIsGLContextAlive()) return;
    // Components come in 0–255 and GL takes 0–1. Depth and stencil are cleared together with
    // colour.
    glClearColor(r / 255.f, g / 255.f, b / 255.f, a / 255.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}
void ofClear(float brightness, float a) { ofClear(brightness, brightness, brightness, a); }
void ofBackground(int r, int g, int b, int a) { ofClear(float(r), float(g), float(b), float(a)); }
void ofBackground(int brightness) { ofBackground(brightness, brightness, brightness, 255); }

// ---- Shapes ----

void ofDrawLine(const ofVec3f& a, const ofVec3f& b) {
    float p[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    ofRendererDetail::drawArrays(GL_LINES, p, 2);
}
void ofDrawLine(float x1, float y1, float x2, float y2) { ofDrawLine(ofVec3f(x1, y1, 0), ofVec3f(x2, y2, 0)); }

void ofDrawRectangle(float x, float y, float w, float h) {
    if (renderer().style.fill) {
        // Strip order is top-left, top-right, bottom-left, bottom-right, which makes two
        // triangles. The outline below walks the corners in order around the rectangle instead.
        float p[12] = {x, y, 0, x + w, y, 0, x, y + h, 0, x + w, y + h, 0};
        ofRendererDetail::drawArrays(GL_TRIANGLE_STRIP, p, 4);
    } else {
        float p[12] = {x, y, 0, x + w, y, 0, x + w, y + h, 0, x, y + h, 0};
        ofRendererDetail::drawArrays(GL_LINE_LOOP, p, 4);
    }
}

void ofDrawBox(float x, float y, float z, float w, float h, float d) {
    float hx = w / 2, hy = h / 2, hz = d / 2;
    ofVec3f c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = ofVec3f(x + ((i & 1) ? hx : -hx), y + ((i & 2) ? hy : -hy), z + ((i & 4) ? hz : -hz));
    std::vector<float> p;
    auto put = [&](int i) { p.insert(p.end(), {c[i].x, c[i].y, c[i].z}); };
    if (renderer().style.fill) {
        static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                        {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        // Each face quad splits into the triangles (f0, f1, f2) and (f0, f2, f3): 6 faces × 6
        // vertices = 36 vertices.
        for (auto& f : faces) {
            put(f[0]); put(f[1]); put(f[2]);
            put(f[0]); put(f[2]); put(f[3]);
        }
        ofRendererDetail::drawArrays(GL_TRIANGLES, p.data(), int(p.size() / 3));
    } else {
        static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                         {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (auto& e : edges) {
            put(e[0]);
            put(e[1]);
        }
        // 12 edges of 2 vertices give 24 vertices.
        ofRendererDetail::drawArrays(GL_LINES, p.data(), int(p.size() / 3));
    }
}
void ofDrawBox(const ofVec3f& c, float w, float h, float d) { ofDrawBox(c.x, c.y, c.z, w, h, d); }
void ofDrawBox(const ofVec3f& c, float size) { ofDrawBox(c.x, c.y, c.z, size, size, size); }
void ofDrawBox(float size) { ofDrawBox(0, 0, 0, size, size, size); }

void ofDrawAxis(float size) {
    ofPushStyle();
    ofSetLineWidth(3);
    float p[18] = {0, 0, 0, size, 0, 0, 0, 0, 0, 0, size, 0, 0, 0, 0, 0, 0, size};
    // Four floats per vertex: red for the x line, green for y and blue for z. The surrounding push
    // and pop undo the line width of 3.
    float c[24] = {1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    ofRendererDetail::drawArrays(GL_LINES, p, 6, nullptr, c);
    ofPopStyle();
}

// ---- What the framework's classes use ----

namespace ofRendererDetail {

void setUserProgram(GLuint program) { renderer().userProgram = program; }
GLuint userProgram() { return renderer().userProgram; }

// The mirrored projection reverses the screen winding, so GL_CW keeps the same faces treated as
// front.
void pushFboTarget(int width, int height) {
    renderer().targets.push_back(Target{width, height, true});
    if (ofIsGLContextAlive()) glFrontFace(GL_CW);
}
// Never removes the window entry. Restores the winding of whichever target is now on top.
void popFboTarget() {
    if (renderer().targets.size() > 1) renderer().targets.pop_back();
    if (ofIsGLContextAlive()) glFrontFace(renderer().targets.back().fbo ? GL_CW : GL_CCW);
}
bool renderingToFbo() { return renderer().targets.back().fbo; }

void pushView() {
    Renderer& r = renderer();
    r.views.push_back(View{r.viewport, r.current(OF_MATRIX_MODELVIEW), r.current(OF_MATRIX_PROJECTION)});
}
// Does nothing when no view is saved. Otherwise restores both matrices and the viewport, and
// applies the viewport to GL.
void popView() {
    Renderer& r = renderer();
    if (r.views.empty()) return;
    View v = r.views.back();
    r.views.pop_back();
    r.current(OF_MATRIX_MODELVIEW) = v.modelView;
    r.current(OF_MATRIX_PROJECTION) = v.projection;
    r.viewport = v.viewport;
    applyViewport();
}

// Corners 0, 1, 2 and 3 are the origin, the end of the first row, the start of the last row and
// the opposite corner, each as x, y, z. Returns true when the projected corners fall on whole
// pixels and span exactly columns × rows pixels with the axes aligned. Example: a 4×2 texture
// drawn at pixels (10,20)–(14,22) gives across (4,0) and down (0,2), so it returns true. A size of
// 2.5 columns returns false at once.
bool coversPixelsOneToOne(const float* corners, float columns, float rows) {
    if (columns != std::floor(columns) || rows != std::floor(rows)) return false;
    // GPUs snap vertices to 1/256 of a pixel: closer to whole pixels than half of that,
    // a draw is aligned there too.
    const float tolerance = 1.0f / 512.0f;
    auto near = [&](float a, float b) { return std::fabs(a - b) <= tolerance; };
    const glm::mat4 mvp = orientedProjection() * renderer().current(OF_MATRIX_MODELVIEW);
    GLint v[4];
    glViewportRect(v);
    glm::vec2 px[4];
    for (int i = 0; i < 4; ++i) {
        const glm::vec4 c = mvp * glm::vec4(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2], 1.0f);
        // A w that is zero, negative or NaN means the corner is not in front of the camera, so the
        // draw is not one-to-one.
        if (!(c.w > 0)) return false;
        // Maps normalised device coordinates to window pixels the way GL does: viewport origin +
        // (ndc + 1) / 2 × viewport size.
        px[i] = glm::vec2(float(v[0]) + (c.x / c.w + 1.0f) * 0.5f * float(v[2]),
                          float(v[1]) + (c.y / c.w + 1.0f) * 0.5f * float(v[3]));
        if (!near(px[i].x, std::round(px[i].x)) || !near(px[i].y, std::round(px[i].y))) return false;
    }
    // For an exact rectangle, the fourth corner must equal corner 1 moved by the down vector.
    const glm::vec2 across = px[1] - px[0], down = px[2] - px[0], last = px[1] + down;
    return near(std::fabs(across.x), columns) && near(across.y, 0) && near(down.x, 0) &&
           near(std::fabs(down.y), rows) && near(px[3].x, last.x) && near(px[3].y, last.y);
}

// Returns the bound program, or 0 when no context is current and nothing was bound.
GLuint prepareDraw(bool textured, bool usingColors, bool fetchTexels) {
    const RendererGL* gl = ensureGL();
    if (!gl) return 0;
    Renderer& r = renderer();
    GLuint program = r.userProgram ? r.userProgram : (textured ? gl->textureProgram : gl->colorProgram);
    glUseProgram(program);
    setMatrixUniforms(program);
    // These uniforms are set only for the default programs; a user program sets its own.
    if (!r.userProgram) {
        GLint loc = glGetUniformLocation(program, "usingColors");
        if (loc >= 0) glUniform1f(loc, usingColors ? 1.f : 0.f);
        loc = glGetUniformLocation(program, "src_tex_unit0");
        if (loc >= 0) glUniform1i(loc, 0);
        loc = glGetUniformLocation(program, "fetchTexels");
        if (loc >= 0) glUniform1i(loc, fetchTexels ? 1 : 0);
    }
    return program;
}

// A user program stays bound until setUserProgram changes it.
void finishDraw() {
    if (!renderer().userProgram) glUseProgram(0);
}

// Takes count vertices: 3 floats each for positions, 2 for texture coordinates and 4 for colours.
// Each array is uploaded again on every call.
void drawArrays(GLenum mode, const float* positions, int count, const float* texCoords, const float* colors,
                bool fetchTexels) {
    if (count <= 0) return;
    const RendererGL* gl = ensureGL();
    if (!gl) return;
    Renderer& r = renderer();
    prepareDraw(texCoords != nullptr, colors != nullptr, fetchTexels);
    glBindVertexArray(gl->vao);
    auto attrib = [&](int index, int slot, const float* data, int comps) {
        // A missing array's attribute is disabled so the draw does not read a pointer left over
        // from an earlier draw.
        if (!data) {
            glDisableVertexAttribArray(index);
            return;
        }
        glBindBuffer(GL_ARRAY_BUFFER, gl->buffers[slot]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * comps * sizeof(float), data, GL_STREAM_DRAW);
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, comps, GL_FLOAT, GL_FALSE, 0, nullptr);
    };
    attrib(0, 0, positions, 3);
    attrib(3, 1, texCoords, 2);
    attrib(1, 2, colors, 4);
    // Without per-vertex colours, attribute 1 reads this constant value: the style colour in 0–1.
    if (!colors) {
        const ofColor& c = r.style.color;
        glVertexAttrib4f(1, c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f);
    }
    glDrawArrays(mode, 0, count);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    finishDraw();
}

// Drops any framebuffer targets and makes the window the only target. It then sets the viewport to
// the full window, binds the default framebuffer, restores the window's winding and resets the
// matrices to screen space.
void setupForWindow(int width, int height) {
    Renderer& r = renderer();
    r.targets.assign(1, Target{width, height, false});
    r.viewport = ofRectangle(0, 0, float(width), float(height));
    if (ofIsGLContextAlive()) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFrontFace(GL_CCW);
    }
    applyViewport();
    ofSetupScreen();
}

// Deletes only the current context's set, so that context must be current. The user program is
// also forgotten so the next draw uses the defaults.
void releaseGL() {
    auto found = rendererGL().find(ofGetCurrentGLContext());
    if (found != rendererGL().end()) {
        RendererGL& gl = found->second;
        glDeleteProgram(gl.colorProgram);
        glDeleteProgram(gl.textureProgram);
        glDeleteVertexArrays(1, &gl.vao);
        glDeleteBuffers(3, gl.buffers);
        rendererGL().erase(found);
    }
    renderer().userProgram = 0;
}

}  // namespace ofRendererDetail
