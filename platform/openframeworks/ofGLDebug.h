// GL errors as they happen: a debug-output callback (KHR_debug, core since 4.3) that logs
// the error of every failing GL call under "GL" at error level, with the call's place
// (the innermost function of the program below the driver), and hands that line to the
// error handler when one is set. Synchronous, so the callback runs inside the failing
// call. The window switches it on for each context it makes in debug builds, and in any
// build once a program asks for it (the test programs do); the program's release builds
// leave it off and pay nothing. It does not replace the glGetError checks of tests
// (ofGetGLErrors).
#pragma once

#include <string>

// Switches the callback on or off for the current context.
void ofSetGLDebugOutput(bool on);
// Asks for the callback on every context the window makes from now on, whatever the
// build (false: only in builds without NDEBUG, the default).
void ofRequestGLDebugOutput(bool on);
// For a context the window has just made: on in builds without NDEBUG or when asked for
// (ofRequestGLDebugOutput); nothing otherwise.
void ofEnableGLDebugOutputForNewContext();

// Called with the line of each GL error the callback logs, on the thread of the failing
// call; null for none (the default).
using ofGLErrorHandler = void (*)(const std::string& line);
void ofSetGLErrorHandler(ofGLErrorHandler handler);
