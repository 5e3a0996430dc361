#include "ofxGuiContext.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "ofDisplayLoss.h"
#include "ofLog.h"

namespace {
// After every other listener of the draw event, so that the panels end up on top.
constexpr int kRenderPriority = OF_EVENT_ORDER_AFTER_APP + 1000;
constexpr int kButtons = 5;   // ImGui's io.MouseDown
}  // namespace

// Never destroyed: a context goes with its window (contextDestroying), and nothing may
// touch GLFW or GL during the program's static destruction.
std::map<GLFWwindow*, std::unique_ptr<ofxGuiContext>>& ofxGuiContext::contexts() {
    static auto* all = new std::map<GLFWwindow*, std::unique_ptr<ofxGuiContext>>;
    return *all;
}

ofxGuiContext* ofxGuiContext::forCurrentWindow() {
    GLFWwindow* w = glfwGetCurrentContext();
    // Setting up ImGui's GLFW side asks the window system (cursors, the pointer).
    if (!w || ofDisplayLoss::lost()) return nullptr;
    auto& all = contexts();
    auto it = all.find(w);
    if (it != all.end()) return it->second.get();
    std::unique_ptr<ofxGuiContext> made(new ofxGuiContext(w));
    if (!made->imgui_) return nullptr;
    return (all[w] = std::move(made)).get();
}

ofxGuiContext::ofxGuiContext(GLFWwindow* window) : window_(window) {
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;   // panels are placed by their owners, nothing is stored
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    // Rows of about 19 pixels, so the panels keep the heights their fixed places allow.
    ImGuiStyle& style = ImGui::GetStyle();
    style.FramePadding.y = 2;
    style.ItemSpacing.y = 2;
    // The platform side: key map, clipboard and cursors from the GLFW back end, but
    // none of its callbacks (the window owns them) and none of its polling: mouse,
    // keys and text arrive through the framework's events below.
    bool ok = ImGui_ImplGlfw_InitForOpenGL(window, false);
    ok = ok && ImGui_ImplOpenGL3_Init("#version 410 core");
    if (!ok) {
        ofLogError("ofxGui") << "Dear ImGui could not start on this window";
        ImGui::DestroyContext(imgui_);
        imgui_ = nullptr;
        ImGui::SetCurrentContext(previous);
        return;
    }
    ofCoreEvents& e = ofEvents();
    e.draw.add(this, &ofxGuiContext::onDrawBefore, OF_EVENT_ORDER_BEFORE_APP);
    e.draw.add(this, &ofxGuiContext::onDrawAfter, kRenderPriority);
    e.contextDestroying.add(this, &ofxGuiContext::onContextDestroying, OF_EVENT_ORDER_BEFORE_APP);
    e.mouseMoved.add(this, &ofxGuiContext::onMouseMoved, OF_EVENT_ORDER_BEFORE_APP);
    e.mouseDragged.add(this, &ofxGuiContext::onMouseDragged, OF_EVENT_ORDER_BEFORE_APP);
    e.mousePressed.add(this, &ofxGuiContext::onMousePressed, OF_EVENT_ORDER_BEFORE_APP);
    e.mouseReleased.add(this, &ofxGuiContext::onMouseReleased, OF_EVENT_ORDER_BEFORE_APP);
    e.mouseScrolled.add(this, &ofxGuiContext::onMouseScrolled, OF_EVENT_ORDER_BEFORE_APP);
    e.mouseExited.add(this, &ofxGuiContext::onMouseExited, OF_EVENT_ORDER_BEFORE_APP);
    e.keyPressed.add(this, &ofxGuiContext::onKeyPressed, OF_EVENT_ORDER_BEFORE_APP);
    e.keyReleased.add(this, &ofxGuiContext::onKeyReleased, OF_EVENT_ORDER_BEFORE_APP);
    e.charEvent.add(this, &ofxGuiContext::onChar, OF_EVENT_ORDER_BEFORE_APP);
    // The cursor as it is now, until the first event moves it.
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    setMousePos(float(x), float(y));
}

