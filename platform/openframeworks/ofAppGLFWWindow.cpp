#include "ofAppGLFWWindow.h"

#include <GLFW/glfw3.h>

#include <set>

#include "ofDisplayLoss.h"
#include "ofGLDebug.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofLog.h"

namespace {
bool glfwReady = false;
bool glewReady = false;
std::set<int>& pressedKeys() {
    static std::set<int> keys;
    return keys;
}
void errorCallback(int code, const char* text) {
    // Once the display is gone, what fails is said by the one line about its loss.
    if (ofDisplayLoss::lost()) return;
    ofLogError("ofAppGLFWWindow") << "GLFW error " << code << ": " << text;
}
}  // namespace

bool ofGetKeyPressed(int key) {
    if (key < 0) return !pressedKeys().empty();
    return pressedKeys().count(key) > 0;
}

int ofKeyFromGLFW(int key, int mods) {
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) {
        bool upper = (mods & GLFW_MOD_SHIFT) != 0;
        if (mods & GLFW_MOD_CAPS_LOCK) upper = !upper;
        return upper ? key : key - GLFW_KEY_A + 'a';
    }
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) return OF_KEY_F1 + (key - GLFW_KEY_F1);
    switch (key) {
        case GLFW_KEY_ESCAPE: return OF_KEY_ESC;
        case GLFW_KEY_ENTER: case GLFW_KEY_KP_ENTER: return OF_KEY_RETURN;
        case GLFW_KEY_BACKSPACE: return OF_KEY_BACKSPACE;
        case GLFW_KEY_DELETE: return OF_KEY_DEL;
        case GLFW_KEY_TAB: return '\t';
        case GLFW_KEY_LEFT: return OF_KEY_LEFT;
        case GLFW_KEY_RIGHT: return OF_KEY_RIGHT;
        case GLFW_KEY_UP: return OF_KEY_UP;
        case GLFW_KEY_DOWN: return OF_KEY_DOWN;
        case GLFW_KEY_PAGE_UP: return OF_KEY_PAGE_UP;
        case GLFW_KEY_PAGE_DOWN: return OF_KEY_PAGE_DOWN;
        case GLFW_KEY_HOME: return OF_KEY_HOME;
        case GLFW_KEY_END: return OF_KEY_END;
        case GLFW_KEY_INSERT: return OF_KEY_INSERT;
        default: break;
    }
    // GLFW names printable keys after their place on a US keyboard.
    if (key >= 32 && key < 127) return key;
    return key;
}

namespace {

// Keys whose press may type a character: GLFW's printable keys, the keypad's digits and
// operators, and keys GLFW has no name for (a layout may still give them a character).
bool typesText(int key) {
    return key == GLFW_KEY_UNKNOWN || (key >= GLFW_KEY_SPACE && key <= GLFW_KEY_WORLD_2) ||
           (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_EQUAL && key != GLFW_KEY_KP_ENTER);
}

// The first code point of UTF-8 text, 0 when there is none.
unsigned firstCodePoint(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (!s || !s[0]) return 0;
    if (s[0] < 0x80) return s[0];
    const int extra = s[0] >= 0xF0 ? 3 : s[0] >= 0xE0 ? 2 : s[0] >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0;
    unsigned c = s[0] & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    return c;
}

// A text key that typed no character (Ctrl or Alt held, a dead key): the character the
// layout puts on it, shifted letters upper case; failing that, its US-layout code.
int layoutKey(int key, int scancode, int mods) {
    // GLFW names only the keys it knows (and reports an error for the others).
    const unsigned c = key == GLFW_KEY_UNKNOWN ? 0 : firstCodePoint(glfwGetKeyName(key, scancode));
    if (c == 0) return ofKeyFromGLFW(key, mods);
    bool upper = (mods & GLFW_MOD_SHIFT) != 0;
    if (mods & GLFW_MOD_CAPS_LOCK) upper = !upper;
    if (upper && c >= 'a' && c <= 'z') return int(c - 'a' + 'A');
    return int(c);
}

}  // namespace

ofAppGLFWWindow::~ofAppGLFWWindow() { destroy(); }

