// SIGINT, SIGTERM and SIGHUP end the main loop as Escape does. While the program runs
// (from ofCreateWindow until the loop ends) a handler takes these signals and only records the first
// one in a lock-free flag, which the loop reads once per pass; the dispositions found
// before are put back when the loop ends. Not part of ofMain.h: the runner alone uses it.
#pragma once

namespace ofExitSignals {

// Takes the three signals and clears the flag; does nothing while already taken. A SIGHUP
// that was ignored (nohup) stays ignored. Main-loop thread only.
void take();
// Puts back the dispositions that take() found. Main-loop thread only.
void giveBack();
// The first of the signals received since take(), 0 when none has come. Any thread.
int received();

}  // namespace ofExitSignals
