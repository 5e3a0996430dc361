// main() of a GL test program: GL errors fail the tests in which they happen, the
// hidden-window environment, then every test.
#include <gtest/gtest.h>

#include "GLErrors.h"
#include "GLTestEnvironment.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tamblor::test::failTestsOnGLErrors();
    ::testing::AddGlobalTestEnvironment(new tamblor::test::GLEnvironment());
    return RUN_ALL_TESTS();
}
