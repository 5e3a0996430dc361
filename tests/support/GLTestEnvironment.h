// The GL test environment: one hidden 4.3 core-profile GLFW window whose context stays
// current for the whole test program (link tamblor_gltest_main, or add the environment
// in your own main). GL misuse in one case leaks into the next, so cases check that no
// GL error is pending when they end (EXPECT_NO_GL_ERROR).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ofAppGLFWWindow;

namespace tamblor::test {

// A hidden window of that size with a 4.3 core-profile context, current; null (logged)
// when none can be had.
std::unique_ptr<ofAppGLFWWindow> openHiddenWindow(int width, int height);

class GLEnvironment : public ::testing::Environment {
public:
    explicit GLEnvironment(int width = 640, int height = 480) : width_(width), height_(height) {}
    void SetUp() override;
    void TearDown() override;
    static ofAppGLFWWindow* window();   // null when no context could be had
private:
    int width_, height_;
};

// Skips the calling test when the environment has no context.
#define REQUIRE_GL_CONTEXT()                                                  \
    do {                                                                      \
        if (!::tamblor::test::GLEnvironment::window())                        \
            GTEST_SKIP() << "no OpenGL 4.3 context on this machine";          \
    } while (0)

#define EXPECT_NO_GL_ERROR() EXPECT_EQ(ofGetGLErrors(), "") << "GL error pending"

// A data folder of its own for the calling test (removed at destruction), set as the
// framework's data root while the object lives.
class TempDataFolder {
public:
    TempDataFolder();
    ~TempDataFolder();
    const std::string& path() const { return path_; }   // ends with '/'
private:
    std::string path_, previous_;
};

}  // namespace tamblor::test
