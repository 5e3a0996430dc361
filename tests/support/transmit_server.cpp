// A Resource service in a process of its own, for the connection tests: a server in the
// test process would poll gRPC's sockets from its own threads and so drive the client's
// connection too, hiding whether the client drives it itself.
// Usage: transmit_server [port [code [message]]]. Prints the port it listens on, then
// "call" for every request it receives; ends when its standard input closes. With a
// status code it refuses every call with that code (and message), as a service that
// rejects the requests does: the console lines of a client facing one are seen from outside.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "TransmitTestServer.h"

int main(int argc, char** argv) {
    transmittest::ResourceServer server(argc > 1 ? std::atoi(argv[1]) : 0);
    if (!server.started()) return 1;
    server.keepRequests(false);
    if (argc > 2) {
        server.setMode(transmittest::ResourceServer::Mode::Fail);
        server.setFailure(grpc::Status(static_cast<grpc::StatusCode>(std::atoi(argv[2])),
                                       argc > 3 ? argv[3] : "service refuses"));
    }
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
