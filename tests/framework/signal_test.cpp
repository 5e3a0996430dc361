// SIGINT, SIGTERM and SIGHUP end the main loop as Escape does, and so does losing the X
// display, with status 1: each case runs the loop in a child process on a hidden window of
// its own and signals it, or kills its X server, from outside, at points where the
// child's application stops and waits for this process. The parent never opens a window,
// so the children start from a clean framework.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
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
// After the stops of one letter the application may make a call that reaches the display;
// it says 'x' when that very call found the display lost.
using Action = void (*)();
struct StoppingApp : public ofBaseApp {
    int toParent, fromParent;
    char actAt;
    Action act;
    ofTexture texture;   // released after the loop ended, whichever way it ended
    StoppingApp(int toParent, int fromParent, char actAt, Action act)
        : toParent(toParent), fromParent(fromParent), actAt(actAt), act(act) {}
    ~StoppingApp() override { tell('d'); }
    void tell(char letter) const {
        if (write(toParent, &letter, 1) != 1) _exit(4);
    }
    void stop(char letter) const {
        tell(letter);
        char go;
        if (read(fromParent, &go, 1) != 1) ofExit();
        if (letter != actAt || !act) return;
        const bool lostBefore = ofGetCurrentWindow()->displayLost();
        act();
        if (!lostBefore && ofGetCurrentWindow()->displayLost()) tell('x');
    }
    void setup() override {
        stop('s');
        texture.allocate(4, 4, GL_RGBA8);
    }
    void update() override { stop('u'); }
    void draw() override { stop('w'); }
};

void setTitle() { ofSetWindowTitle("stopping"); }
void clearWindow() { ofClear(0); }

extern "C" void keepTerm(int) {}   // a handler of the program's own, to be put back

using Handler = void (*)(int);

struct Case {
    const char* what;
    Handler intBefore, hupBefore;               // SIGINT's and SIGHUP's disposition before the loop
    std::vector<std::pair<int, int>> signals;   // (stop number from 0, signal sent there)
    const char* transcript;                     // the child's letters
    int killedBy;                               // 0: ends with status 0
    // The X server of the child's own, killed at that stop with that signal (-1: the
    // display of the test program, never killed).
    int killDisplayAt = -1;
    int serverSignal = SIGKILL;
    char actAt = 0;          // see StoppingApp
    Action act = nullptr;
};

// As main() does it, then 'e' if the loop ended as Escape ends it (ofRunMainLoop returned
// 0, the framework let go of the application, the window is alive), or 'l' if it ended
// for a lost display (ofRunMainLoop returned 1, the framework let go of the application,
// the window is gone and no GL context is left, so releases do nothing), and 'r' if the
// dispositions of before are back; the application's destructor says 'd'. Returns what
// ofRunMainLoop returned, as main() does.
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
    auto app = std::make_shared<StoppingApp>(toParent, fromParent, c.actAt, c.act);
    ofRunApp(window, app);
    const int result = ofRunMainLoop();
    if (result == 0 && !ofGetAppPtr() && window->isAlive()) app->tell('e');
    if (result == 1 && !ofGetAppPtr() && !window->isAlive() && !ofIsGLContextAlive()) app->tell('l');
    auto now = [](int signal) {
        struct sigaction a;
        sigaction(signal, nullptr, &a);
        return a.sa_handler;
    };
    if (now(SIGINT) == c.intBefore && now(SIGTERM) == keepTerm && now(SIGHUP) == c.hupBefore) app->tell('r');
    app.reset();
    window.reset();
    return result;
}

