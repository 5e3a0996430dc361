// GL errors as they happen: a debug-output callback (KHR_debug, core since 4.3) that logs
// the error of every failing GL call under "GL" at error level, with the call's place
// (the innermost function of the program below the driver). Synchronous, so the
// callback runs inside the failing call. The window switches it on for each context it
// makes in debug builds; release builds leave it off and pay nothing. It does not replace
// the glGetError checks of tests (ofGetGLErrors).
#pragma once

// Switches the callback on or off for the current context.
void ofSetGLDebugOutput(bool on);
// On in builds without NDEBUG, for the current context; nothing otherwise.
void ofEnableGLDebugOutputInDebugBuilds();
