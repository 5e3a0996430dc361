// Losing the X display (its server ends or is killed, the connection breaks) while the
// program runs. Xlib's default answer prints its own lines and calls exit() from inside
// whichever call found the loss, while the program's threads still run. Instead the loss
// is said in one line, once, and then:
// - while a window is being made (GLFW and the GL driver read replies that a dead display
//   never sent, and can fault on them; nothing of the program runs yet, nothing needs
//   releasing), the program ends at once with status 1 (exitStatus);
// - once it is made, the call that found the loss returns, Xlib answers every later call
//   on that display at once without sending anything, and the main loop ends through the
//   same clean-up as Escape.
// Not part of ofMain.h: the window, the runner and the panels use it.
#pragma once

namespace ofDisplayLoss {

// What the program ends with after a loss, either way (as with Xlib's default).
constexpr int exitStatus = 1;

// Before the window system starts: a lost connection is said in one line and nothing of
// Xlib's own (Xlib's default then ends the program with exitStatus). Main thread.
void takeIOErrors();

// For the making of a window, from GLFW's start until the window and its context are
// ready: a loss ends the program at once with exitStatus, and so does a fault while the
// connection is broken; any other fault stays the crash it is. Afterwards a loss leaves
// the program running. Main thread, one at a time.
class WindowSetup {
public:
    WindowSetup();
    ~WindowSetup();
    WindowSetup(const WindowSetup&) = delete;
    WindowSetup& operator=(const WindowSetup&) = delete;

private:
    bool active_ = false;   // GLFW had a display to watch
};

// Whether the display has been lost. Any thread.
bool lost();

}  // namespace ofDisplayLoss
