// Creating the window, running the application and the main loop, and the frame-rate
// limit. One window and one application at a time.
// A pass of the main loop: (window closed by the window system? destroy it and end),
// update, draw, wait for the frame-rate period, swap, deliver the window's events.
// SIGINT, SIGTERM and SIGHUP end the loop as Escape does while it runs (ofExitSignals.h).
// So does losing the X display: the pass stops after the step that found the loss
// (update, draw, or the swap and the events), and the window is forgotten without a call
// to the window system (ofDisplayLoss.h).
#pragma once

#include <memory>
#include <string>

#include "ofAppGLFWWindow.h"
#include "ofBaseApp.h"

// Takes the exit signals (given back when the loop ends, or at once when no window can be
// made) and makes the window.
std::shared_ptr<ofAppBaseWindow> ofCreateWindow(const ofGLFWWindowSettings& settings);
// Binds the application's handlers to the window's events, takes the exit signals when
// they are not taken yet and calls the application's setup.
void ofRunApp(std::shared_ptr<ofAppBaseWindow> window, std::shared_ptr<ofBaseApp> app);
// Runs passes until Escape, ofExit, an exit signal, a closed window or a lost display ends
// the loop; then puts back the signals' previous dispositions and lets go of the
// framework's references to window and application. Returns ofDisplayLoss::exitStatus
// (1) when the display was lost, else 0.
int ofRunMainLoop();
// One pass; false once the loop has ended. For tests that drive the loop themselves.
bool ofRunMainLoopOnce();
void ofExit(int status = 0);       // ends the loop after this pass

std::shared_ptr<ofAppBaseWindow> ofGetCurrentWindow();
ofAppGLFWWindow* ofGetGLFWWindow();  // null when there is none
std::shared_ptr<ofBaseApp> ofGetAppPtr();

void ofSetFrameRate(int fps);     // 0: no limit. Each call restarts the frame timer.
float ofGetFrameRate();           // measured, frames per second
float ofGetTargetFrameRate();
uint64_t ofGetFrameNum();
void ofSetWindowTitle(const std::string& title);
void ofSetVerticalSync(bool on);
int ofGetWidth();
int ofGetHeight();
void ofSetEscapeQuitsApp(bool quits);