ofAppGLFWWindow* ofAppGLFWWindow::fromGLFW(GLFWwindow* w) {
    return static_cast<ofAppGLFWWindow*>(glfwGetWindowUserPointer(w));
}

bool ofAppGLFWWindow::setup(const ofGLFWWindowSettings& s) {
    settings_ = s;
    if (!glfwReady) {
        glfwSetErrorCallback(errorCallback);
        ofDisplayLoss::takeIOErrors();
        if (!glfwInit()) {
            ofLogError("ofAppGLFWWindow") << "GLFW could not start (no display?)";
            return false;
        }
        glfwReady = true;
    }
    const ofDisplayLoss::WindowSetup making;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, s.glVersionMajor);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, s.glVersionMinor);
    if (s.glVersionMajor > 3 || (s.glVersionMajor == 3 && s.glVersionMinor >= 2))
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_SAMPLES, s.numSamples);
    glfwWindowHint(GLFW_RED_BITS, s.redBits);
    glfwWindowHint(GLFW_GREEN_BITS, s.greenBits);
    glfwWindowHint(GLFW_BLUE_BITS, s.blueBits);
    glfwWindowHint(GLFW_ALPHA_BITS, s.alphaBits);
    glfwWindowHint(GLFW_DEPTH_BITS, s.depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, s.stencilBits);
    glfwWindowHint(GLFW_STEREO, s.stereo);
    glfwWindowHint(GLFW_DOUBLEBUFFER, s.doubleBuffering);
    glfwWindowHint(GLFW_VISIBLE, s.visible);
    glfwWindowHint(GLFW_DECORATED, s.decorated);
    glfwWindowHint(GLFW_RESIZABLE, s.resizable);
#ifndef NDEBUG
    glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, GLFW_TRUE);   // full messages for the debug callback
#endif
    window_ = glfwCreateWindow(s.width, s.height, s.title.c_str(), nullptr, nullptr);
    if (!window_) {
        ofLogError("ofAppGLFWWindow") << "could not create a window with an OpenGL " << s.glVersionMajor << "."
                                      << s.glVersionMinor << " context";
        return false;
    }
    title_ = s.title;
    if (s.positionSet) glfwSetWindowPos(window_, int(s.position.x), int(s.position.y));
    glfwSetWindowUserPointer(window_, this);
    glfwMakeContextCurrent(window_);
    if (!glewReady) {
        glewExperimental = GL_TRUE;
        GLenum e = glewInit();
        if (e != GLEW_OK) {
            ofLogError("ofAppGLFWWindow") << "GLEW could not start: " << glewGetErrorString(e);
            glfwDestroyWindow(window_);
            window_ = nullptr;
            return false;
        }
        glewReady = true;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    context_ = ofAddGLContext(window_);
    ofGetGLLimits();
    ofEnableGLDebugOutputForNewContext();

    glfwSetKeyCallback(window_, keyCallback);
    glfwSetCharCallback(window_, charCallback);
    glfwSetCursorPosCallback(window_, cursorCallback);
    glfwSetMouseButtonCallback(window_, buttonCallback);
    glfwSetScrollCallback(window_, scrollCallback);
    glfwSetCursorEnterCallback(window_, enterCallback);
    glfwSetFramebufferSizeCallback(window_, resizeCallback);

    // The framework's initial drawing state: alpha blending on, depth test off.
    ofSetStyle(ofStyle());
    ofDisableDepthTest();
    glfwGetFramebufferSize(window_, &knownWidth_, &knownHeight_);
    ofRendererDetail::setupForWindow(getWidth(), getHeight());
    return true;
}

// After the display is lost no call goes to the window system: each could only fail, and
// a size query that fails leaves whatever was on the stack. The window keeps the last
// size it knew, and swaps and events stop.
bool ofAppGLFWWindow::reachable() const { return window_ && !ofDisplayLoss::lost(); }

