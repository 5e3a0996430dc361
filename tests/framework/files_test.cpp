// Paths and files: the data folder beside the executable, mixed separators.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include "ofFileUtils.h"
#include "ofUtils.h"

namespace {

// Reads the /proc/self/exe link, leaving one byte of the buffer spare; on failure n is -1, the
// path is empty, npos + 1 wraps to 0 and the result is "". The trailing '/' is kept so that
// "data/..." can be appended directly.
std::string executableFolder() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string path(buffer, size_t(n > 0 ? n : 0));
    return path.substr(0, path.find_last_of('/') + 1);
}

TEST(DataPath, ResolvesBesideTheExecutable) {
    EXPECT_EQ(ofToDataPath("base-settings.xml"), executableFolder() + "data/base-settings.xml");
    EXPECT_EQ(ofToDataPath("/etc/hostname"), "/etc/hostname") << "an absolute path stays";
}

TEST(DataPath, FollowsAnotherRoot) {
    // The empty root set after this restores the executable-relative default; without it, later
    // tests would resolve under /tmp/somewhere.
    ofSetDataPathRoot("/tmp/somewhere");
    EXPECT_EQ(ofToDataPath("a.xml"), "/tmp/somewhere/a.xml");
    ofSetDataPathRoot("");
    EXPECT_EQ(ofToDataPath("a.xml"), executableFolder() + "data/a.xml");
}

TEST(FilePath, TreatsBothSeparatorsAlike) {
    struct Case {
        std::string path, folder, name;
    } cases[] = {
        {"/a/b/c.comp", "/a/b/", "c.comp"},
        {"\\a\\b\\c.comp", "\\a\\b\\", "c.comp"},
        {"/a/b\\shaders/c.comp", "/a/b\\shaders/", "c.comp"},
    };
    // The folder keeps whichever separator ends it, and a leading backslash counts as absolute
    // just like '/'.
    for (const Case& c : cases) {
        EXPECT_EQ(ofFilePath::getEnclosingDirectory(c.path), c.folder) << c.path;
        EXPECT_EQ(ofFilePath::getFileName(c.path), c.name) << c.path;
        EXPECT_TRUE(ofFilePath::isAbsolute(c.path)) << c.path;
    }
    EXPECT_EQ(ofFilePath::join("/a/", "b"), "/a/b");
    EXPECT_EQ(ofFilePath::join("\\a\\", "b"), "\\a\\b");
    // join adds a '/' only when the first part has no trailing separator.
    EXPECT_EQ(ofFilePath::join("/a", "b"), "/a/b");
}

TEST(File, BackslashesSeparateFoldersWhenOpening) {
    std::string path = "/tmp/tamblor-files-test.txt";
    // The file is written with forward slashes and read back with backslashes; if this assertion
    // fails, the test returns before the removal at its end.
    ASSERT_TRUE(ofBufferToFile(path, ofBuffer(std::string("text"))));
    EXPECT_EQ(ofBufferFromFile("\\tmp\\tamblor-files-test.txt").getText(), "text");
    EXPECT_TRUE(ofFile::doesFileExist("\\tmp/tamblor-files-test.txt"));
    ofFile::removeFile(path);
}

TEST(File, MissingFileReadsEmpty) {
    EXPECT_EQ(ofBufferFromFile("/nonexistent/file.txt").size(), 0u);
    EXPECT_EQ(ofBufferFromFile("/tmp").size(), 0u) << "a folder reads as empty";
}

TEST(ToString, FixedPrecision) {
    // Rounding 29.97 to one digit carries into the tens, giving "30.0"; without a precision
    // argument, trailing zeros are dropped, so 100.0f prints as "100".
    EXPECT_EQ(ofToString(29.97f, 1), "30.0");
    EXPECT_EQ(ofToString(30.0f, 1), "30.0");
    EXPECT_EQ(ofToString(0.9f), "0.9");
    EXPECT_EQ(ofToString(100.0f), "100");
}

}  // namespace
