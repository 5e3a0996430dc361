// A Resource service in a process of its own, for the connection tests: a server in the
// test process would poll gRPC's sockets from its own threads and so drive the client's
// connection too, hiding whether the client drives it itself.
// Usage: transmit_server [port]. Prints the port it listens on, then "call" for every
// request it answers; ends when its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "TransmitTestServer.h"

int main(int argc, char** argv) {
    transmittest::ResourceServer server(argc > 1 ? std::atoi(argv[1]) : 0);
    if (!server.started()) return 1;
    server.keepRequests(false);
    std::printf("%d\n", server.port());
    std::fflush(stdout);

    std::thread reporter([&server] {
        for (size_t n = 1; server.waitForCalls(n, std::chrono::hours(24)); ++n) {
            std::printf("call\n");
            std::fflush(stdout);
        }
    });
    reporter.detach();

    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::_Exit(0);  // the reporter may still be waiting: no orderly shutdown needed
}
