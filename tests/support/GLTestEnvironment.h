// The GL test environment: one hidden 4.3 core-profile GLFW window whose context stays
// current for the whole test program (link tamblor_gltest_main, or add the environment
// in your own main). GL misuse in one case leaks into the next, so a GL error fails the
// case during which it was reported (GLErrors.h), and cases check that none is pending
// when they end (EXPECT_NO_GL_ERROR).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ofAppGLFWWindow;

namespace tamblor::test {

// A hidden window of that size with a 4.3 core-profile context, current; null when none
// can be had, with the window's reason kept for noGLReason().
std::unique_ptr<ofAppGLFWWindow> openHiddenWindow(int width, int height);

// A GL test that finds no context fails, so that no run can pass having run no GL. Only
// TAMBLOR_TEST_SKIP_WITHOUT_GL=1 in the environment turns those failures into skips, for
// a machine known to have no display.
bool skipWithoutGL();
// Why the last hidden window could not be opened (the window's own lines), or where to look.
std::string noGLReason();

class GLEnvironment : public ::testing::Environment {
public:
    explicit GLEnvironment(int width = 640, int height = 480) : width_(width), height_(height) {}
    void SetUp() override;
    void TearDown() override;
    static ofAppGLFWWindow* window();   // null when no context could be had
private:
    int width_, height_;
};

// Ends the calling test (or fixture set-up) for want of a GL context: a failure with the
// reason, or a skip when TAMBLOR_TEST_SKIP_WITHOUT_GL=1 asks for one.
#define END_TEST_WITHOUT_GL()                                                               \
    do {                                                                                    \
        if (::tamblor::test::skipWithoutGL()) GTEST_SKIP() << ::tamblor::test::noGLReason(); \
        GTEST_FAIL() << ::tamblor::test::noGLReason()                                       \
                     << " (TAMBLOR_TEST_SKIP_WITHOUT_GL=1 skips GL tests instead)";         \
    } while (0)

// Ends the calling test as above when the environment has no context.
#define REQUIRE_GL_CONTEXT()                                                   \
    do {                                                                       \
        if (!::tamblor::test::GLEnvironment::window()) END_TEST_WITHOUT_GL();  \
    } while (0)

#define EXPECT_NO_GL_ERROR() EXPECT_EQ(ofGetGLErrors(), "") << "GL error pending"

// A data folder of its own for the calling test (removed at destruction), set as the
// framework's data root while the object lives. When no folder can be made the
// constructor throws, which ends the test as a failure.
class TempDataFolder {
public:
    TempDataFolder();
    ~TempDataFolder();
    const std::string& path() const { return path_; }   // ends with '/'
private:
    std::string path_, previous_;
};

}  // namespace tamblor::test
