// SIGINT, SIGTERM and SIGHUP end the main loop as Escape does: each case runs the loop in
// a child process on a hidden window of its own and signals it from outside, at points
// where the child's application stops and waits for this process. The parent never opens
// a window, so the children start from a clean framework.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "GLTestEnvironment.h"
#include "ofMain.h"

namespace {

// The child's side of the conversation: a letter for each thing that happened, and a
// stop once the window is made ('c', in runChild), at setup ('s'), each update ('u') and
// each draw ('w') until the parent says go.
// When the parent hangs up, the application ends the loop itself (ofExit), so a signal
// that was not taken shows as passes too many instead of a child that never ends.
struct StoppingApp : public ofBaseApp {
    int toParent, fromParent;
    StoppingApp(int toParent, int fromParent) : toParent(toParent), fromParent(fromParent) {}
    ~StoppingApp() override { tell('d'); }
    void tell(char letter) const {
        if (write(toParent, &letter, 1) != 1) _exit(4);
    }
    void stop(char letter) const {
        tell(letter);
        char go;
        if (read(fromParent, &go, 1) != 1) ofExit();
    }
    void setup() override { stop('s'); }
    void update() override { stop('u'); }
    void draw() override { stop('w'); }
};

extern "C" void keepTerm(int) {}   // a handler of the program's own, to be put back

using Handler = void (*)(int);

struct Case {
    const char* what;
    Handler intBefore, hupBefore;               // SIGINT's and SIGHUP's disposition before the loop
    std::vector<std::pair<int, int>> signals;   // (stop number from 0, signal sent there)
    const char* transcript;                     // the child's letters
    int killedBy;                               // 0: ends with status 0
};

// As main() does it, then 'e' if the loop ended as Escape ends it (ofRunMainLoop returned
// 0, the framework let go of the application, the window is alive) and 'r' if the
// dispositions of before are back; the application's destructor says 'd'.
int runChild(const Case& c, int toParent, int fromParent) {
    signal(SIGINT, c.intBefore);
    signal(SIGTERM, keepTerm);
    signal(SIGHUP, c.hupBefore);
    ofGLFWWindowSettings s;
    s.width = 64;
    s.height = 48;
    s.setGLVersion(4, 3);
    s.visible = false;
    std::shared_ptr<ofAppBaseWindow> window = ofCreateWindow(s);
    if (!window) return 3;
    // A stop ('c') with the window made and the application not yet.
    char letter = 'c', go;
    if (write(toParent, &letter, 1) != 1 || read(fromParent, &go, 1) != 1) return 4;
    auto app = std::make_shared<StoppingApp>(toParent, fromParent);
    ofRunApp(window, app);
    const int result = ofRunMainLoop();
    if (result == 0 && !ofGetAppPtr() && window->isAlive()) app->tell('e');
    auto now = [](int signal) {
        struct sigaction a;
        sigaction(signal, nullptr, &a);
        return a.sa_handler;
    };
    if (now(SIGINT) == c.intBefore && now(SIGTERM) == keepTerm && now(SIGHUP) == c.hupBefore) app->tell('r');
    app.reset();
    window.reset();
    return 0;
}

struct Outcome {
    std::string transcript;
    int status = -1;   // exit status, -1 when killed
    int killedBy = 0;
};

Outcome run(const Case& c) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(up[0]);
        close(down[1]);
        _exit(runChild(c, up[1], down[0]));
    }
    close(up[1]);
    close(down[0]);
    Outcome o;
    int stops = 0;
    char letter;
    while (read(up[0], &letter, 1) == 1) {
        o.transcript += letter;
        if (letter != 'c' && letter != 's' && letter != 'u' && letter != 'w') continue;
        for (const auto& [at, signal] : c.signals)
            if (at == stops) kill(pid, signal);
        ++stops;
        // Hang up after a few passes more than any case needs; see StoppingApp.
        const char go = 'g';
        if (stops > 12 || write(down[1], &go, 1) != 1) {
            close(down[1]);
            down[1] = -1;
        }
    }
    close(up[0]);
    if (down[1] >= 0) close(down[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.killedBy = WTERMSIG(status);
    return o;
}

TEST(ExitSignals, EndTheLoopAsEscapeDoes) {
    // Writing to a child that a signal has just killed must not kill this process.
    const Handler previousPipe = signal(SIGPIPE, SIG_IGN);
    const Case cases[] = {
        {"SIGINT during a pass", SIG_DFL, SIG_DFL, {{2, SIGINT}}, "csuwerd", 0},
        {"SIGTERM during a pass", SIG_DFL, SIG_DFL, {{2, SIGTERM}}, "csuwerd", 0},
        {"SIGHUP during a pass", SIG_DFL, SIG_DFL, {{3, SIGHUP}}, "csuwerd", 0},
        // A shell starts each background job of a script with SIGINT ignored.
        {"SIGINT that was ignored before", SIG_IGN, SIG_DFL, {{2, SIGINT}}, "csuwerd", 0},
        {"SIGTERM before the application is set up", SIG_DFL, SIG_DFL, {{0, SIGTERM}}, "cserd", 0},
        {"SIGTERM during set-up: no update runs", SIG_DFL, SIG_DFL, {{1, SIGTERM}}, "cserd", 0},
        {"a second SIGINT while ending ends it at once", SIG_DFL, SIG_DFL, {{2, SIGINT}, {3, SIGINT}}, "csuw", SIGINT},
        {"a SIGTERM after a SIGHUP", SIG_DFL, SIG_DFL, {{2, SIGHUP}, {3, SIGTERM}}, "csuw", SIGTERM},
        {"SIGHUP under nohup is ignored; SIGTERM ends", SIG_DFL, SIG_IGN, {{2, SIGHUP}, {4, SIGTERM}}, "csuwuwerd", 0},
    };
    bool context = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run(c);
        if (o.status == 3) {
            context = false;
            break;
        }
        EXPECT_EQ(o.transcript, c.transcript);
        EXPECT_EQ(o.killedBy, c.killedBy);
        EXPECT_EQ(o.status, c.killedBy ? -1 : 0);
    }
    signal(SIGPIPE, previousPipe);
    if (!context) END_TEST_WITHOUT_GL();
}

}  // namespace