void ofAppGLFWWindow::framebufferSize(int& w, int& h) const {
    if (!window_) {
        w = settings_.width;
        h = settings_.height;
        return;
    }
    if (reachable()) {
        int qw = 0, qh = 0;
        glfwGetFramebufferSize(window_, &qw, &qh);
        // Kept only when this very query did not find the display gone.
        if (!ofDisplayLoss::lost()) {
            knownWidth_ = qw;
            knownHeight_ = qh;
        }
    }
    w = knownWidth_;
    h = knownHeight_;
}
int ofAppGLFWWindow::getWidth() const {
    int w, h;
    framebufferSize(w, h);
    return w;
}
int ofAppGLFWWindow::getHeight() const {
    int w, h;
    framebufferSize(w, h);
    return h;
}

void ofAppGLFWWindow::setWindowTitle(const std::string& title) {
    title_ = title;
    if (reachable()) glfwSetWindowTitle(window_, title.c_str());
}
void ofAppGLFWWindow::setVerticalSync(bool on) {
    if (reachable()) glfwSwapInterval(on ? 1 : 0);
}
void ofAppGLFWWindow::makeCurrent() {
    if (reachable()) ofSetCurrentGLContext(context_);
}
void ofAppGLFWWindow::swapBuffers() {
    if (reachable()) glfwSwapBuffers(window_);
}
void ofAppGLFWWindow::pollEvents() {
    if (reachable()) glfwPollEvents();
    deliverPendingKey();
}
bool ofAppGLFWWindow::closedByWindowSystem() const { return window_ && glfwWindowShouldClose(window_); }
bool ofAppGLFWWindow::displayLost() const { return ofDisplayLoss::lost(); }

void ofAppGLFWWindow::destroy() {
    if (!window_) return;
    if (ofDisplayLoss::lost()) {
        // Destroying the window or its context would talk to the dead display (GLX, the
        // panels' cursors). The window is forgotten instead, as one the window system
        // destroyed: its context counts as gone, so the GL names made in it are not
        // deleted (they go with the process), and no listener is told.
        glfwSetWindowUserPointer(window_, nullptr);
        ofRemoveGLContext(context_);
        window_ = nullptr;
        context_ = 0;
        return;
    }
    // Its own names are released in its own context; another window that was current
    // stays current.
    const ofGLContextId previous = ofGetCurrentGLContext();
    ofSetCurrentGLContext(context_);
    ofEventArgs args;
    ofEvents().contextDestroying.notify(args);
    ofRendererDetail::releaseGL();
    ofRemoveGLContext(context_);
    glfwDestroyWindow(window_);
    window_ = nullptr;
    context_ = 0;
    if (previous != 0 && ofIsGLContextAlive(previous)) ofSetCurrentGLContext(previous);
}

// ---- GLFW input to the framework's events ----

// A press of a text key waits for the character that GLFW reports right after it (from
// the same X event) and goes out with that character as its key; one that typed none
// goes out with the key's layout character before whatever event comes next. Either way
// each press is delivered once. Its release carries the code its press was given.
void ofAppGLFWWindow::keyCallback(GLFWwindow* w, int key, int scancode, int action, int mods) {
    ofAppGLFWWindow* self = fromGLFW(w);
    if (self) self->deliverPendingKey();
    ofKeyEventArgs args;
    args.keycode = key;
    args.scancode = scancode;
    args.modifiers = mods;
    if (action == GLFW_RELEASE) {
        args.key = typesText(key) ? layoutKey(key, scancode, mods) : ofKeyFromGLFW(key, mods);
        if (self) {
            auto it = self->pressedAs_.find(scancode);
            if (it != self->pressedAs_.end()) {
                args.key = it->second;
                self->pressedAs_.erase(it);
            }
        }
        pressedKeys().erase(args.key);
        args.type = ofKeyEventArgs::Released;
        ofEvents().keyReleased.notify(args);
        return;
    }
    args.type = ofKeyEventArgs::Pressed;
    if (self && typesText(key)) {
        args.key = layoutKey(key, scancode, mods);
        self->pendingKey_ = args;
        self->keyPending_ = true;
        return;
    }
    args.key = ofKeyFromGLFW(key, mods);
    deliverPress(self, args);
}

void ofAppGLFWWindow::deliverPress(ofAppGLFWWindow* self, ofKeyEventArgs& args) {
    if (self) self->pressedAs_[args.scancode] = args.key;
    pressedKeys().insert(args.key);
    ofEvents().keyPressed.notify(args);
}

