#include "ofExitSignals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace {

// Written by the handler on whichever thread the signal lands, read by the loop.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

struct Taken {
    int signal;
    bool taken;
    struct sigaction previous;
};
Taken taken[] = {{SIGINT, false, {}}, {SIGTERM, false, {}}, {SIGHUP, false, {}}};
bool active = false;

// The first signal only asks the loop to end. A second one while the program is ending
// (its clean-up hangs, or the user presses Ctrl+C again) ends it at once with the
// signal's default action: the handler steps aside and sends the signal again, which is
// delivered as soon as the handler returns. Only async-signal-safe calls here.
extern "C" void onExitSignal(int signal) {
    int none = 0;
    if (firstSignal.compare_exchange_strong(none, signal)) return;
    const int savedErrno = errno;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
    errno = savedErrno;
}

}  // namespace

namespace ofExitSignals {

void take() {
    if (active) return;
    firstSignal.store(0);
    struct sigaction handler {};
    handler.sa_handler = onExitSignal;
    // Interrupted system calls go on; the three never interrupt each other's handler, so
    // the first one has set the flag before a second one looks at it.
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (const Taken& t : taken) sigaddset(&handler.sa_mask, t.signal);
    for (Taken& t : taken) {
        t.taken = false;
        if (sigaction(t.signal, nullptr, &t.previous) != 0) continue;
        // nohup ignores SIGHUP so that the program outlives its terminal; keep that. A
        // shell ignores SIGINT in every background job of a script without being asked,
        // and `kill -INT` must still end the program, so SIGINT is taken in any case.
        if (t.signal == SIGHUP && !(t.previous.sa_flags & SA_SIGINFO) && t.previous.sa_handler == SIG_IGN) continue;
        t.taken = sigaction(t.signal, &handler, nullptr) == 0;
    }
    active = true;
}

void giveBack() {
    if (!active) return;
    for (Taken& t : taken) {
        if (t.taken) sigaction(t.signal, &t.previous, nullptr);
        t.taken = false;
    }
    active = false;
}

int received() { return firstSignal.load(); }

}  // namespace ofExitSignals
