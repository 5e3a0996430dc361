// main() of a test program that opens GL windows of its own (no shared hidden window):
// GL errors fail the tests in which they happen, then every test runs.
#include <gtest/gtest.h>

#include "GLErrors.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tamblor::test::failTestsOnGLErrors();
    return RUN_ALL_TESTS();
}
