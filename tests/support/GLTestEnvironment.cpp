#include "GLTestEnvironment.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "ofAppGLFWWindow.h"
#include "ofGraphics.h"
#include "ofUtils.h"

namespace tamblor::test {

namespace {
std::unique_ptr<ofAppGLFWWindow>& theWindow() {
    static std::unique_ptr<ofAppGLFWWindow> w;
    return w;
}
}  // namespace

std::unique_ptr<ofAppGLFWWindow> openHiddenWindow(int width, int height) {
    ofGLFWWindowSettings s;
    s.width = width;
    s.height = height;
    s.setGLVersion(4, 3);
    s.visible = false;
    auto w = std::make_unique<ofAppGLFWWindow>();
    if (!w->setup(s)) return nullptr;
    return w;
}

void GLEnvironment::SetUp() { theWindow() = openHiddenWindow(width_, height_); }

void GLEnvironment::TearDown() { theWindow().reset(); }

ofAppGLFWWindow* GLEnvironment::window() { return theWindow().get(); }

TempDataFolder::TempDataFolder() {
    char pattern[] = "/tmp/tamblor-test-XXXXXX";
    char* made = mkdtemp(pattern);
    path_ = std::string(made ? made : "/tmp") + "/";
    previous_ = ofGetDataPathRoot();
    ofSetDataPathRoot(path_);
}

TempDataFolder::~TempDataFolder() {
    ofSetDataPathRoot(previous_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace tamblor::test