void ofAppGLFWWindow::deliverPendingKey(unsigned int codepoint) {
    if (!keyPending_) return;
    keyPending_ = false;
    ofKeyEventArgs args = pendingKey_;
    if (codepoint != 0) {
        args.key = int(codepoint);
        args.codepoint = codepoint;
    }
    deliverPress(this, args);
}

void ofAppGLFWWindow::charCallback(GLFWwindow* w, unsigned int codepoint) {
    if (ofAppGLFWWindow* self = fromGLFW(w)) self->deliverPendingKey(codepoint);
    ofEvents().charEvent.notify(codepoint);
}

void ofAppGLFWWindow::pointerPosition(GLFWwindow* w, double& x, double& y) const {
    if (cursorKnown_) {
        x = cursorX_;
        y = cursorY_;
    } else {
        glfwGetCursorPos(w, &x, &y);
    }
}

void ofAppGLFWWindow::cursorCallback(GLFWwindow* w, double x, double y) {
    ofAppGLFWWindow* self = fromGLFW(w);
    if (self) {
        self->deliverPendingKey();
        self->cursorKnown_ = true;
        self->cursorX_ = x;
        self->cursorY_ = y;
    }
    ofMouseEventArgs args;
    args.x = float(x);
    args.y = float(y);
    ofEvents().mouseX = int(x);
    ofEvents().mouseY = int(y);
    if (self && self->buttons_) {
        args.type = ofMouseEventArgs::Dragged;
        for (int b = 0; b < 8; ++b)
            if (self->buttons_ & (1u << b)) {
                args.button = b;
                break;
            }
        ofEvents().mouseDragged.notify(args);
    } else {
        args.type = ofMouseEventArgs::Moved;
        ofEvents().mouseMoved.notify(args);
    }
}

void ofAppGLFWWindow::buttonCallback(GLFWwindow* w, int button, int action, int mods) {
    ofAppGLFWWindow* self = fromGLFW(w);
    if (self) self->deliverPendingKey();
    double x = 0, y = 0;
    if (self) self->pointerPosition(w, x, y);
    else glfwGetCursorPos(w, &x, &y);
    ofMouseEventArgs args;
    args.x = float(x);
    args.y = float(y);
    args.button = button;
    args.modifiers = mods;
    if (action == GLFW_PRESS) {
        if (self) self->buttons_ |= (1u << button);
        ofEvents().pressedButtons |= (1u << button);
        args.type = ofMouseEventArgs::Pressed;
        ofEvents().mousePressed.notify(args);
    } else {
        if (self) self->buttons_ &= ~(1u << button);
        ofEvents().pressedButtons &= ~(1u << button);
        args.type = ofMouseEventArgs::Released;
        ofEvents().mouseReleased.notify(args);
    }
}

void ofAppGLFWWindow::scrollCallback(GLFWwindow* w, double sx, double sy) {
    ofAppGLFWWindow* self = fromGLFW(w);
    if (self) self->deliverPendingKey();
    double x = 0, y = 0;
    if (self) self->pointerPosition(w, x, y);
    else glfwGetCursorPos(w, &x, &y);
    ofMouseEventArgs args;
    args.type = ofMouseEventArgs::Scrolled;
    args.x = float(x);
    args.y = float(y);
    args.scrollX = float(sx);
    args.scrollY = float(sy);
    ofEvents().mouseScrolled.notify(args);
}

void ofAppGLFWWindow::enterCallback(GLFWwindow* w, int entered) {
    if (ofAppGLFWWindow* self = fromGLFW(w)) self->deliverPendingKey();
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    ofMouseEventArgs args;
    args.x = float(x);
    args.y = float(y);
    args.type = entered ? ofMouseEventArgs::Entered : ofMouseEventArgs::Exited;
    if (entered) ofEvents().mouseEntered.notify(args);
    else ofEvents().mouseExited.notify(args);
}

void ofAppGLFWWindow::resizeCallback(GLFWwindow* w, int width, int height) {
    if (ofAppGLFWWindow* self = fromGLFW(w)) self->deliverPendingKey();
    ofResizeEventArgs args;
    args.width = width;
    args.height = height;
    ofEvents().windowResized.notify(args);
}
