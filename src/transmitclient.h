// Client of the remote Resource service: sends the newest compressed frame of each
// sensor, with its position, rotation and clip-box size, as one SendData call.
// The frame loop hands frames to send(), which never waits for the network; one worker
// thread makes the blocking calls, and only on a ready channel, and while the channel is
// not ready it drives the connection, so frames flow as soon as the service is there.
// Every call has a deadline, and stop() cancels a call in flight, so a service that
// accepts and never answers holds up neither newer frames nor the program's exit.
// Frames that arrive while a call is in flight replace each other. What the worker says
// on the console (each failure once, the connection's ups and downs) is StatusReport's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ofVectorMath.h"
#include "transmitaddress.h"
#include "transmitreport.h"

namespace grpc {
class Channel;
class ClientContext;
}

namespace Quenrath {
namespace TamblorTransmit {

// One frame for the network. The sensor name is not part of it: it is its slot's key.
struct Payload {
    std::vector<uint8_t> depthData;     // BC5 block stream of the depth split into bytes
    std::vector<uint8_t> velocityData;  // BC5 block stream of the flow packed to bytes
    ofVec3f position;                   // metres
    ofVec3f rotation;                   // degrees about x, y and z
    ofVec3f clipSize;                   // metres
};

// Triple buffer from the main thread (fills BACK) to the worker (reads FRONT). Only the
// index swaps and the flag change happen under the mutex; the bytes are copied outside.
struct DeviceSlot {
    std::mutex mutex;
    Payload buffers[3];
    int FRONT = 0;
    int MIDDLE = 1;
    int BACK = 2;
    std::atomic<bool> hasNewData{false};
};

class Client {
public:
    // Longest a call may take before the library ends it with DEADLINE_EXCEEDED.
    static constexpr std::chrono::seconds CALL_DEADLINE{5};
    // Shortest time between two lines of one unchanged failure.
    static constexpr std::chrono::seconds FAILURE_REPEAT{60};

    struct Timing {
        std::chrono::milliseconds callDeadline;
        std::chrono::milliseconds failureRepeat;
    };

    // address: host, a colon, port (see parseAddress for the hosts it takes). Makes a
    // plain-text channel and starts the worker, which starts connecting; waits for
    // nothing. An address that can never connect (an empty or malformed host, a host
    // longer than a host name can be, a port that is not a whole number from 1 to 65535)
    // is reported in one "[Grpc]" line, and such a client makes no channel and sends
    // nothing for its whole life.
    explicit Client(const std::string& address) : Client(address, {CALL_DEADLINE, FAILURE_REPEAT}) {}
    // The same with other times, for tests.
    Client(const std::string& address, Timing timing);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Main thread. Hands one frame over; does nothing when flow is empty or the address
    // was unusable.
    void send(const std::string& name, const std::vector<uint8_t>& depth,
              const std::vector<uint8_t>& flow, const ofVec3f& position,
              const ofVec3f& rotation, const ofVec3f& clipSize);

    // Main thread. Cancels a call in flight and joins the worker; a second call does nothing.
    void stop();

private:
    void process();
    void idle();  // after a pass that took nothing
    void sendData(const std::string& name, const std::vector<uint8_t>& depth,
                  const std::vector<uint8_t>& flow, const ofVec3f& position,
                  const ofVec3f& rotation, const ofVec3f& clipSize);

    const Timing timing;
    const Address address;
    std::shared_ptr<grpc::Channel> channel;  // null for an unusable address
    StatusReport report;                      // the worker's alone
    std::map<std::string, DeviceSlot> slots;  // nodes never move or go while the client lives
    std::mutex slotsMutex;
    std::atomic<bool> running;
    std::thread worker;

    // The context of the call in flight, so that stop() can cancel it.
    std::mutex callMutex;
    grpc::ClientContext* callInFlight = nullptr;
    bool callCancelled = false;  // set by stop() when it cancels callInFlight
};

std::shared_ptr<Client> makeClient(const std::string& address);

}  // namespace TamblorTransmit
}  // namespace Quenrath
