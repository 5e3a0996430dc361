#include "GLErrors.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ofGLDebug.h"

namespace tamblor::test {

namespace {

// Never destroyed: a GL call after main may still report.
struct Reported {
    std::mutex mutex;
    std::vector<std::string> lines;
};
Reported& reported() {
    static Reported* r = new Reported;
    return *r;
}

void record(const std::string& line) {
    Reported& r = reported();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.lines.push_back(line);
}

// Checks at each boundary of a test, so that an error counts against the test (or the
// set-up and tear-down around it) during which it was reported.
// A failure of the test where it is defined, or of the program around the tests.
class GLErrorListener : public ::testing::EmptyTestEventListener {
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override {
        fail("while the environment was set up", __FILE__, __LINE__);
    }
    void OnTestStart(const ::testing::TestInfo& t) override {
        fail("before the test began, in its suite's set-up", t.file(), t.line());
    }
    void OnTestEnd(const ::testing::TestInfo& t) override { fail("during the test", t.file(), t.line()); }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { fail("in the suite's tear-down", __FILE__, __LINE__); }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest&) override {
        fail("while the environment was torn down", __FILE__, __LINE__);
    }
    static void fail(const char* when, const char* file, int line) {
        for (const std::string& error : takeGLErrors())
            ADD_FAILURE_AT(file, line) << "GL error " << when << ": " << error
                                       << " (a test that makes it on purpose takes it: tamblor::test::takeGLErrors)";
    }
};

}  // namespace

void failTestsOnGLErrors() {
    ofRequestGLDebugOutput(true);
    ofSetGLErrorHandler(record);
    ::testing::UnitTest::GetInstance()->listeners().Append(new GLErrorListener);
}

std::vector<std::string> takeGLErrors() {
    Reported& r = reported();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::string> taken;
    taken.swap(r.lines);
    return taken;
}

}  // namespace tamblor::test