// An X server of the test's own, on a display number it picks itself among the free ones.
struct XServer {
    pid_t pid = -1;
    std::string display;   // ":N", empty when it did not start
    XServer() {
        int number[2];
        if (pipe(number) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(number[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(number[1]);
            execl(TAMBLOR_XVFB, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(number[1]);
        // It writes the number once it listens; an end of file means it did not start.
        std::string n;
        char ch;
        while (read(number[0], &ch, 1) == 1 && ch != '\n') n += ch;
        close(number[0]);
        if (!n.empty()) display = ":" + n;
    }
    // Ends it and waits until it is gone, so that its connections are closed. Killed, it
    // leaves its lock and socket behind; they are removed here.
    void kill(int signal) {
        if (pid <= 0) return;
        ::kill(pid, signal);
        waitpid(pid, nullptr, 0);
        pid = -1;
        if (signal == SIGKILL && !display.empty()) {
            std::remove(("/tmp/.X" + display.substr(1) + "-lock").c_str());
            std::remove(("/tmp/.X11-unix/X" + display.substr(1)).c_str());
        }
    }
    ~XServer() { kill(SIGTERM); }
};

struct Outcome {
    std::string transcript;
    int status = -1;   // exit status, -1 when killed
    int killedBy = 0;
    std::string output;   // the child's standard output and error, when it had a server of its own
    std::string display;
};

Outcome run(const Case& c) {
    std::unique_ptr<XServer> server;
    char outputPath[] = "/tmp/tamblor-display-XXXXXX";
    int output = -1;
    if (c.killDisplayAt >= 0) {
        server = std::make_unique<XServer>();
        if (server->display.empty()) return {};
        output = mkstemp(outputPath);
        if (output < 0) return {};
    }
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(up[0]);
        close(down[1]);
        if (server) {
            setenv("DISPLAY", server->display.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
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
        if (server && stops == c.killDisplayAt) server->kill(c.serverSignal);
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
    if (server) {
        o.display = server->display;
        std::ifstream in(outputPath);
        std::stringstream text;
        text << in.rdbuf();
        o.output = text.str();
        close(output);
        std::remove(outputPath);
    }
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

// Wherever in a pass the loss is found, the pass goes no further, the application is
// destroyed as after Escape (its texture finds no context and releases nothing), the loop
// returns 1, and the child says one line about it and nothing of Xlib's own.
TEST(LostDisplay, EndsTheLoopAsEscapeDoesWithStatus1) {
    const Handler previousPipe = signal(SIGPIPE, SIG_IGN);
    // Stops: 0 'c' the window made, 1 's' setup, 2 'u' the first update, 3 'w' its draw,
    // 4 and 5 the second pass's (its draw is the first to draw after a swap).
    const Case cases[] = {
        {"before the application is set up: found while the loop binds it", SIG_DFL, SIG_DFL, {}, "cslrd", 0, 0},
        {"during set-up: found by the window title", SIG_DFL, SIG_DFL, {}, "csxlrd", 0, 1, SIGKILL, 's', setTitle},
        {"in update: found by the window title, no draw follows", SIG_DFL, SIG_DFL, {}, "csuxlrd", 0, 2, SIGKILL,
         'u', setTitle},
        {"the server shut down in update", SIG_DFL, SIG_DFL, {}, "csuxlrd", 0, 2, SIGTERM, 'u', setTitle},
        {"in draw: found by a GL call on the window", SIG_DFL, SIG_DFL, {}, "csuwuwxlrd", 0, 5, SIGKILL, 'w',
         clearWindow},
        {"in draw, nothing there touches the display: found by the swap", SIG_DFL, SIG_DFL, {}, "csuwlrd", 0, 3},
    };
    bool context = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run(c);
        ASSERT_FALSE(o.display.empty()) << "no X server of the test's own could be started";
        if (o.status == 3) {
            context = false;
            break;
        }
        EXPECT_EQ(o.transcript, c.transcript);
        EXPECT_EQ(o.killedBy, 0);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.output, "[fatal] ofAppGLFWWindow: lost the X display " + o.display +
                                " (its server ended or the connection broke); the program ends\n");
    }
    signal(SIGPIPE, previousPipe);
    if (!context) END_TEST_WITHOUT_GL();
}

}  // namespace
