// GL errors fail the test in which they happen. The test mains (GLTestMain.cpp,
// TestMain.cpp) switch the framework's debug output on for every context the tests
// make, in every build, and add a listener that fails the test during which the callback
// reported an error, once per error with its line. A test that makes errors on purpose
// takes them (takeGLErrors), so that only unexpected ones fail. Benchmarks leave it off:
// they measure the program's release behaviour.
#pragma once

#include <string>
#include <vector>

namespace tamblor::test {

// Once, before the first window opens.
void failTestsOnGLErrors();
// The lines of the GL errors reported since the last check or take; taken, they fail
// nothing.
std::vector<std::string> takeGLErrors();

}  // namespace tamblor::test