ofxGuiContext::~ofxGuiContext() {
    ofCoreEvents& e = ofEvents();
    e.draw.remove(this, &ofxGuiContext::onDrawBefore, OF_EVENT_ORDER_BEFORE_APP);
    e.draw.remove(this, &ofxGuiContext::onDrawAfter, kRenderPriority);
    e.contextDestroying.remove(this, &ofxGuiContext::onContextDestroying, OF_EVENT_ORDER_BEFORE_APP);
    e.mouseMoved.remove(this, &ofxGuiContext::onMouseMoved, OF_EVENT_ORDER_BEFORE_APP);
    e.mouseDragged.remove(this, &ofxGuiContext::onMouseDragged, OF_EVENT_ORDER_BEFORE_APP);
    e.mousePressed.remove(this, &ofxGuiContext::onMousePressed, OF_EVENT_ORDER_BEFORE_APP);
    e.mouseReleased.remove(this, &ofxGuiContext::onMouseReleased, OF_EVENT_ORDER_BEFORE_APP);
    e.mouseScrolled.remove(this, &ofxGuiContext::onMouseScrolled, OF_EVENT_ORDER_BEFORE_APP);
    e.mouseExited.remove(this, &ofxGuiContext::onMouseExited, OF_EVENT_ORDER_BEFORE_APP);
    e.keyPressed.remove(this, &ofxGuiContext::onKeyPressed, OF_EVENT_ORDER_BEFORE_APP);
    e.keyReleased.remove(this, &ofxGuiContext::onKeyReleased, OF_EVENT_ORDER_BEFORE_APP);
    e.charEvent.remove(this, &ofxGuiContext::onChar, OF_EVENT_ORDER_BEFORE_APP);
    shutdown();
}

// Releases the back ends' GL objects; only while this window's context is current.
void ofxGuiContext::shutdown() {
    if (!imgui_) return;
    ImGuiContext* mine = imgui_;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(mine);
    if (frameOpen_) ImGui::EndFrame();
    frameOpen_ = false;
    if (glfwGetCurrentContext() == window_) ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(mine);
    imgui_ = nullptr;
    ImGui::SetCurrentContext(previous == mine ? nullptr : previous);
}

void ofxGuiContext::onContextDestroying(ofEventArgs&) {
    if (!isCurrentWindow()) return;
    // The window destroys itself right after this: drop this context now, while its
    // GL objects can still be deleted. Removing it from the map destroys it.
    auto& all = contexts();
    auto it = all.find(window_);
    if (it != all.end()) {
        std::unique_ptr<ofxGuiContext> self = std::move(it->second);
        all.erase(it);
        // `self` goes here; nothing of this object is touched afterwards.
    }
}

bool ofxGuiContext::isCurrentWindow() const { return imgui_ && glfwGetCurrentContext() == window_; }

void ofxGuiContext::makeCurrent() {
    ImGui::SetCurrentContext(imgui_);
    if (!frameOpen_) beginFrame();
}

void ofxGuiContext::beginFrame() {
    if (!imgui_) return;
    ImGui::SetCurrentContext(imgui_);
    if (frameOpen_) ImGui::EndFrame();   // a frame nobody rendered is dropped
    ImGuiIO& io = ImGui::GetIO();
    int w = 0, h = 0, fw = 0, fh = 0;
    if (!ofDisplayLoss::lost()) {
        glfwGetWindowSize(window_, &w, &h);
        glfwGetFramebufferSize(window_, &fw, &fh);
    }
    // A query that finds the display lost leaves whatever was on the stack: the frame
    // keeps the size it had (none before the first), and the main loop ends after it.
    if (!ofDisplayLoss::lost()) {
        io.DisplaySize = ImVec2(float(w > 0 ? w : 0), float(h > 0 ? h : 0));
        if (w > 0 && h > 0) io.DisplayFramebufferScale = ImVec2(float(fw) / w, float(fh) / h);
    } else if (io.DisplaySize.x < 0 || io.DisplaySize.y < 0) {
        io.DisplaySize = ImVec2(0, 0);
    }
    auto now = std::chrono::steady_clock::now();
    float dt = lastFrame_ == std::chrono::steady_clock::time_point{}
                   ? 1.0f / 60.0f
                   : std::chrono::duration<float>(now - lastFrame_).count();
    io.DeltaTime = dt > 0 ? dt : 1e-4f;
    lastFrame_ = now;
    for (int b = 0; b < kButtons; ++b)
        io.MouseDown[b] = ((held_ | pressedSinceFrame_) >> b) & 1u;
    pressedSinceFrame_ = 0;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    rects_.clear();
    frameOpen_ = true;
}

