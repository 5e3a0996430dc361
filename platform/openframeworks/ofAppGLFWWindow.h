// The window: a GLFW window with an OpenGL core-profile context (4.3 asked, Mesa gives
// 4.5), GLEW initialised once. It turns GLFW's input into the framework's events: a key
// that types text arrives as the character the keyboard layout gives it, the other keys
// (F5, Escape, the arrows) as the framework's codes, each press once.
// Closing it through the window system only marks it; the main loop destroys it at the
// start of its next pass. Escape (after the application's keyPressed) ends the loop and
// leaves the window alive. Once its X display is lost, it makes no call to the window
// system any more, and the main loop forgets it (ofDisplayLoss.h).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ofConstants.h"
#include "ofEvents.h"
#include "ofGLContext.h"
#include "ofVectorMath.h"

struct GLFWwindow;

enum ofWindowMode { OF_WINDOW = 0, OF_FULLSCREEN = 1, OF_GAME_MODE = 2 };

class ofWindowSettings {
public:
    virtual ~ofWindowSettings() = default;
    int width = 1024;
    int height = 768;
    std::string title;
    ofWindowMode windowMode = OF_WINDOW;
    bool positionSet = false;
    ofVec2f position;
    void setPosition(const ofVec2f& p) { position = p; positionSet = true; }
};

class ofGLWindowSettings : public ofWindowSettings {
public:
    int glVersionMajor = 2;
    int glVersionMinor = 1;
    void setGLVersion(int major, int minor) { glVersionMajor = major; glVersionMinor = minor; }
};

class ofGLFWWindowSettings : public ofGLWindowSettings {
public:
    int numSamples = 4;
    bool doubleBuffering = true;
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8;
    int depthBits = 24;
    int stencilBits = 0;
    bool stereo = false;
    bool visible = true;
    bool iconified = false;
    bool decorated = true;
    bool resizable = true;
    int monitor = 0;
    bool multiMonitorFullScreen = false;
    std::shared_ptr<class ofAppBaseWindow> shareContextWith;
};

class ofAppBaseWindow {
public:
    virtual ~ofAppBaseWindow() = default;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual void setWindowTitle(const std::string& title) = 0;
    virtual void setVerticalSync(bool on) = 0;
    virtual void makeCurrent() = 0;
    virtual void swapBuffers() = 0;
    virtual void pollEvents() = 0;
    virtual void setWindowShouldClose() = 0;   // what Escape does
    virtual bool getWindowShouldClose() const = 0;
    virtual bool closedByWindowSystem() const = 0;
    virtual bool displayLost() const = 0;
    virtual bool isAlive() const = 0;
    virtual void destroy() = 0;
};

class ofAppGLFWWindow : public ofAppBaseWindow {
public:
    ofAppGLFWWindow() = default;
    ~ofAppGLFWWindow() override;

    // Creates the window and its context and makes it current. Returns false (and
    // logs why) when GLFW, the context or GLEW cannot be had.
    bool setup(const ofGLFWWindowSettings& settings);

    int getWidth() const override;
    int getHeight() const override;
    void setWindowTitle(const std::string& title) override;
    std::string getWindowTitle() const { return title_; }
    void setVerticalSync(bool on) override;
    void makeCurrent() override;
    void swapBuffers() override;
    void pollEvents() override;
    void setWindowShouldClose() override { escapeClose_ = true; }
    bool getWindowShouldClose() const override { return escapeClose_; }
    bool closedByWindowSystem() const override;
    bool displayLost() const override;
    bool isAlive() const override { return window_ != nullptr; }
    void destroy() override;

    GLFWwindow* getGLFWWindow() const { return window_; }
    ofGLContextId getGLContext() const { return context_; }
    const ofGLFWWindowSettings& getSettings() const { return settings_; }
    static ofAppGLFWWindow* fromGLFW(GLFWwindow* w);

private:
    static void keyCallback(GLFWwindow* w, int key, int scancode, int action, int mods);
    static void charCallback(GLFWwindow* w, unsigned int codepoint);
    static void cursorCallback(GLFWwindow* w, double x, double y);
    static void buttonCallback(GLFWwindow* w, int button, int action, int mods);
    static void scrollCallback(GLFWwindow* w, double x, double y);
    static void enterCallback(GLFWwindow* w, int entered);
    static void resizeCallback(GLFWwindow* w, int width, int height);
    static void deliverPress(ofAppGLFWWindow* self, ofKeyEventArgs& args);
    void deliverPendingKey(unsigned int codepoint = 0);  // with the character it typed, if any

    bool reachable() const;   // alive, and its display is not lost
    void framebufferSize(int& w, int& h) const;

    GLFWwindow* window_ = nullptr;
    ofGLContextId context_ = 0;   // its context, while it lives
    mutable int knownWidth_ = 0, knownHeight_ = 0;   // its size at the last query that worked
    ofGLFWWindowSettings settings_;
    std::string title_;
    bool escapeClose_ = false;
    unsigned buttons_ = 0;
    // Where the last cursor event put the pointer: button and scroll events happen
    // there, in the order of the window's events (asking GLFW instead gives where the
    // pointer is by the time the event is delivered, which may be further on).
    bool cursorKnown_ = false;
    double cursorX_ = 0, cursorY_ = 0;
    void pointerPosition(GLFWwindow* w, double& x, double& y) const;
    // A text key's press waiting for the character GLFW reports after it.
    bool keyPending_ = false;
    ofKeyEventArgs pendingKey_;
    // The code each held key's press went out with, by scancode, for its release.
    std::map<int, int> pressedAs_;
};

// GLFW's key to the framework's key code by the key's place alone: the special keys'
// codes, printable keys as the characters of a US keyboard, shifted letters upper case.
int ofKeyFromGLFW(int glfwKey, int mods);
