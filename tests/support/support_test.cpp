// The test support itself: a data folder that cannot be made ends the test as a failure,
// and the framework keeps the data root it had (nothing else is used or removed).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "GLTestEnvironment.h"
#include "ofUtils.h"

namespace {

TEST(TempDataFolder, ThrowsWhenNoFolderCanBeMade) {
    const std::string parent = std::filesystem::temp_directory_path() / "tamblor-support-test";
    std::filesystem::create_directories(parent);
    std::ofstream(parent + "/keep") << "kept";
    const char* old = std::getenv("TMPDIR");
    const std::string previous = old ? old : "";
    setenv("TMPDIR", (parent + "/missing").c_str(), 1);
    const std::string root = ofGetDataPathRoot();

    EXPECT_THROW(tamblor::test::TempDataFolder data, std::runtime_error);
    EXPECT_EQ(ofGetDataPathRoot(), root);
    EXPECT_TRUE(std::filesystem::exists(parent + "/keep"));

    if (old) setenv("TMPDIR", previous.c_str(), 1);
    else unsetenv("TMPDIR");
    std::filesystem::remove_all(parent);
}

}  // namespace
