#include "ofAppGLFWWindow.h"

#include <GLFW/glfw3.h>

#include <set>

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
void errorCallback(int code, const char* text) { ofLogError("ofAppGLFWWindow") << "GLFW error " << code << ": " << text; }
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
    // Printable keys arrive as their (unshifted, US layout) characters.
    if (key >= 32 && key < 127) return key;
    return key;
}

ofAppGLFWWindow::~ofAppGLFWWindow() { destroy(); }

ofAppGLFWWindow* ofAppGLFWWindow::fromGLFW(GLFWwindow* w) {
    return static_cast<ofAppGLFWWindow*>(glfwGetWindowUserPointer(w));
}

bool ofAppGLFWWindow::setup(const ofGLFWWindowSettings& s) {
    settings_ = s;
    if (!glfwReady) {
        glfwSetErrorCallback(errorCallback);
        if (!glfwInit()) {
            ofLogError("ofAppGLFWWindow") << "GLFW could not start (no display?)";
            return false;
        }
        glfwReady = true;
    }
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
    ofSetGLContextAlive(true);
    ofGetGLLimits();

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
    ofRendererDetail::setupForWindow(getWidth(), getHeight());
    return true;
}

int ofAppGLFWWindow::getWidth() const {
    if (!window_) return settings_.width;
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    return w;
}
int ofAppGLFWWindow::getHeight() const {
    if (!window_) return settings_.height;
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    return h;
}

void ofAppGLFWWindow::setWindowTitle(const std::string& title) {
    title_ = title;
    if (window_) glfwSetWindowTitle(window_, title.c_str());
}
void ofAppGLFWWindow::setVerticalSync(bool on) {
    if (window_) glfwSwapInterval(on ? 1 : 0);
}
void ofAppGLFWWindow::makeCurrent() {
    if (window_) glfwMakeContextCurrent(window_);
}
void ofAppGLFWWindow::swapBuffers() {
    if (window_) glfwSwapBuffers(window_);
}
void ofAppGLFWWindow::pollEvents() {
    if (window_) glfwPollEvents();
}
bool ofAppGLFWWindow::closedByWindowSystem() const { return window_ && glfwWindowShouldClose(window_); }

void ofAppGLFWWindow::destroy() {
    if (!window_) return;
    glfwMakeContextCurrent(window_);
    ofEventArgs args;
    ofEvents().contextDestroying.notify(args);
    ofRendererDetail::releaseGL();
    ofSetGLContextAlive(false);
    glfwDestroyWindow(window_);
    window_ = nullptr;
}

// ---- GLFW input to the framework's events ----

void ofAppGLFWWindow::keyCallback(GLFWwindow* w, int key, int scancode, int action, int mods) {
    ofKeyEventArgs args;
    args.key = ofKeyFromGLFW(key, mods);
    args.keycode = key;
    args.scancode = scancode;
    args.modifiers = mods;
    if (action == GLFW_RELEASE) {
        pressedKeys().erase(args.key);
        args.type = ofKeyEventArgs::Released;
        ofEvents().keyReleased.notify(args);
    } else {
        pressedKeys().insert(args.key);
        args.type = ofKeyEventArgs::Pressed;
        ofEvents().keyPressed.notify(args);
    }
}

void ofAppGLFWWindow::charCallback(GLFWwindow*, unsigned int codepoint) { ofEvents().charEvent.notify(codepoint); }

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
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    ofMouseEventArgs args;
    args.x = float(x);
    args.y = float(y);
    args.type = entered ? ofMouseEventArgs::Entered : ofMouseEventArgs::Exited;
    if (entered) ofEvents().mouseEntered.notify(args);
    else ofEvents().mouseExited.notify(args);
}

void ofAppGLFWWindow::resizeCallback(GLFWwindow*, int width, int height) {
    ofResizeEventArgs args;
    args.width = width;
    args.height = height;
    ofEvents().windowResized.notify(args);
}
