// Runs transmit_server (a Resource service in a process of its own) for the connection
// tests and benchmarks: starts it on a port, tells when it has answered a call, and
// kills it as a crashed service goes. Nothing of gRPC runs in this process for it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

extern char** environ;

namespace transmittest {

class ServiceProcess {
public:
    // port 0: the system picks one. Waits (within the bound) until it listens.
    explicit ServiceProcess(int port = 0, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string portText = std::to_string(port);
        char* argv[] = {const_cast<char*>(TRANSMIT_SERVER_PROGRAM), const_cast<char*>(portText.c_str()), nullptr};
        if (posix_spawn(&pid_, TRANSMIT_SERVER_PROGRAM, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        std::string line;
        if (pid_ > 0 && readLine(line, bound)) port_ = std::atoi(line.c_str());
    }
    ~ServiceProcess() { kill(); }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // True when it reports an answered call within the bound.
    bool waitForCall(std::chrono::milliseconds bound) {
        std::string line;
        return readLine(line, bound) && line == "call";
    }

    // Ends it at once, connections and all, and waits until it is gone.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
        toChild_ = fromChild_ = -1;
        port_ = 0;
    }

private:
    bool readLine(std::string& line, std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        line.clear();
        for (;;) {
            const size_t newline = pending_.find('\n');
            if (newline != std::string::npos) {
                line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || fromChild_ < 0) return false;
            pollfd p{fromChild_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(fromChild_, buffer, sizeof(buffer));
            if (n <= 0) return false;
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    int port_ = 0;
    std::string pending_;
};

// Calls handOver every 33 ms, as the frame loop hands frames over at 30 frames per
// second, until the service has answered a call; returns the seconds from `from` to that
// call, or -1 when none came within the bound.
inline double secondsToFirstCall(ServiceProcess& service, const std::function<void()>& handOver,
                                 std::chrono::steady_clock::time_point from,
                                 std::chrono::seconds bound = std::chrono::seconds(30)) {
    for (;;) {
        handOver();
        if (service.waitForCall(std::chrono::milliseconds(33)))
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        if (std::chrono::steady_clock::now() > from + bound) return -1;
    }
}

}  // namespace transmittest