void ofxGuiContext::renderFrame() {
    if (!imgui_ || !frameOpen_) return;
    ImGui::SetCurrentContext(imgui_);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    frameOpen_ = false;
    lastRects_ = rects_;
}

void ofxGuiContext::onDrawBefore(ofEventArgs&) {
    if (isCurrentWindow()) beginFrame();
}
void ofxGuiContext::onDrawAfter(ofEventArgs&) {
    if (isCurrentWindow()) renderFrame();
}

bool ofxGuiContext::overPanel(float x, float y) const {
    const auto& rects = frameOpen_ && !rects_.empty() ? rects_ : lastRects_;
    for (auto& r : rects)
        if (r.inside(x, y)) return true;
    return false;
}

void ofxGuiContext::setMousePos(float x, float y) {
    if (!imgui_) return;
    ImGui::SetCurrentContext(imgui_);
    ImGui::GetIO().MousePos = ImVec2(x, y);
}

bool ofxGuiContext::onMouseMoved(ofMouseEventArgs& m) {
    setMousePos(m.x, m.y);
    return false;
}

bool ofxGuiContext::onMouseDragged(ofMouseEventArgs& m) {
    setMousePos(m.x, m.y);
    return captured_ != 0;
}

bool ofxGuiContext::onMousePressed(ofMouseEventArgs& m) {
    if (!imgui_ || m.button < 0 || m.button >= kButtons) return false;
    unsigned bit = 1u << m.button;
    held_ |= bit;
    pressedSinceFrame_ |= bit;
    ImGui::SetCurrentContext(imgui_);
    // Decided where ImGui sees the pointer (the last move event), so that the panels
    // take exactly the presses ImGui acts on.
    ImVec2 at = ImGui::GetIO().MousePos;
    bool take = overPanel(at.x, at.y) || ImGui::IsAnyItemActive();
    if (take) captured_ |= bit;
    return take;
}

bool ofxGuiContext::onMouseReleased(ofMouseEventArgs& m) {
    if (!imgui_ || m.button < 0 || m.button >= kButtons) return false;
    unsigned bit = 1u << m.button;
    held_ &= ~bit;
    bool taken = (captured_ & bit) != 0;
    captured_ &= ~bit;
    return taken;
}

bool ofxGuiContext::onMouseScrolled(ofMouseEventArgs& m) {
    if (!imgui_) return false;
    ImGui::SetCurrentContext(imgui_);
    ImVec2 at = ImGui::GetIO().MousePos;
    if (!overPanel(at.x, at.y)) return false;
    ImGui_ImplGlfw_ScrollCallback(window_, m.scrollX, m.scrollY);
    return true;
}

bool ofxGuiContext::onMouseExited(ofMouseEventArgs&) {
    setMousePos(-FLT_MAX, -FLT_MAX);
    return false;
}

void ofxGuiContext::onKeyPressed(ofKeyEventArgs& k) {
    if (!imgui_) return;
    ImGui::SetCurrentContext(imgui_);
    ImGui_ImplGlfw_KeyCallback(window_, k.keycode, k.scancode, GLFW_PRESS, k.modifiers);
}
void ofxGuiContext::onKeyReleased(ofKeyEventArgs& k) {
    if (!imgui_) return;
    ImGui::SetCurrentContext(imgui_);
    ImGui_ImplGlfw_KeyCallback(window_, k.keycode, k.scancode, GLFW_RELEASE, k.modifiers);
}
void ofxGuiContext::onChar(unsigned int& c) {
    if (!imgui_) return;
    ImGui::SetCurrentContext(imgui_);
    ImGui_ImplGlfw_CharCallback(window_, c);
}
