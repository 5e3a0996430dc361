// One Dear ImGui context per window, shared by every panel drawn in it. It hooks the
// main loop's draw event: a frame starts before the application draws and is rendered
// after it, so panels drawn in a frame appear at its end, over everything else.
// Input comes from the framework's events (the window's GLFW callbacks stay the
// window's): the panels listen before the application and take a mouse press (and the
// drag and release that follow it) or a scroll over a panel, so the camera behind
// them does not see it. Created at a panel's first draw; released with the window.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "ofEvents.h"
#include "ofGraphics.h"

struct GLFWwindow;
struct ImGuiContext;

class ofxGuiContext {
public:
    // The context of the window whose GL context is current, made on first use.
    // Null when no window is current.
    static ofxGuiContext* forCurrentWindow();

    ~ofxGuiContext();
    ofxGuiContext(const ofxGuiContext&) = delete;
    ofxGuiContext& operator=(const ofxGuiContext&) = delete;

    // Makes this context ImGui's current one and opens a frame when none is open.
    void makeCurrent();
    void beginFrame();
    void renderFrame();
    bool frameOpen() const { return frameOpen_; }

    // A panel reports where it was drawn, for deciding who takes a mouse press.
    void reportPanelRect(const ofRectangle& r) { rects_.push_back(r); }
    bool overPanel(float x, float y) const;
    bool capturesMouse() const { return captured_ != 0; }
    GLFWwindow* window() const { return window_; }

private:
    explicit ofxGuiContext(GLFWwindow* window);
    void onDrawBefore(ofEventArgs&);
    void onDrawAfter(ofEventArgs&);
    void onContextDestroying(ofEventArgs&);
    bool onMouseMoved(ofMouseEventArgs& m);
    bool onMouseDragged(ofMouseEventArgs& m);
    bool onMousePressed(ofMouseEventArgs& m);
    bool onMouseReleased(ofMouseEventArgs& m);
    bool onMouseScrolled(ofMouseEventArgs& m);
    bool onMouseExited(ofMouseEventArgs& m);
    void onKeyPressed(ofKeyEventArgs& k);
    void onKeyReleased(ofKeyEventArgs& k);
    void onChar(unsigned int& c);
    void setMousePos(float x, float y);
    bool isCurrentWindow() const;
    void shutdown();

    static std::map<GLFWwindow*, std::unique_ptr<ofxGuiContext>>& contexts();

    GLFWwindow* window_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    bool frameOpen_ = false;
    std::chrono::steady_clock::time_point lastFrame_{};
    // Panel rectangles of the frame being built and of the last rendered frame.
    std::vector<ofRectangle> rects_, lastRects_;
    // Buttons: held now, and pressed since the last frame (a click shorter than a
    // frame still reaches ImGui as a press).
    unsigned held_ = 0, pressedSinceFrame_ = 0;
    unsigned captured_ = 0;   // buttons whose press the panels took
};
