// main() of a GL test program: the hidden-window environment, then every test.
#include <gtest/gtest.h>

#include "GLTestEnvironment.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tamblor::test::GLEnvironment());
    return RUN_ALL_TESTS();
}
