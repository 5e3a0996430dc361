// What the transmit client says on standard output, each line "[Grpc] " and one write:
// a failed call once when its failure begins, then only how many calls it covered (when
// it changes, when calls succeed again, or at most once per interval while it lasts);
// and an outage of the channel once when it begins and once when it ends (the channel
// connects). A client that connects and whose calls succeed says nothing. Used by the
// worker alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace Quenrath {
namespace TamblorTransmit {

class StatusReport {
public:
    using Clock = std::chrono::steady_clock;

    // address: as the lines show it. repeat: the shortest time between two lines of one
    // unchanged failure.
    StatusReport(std::string address, Clock::duration repeat);

    // The channel is ready: ends an outage that was said.
    void connected();
    // reason: gRPC's, from a call that the failing channel ended without sending it.
    void unreachable(const std::string& reason);
    bool saidUnreachable() const { return unreachableSaid; }

    void callSucceeded();
    void callFailed(int code, const std::string& message, Clock::time_point now = Clock::now());

private:
    void sayCount(Clock::time_point now);

    const std::string address;
    const Clock::duration repeat;
    bool unreachableSaid = false;  // and not yet that it connected again

    // The failure of the last call, if it failed: "code: message".
    bool failing = false;
    int code = 0;
    std::string message;
    size_t covered = 0;  // calls it failed, since it began
    size_t unsaid = 0;   // of them, calls no line has counted yet
    Clock::time_point saidAt;
};

// The "[Grpc] cannot use the address ..." line (with its newline) for an address that
// parseAddress refused: control characters escaped, a long address shortened and its
// length given.
std::string unusableAddressLine(const std::string& address, const std::string& problem);

}  // namespace TamblorTransmit
}  // namespace Quenrath
