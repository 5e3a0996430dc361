#include "transmitclient.h"

#include <cstring>
#include <iostream>
#include <utility>

#include <grpcpp/grpcpp.h>

#include "Quenrath.TamblorTransmit.grpc.pb.h"
#include "transmitaddress.h"

namespace Quenrath {
namespace TamblorTransmit {

namespace {

// This protobuf writes a float field whenever its bits are not all zero, so -0.0 would
// go out as five bytes; the service expects a zero of either sign to be left out.
float wireFloat(float v) { return v == 0.0f ? 0.0f : v; }

void copyBytes(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
    to.resize(from.size());  // keeps the capacity, so same-sized frames do not allocate
    if (!from.empty()) std::memcpy(to.data(), from.data(), from.size());
}

constexpr std::chrono::milliseconds IDLE_SLEEP{10};

// Longest wait for the channel to move on while it is not ready: bounds how long stop()
// may wait for an idle worker.
constexpr std::chrono::milliseconds CONNECT_WAIT{50};

}  // namespace

Client::Client(const std::string& hostAndPort, Timing timing)
    : timing(timing), address(parseAddress(hostAndPort)), report(address.shown, timing.failureRepeat), running(true) {
    if (!address.problem.empty()) {
        std::cout << unusableAddressLine(hostAndPort, address.problem) << std::flush;
        return;
    }
    channel = grpc::CreateChannel(address.target, grpc::InsecureChannelCredentials());
    // Started here rather than in the initialiser list, so that every member exists
    // before the worker runs.
    worker = std::thread(&Client::process, this);
}

Client::~Client() { stop(); }

void Client::send(const std::string& name, const std::vector<uint8_t>& depth,
                  const std::vector<uint8_t>& flow, const ofVec3f& position,
                  const ofVec3f& rotation, const ofVec3f& clipSize) {
    if (flow.empty() || !channel) return;

    DeviceSlot* slot;
    {
        std::lock_guard<std::mutex> lock(slotsMutex);
        slot = &slots.try_emplace(name).first->second;
    }

    // BACK is ours alone: only send changes it, and the worker never reads it.
    Payload& back = slot->buffers[slot->BACK];
    copyBytes(back.depthData, depth);
    copyBytes(back.velocityData, flow);
    back.position = position;
    back.rotation = rotation;
    back.clipSize = clipSize;

    std::lock_guard<std::mutex> lock(slot->mutex);
    std::swap(slot->BACK, slot->MIDDLE);
    slot->hasNewData = true;
}

void Client::process() {
    std::vector<std::pair<const std::string*, DeviceSlot*>> entries;
    do {
        entries.clear();
        {
            std::lock_guard<std::mutex> lock(slotsMutex);
            for (auto& entry : slots) entries.emplace_back(&entry.first, &entry.second);
        }
        bool took = false;
        for (auto& [name, slot] : entries) {
            if (!slot->hasNewData) continue;
            int front;
            {
                std::lock_guard<std::mutex> lock(slot->mutex);
                std::swap(slot->FRONT, slot->MIDDLE);
                slot->hasNewData = false;
                front = slot->FRONT;
            }
            const Payload& p = slot->buffers[front];
            sendData(*name, p.depthData, p.velocityData, p.position, p.rotation, p.clipSize);
            took = true;
        }
        if (!took) idle();
    } while (running);
}

// gRPC 1.51 moves a connection on only while some thread polls for it; with no call in
// flight nothing does but the library's backup poller, every 5 s. So while the channel is
// not ready the worker asks it to connect and waits on its state change, which polls, and
// the first request leaves as soon as the service can be reached (after an outage, as
// soon as the reconnection back-off allows).
void Client::idle() {
    const grpc_connectivity_state state = channel->GetState(true);
    if (state == GRPC_CHANNEL_READY) {
        report.connected();
        std::this_thread::sleep_for(IDLE_SLEEP);
    } else {
        channel->WaitForStateChange(state, std::chrono::system_clock::now() + CONNECT_WAIT);
    }
}

void Client::sendData(const std::string& name, const std::vector<uint8_t>& depth,
                      const std::vector<uint8_t>& flow, const ofVec3f& position,
                      const ofVec3f& rotation, const ofVec3f& clipSize) {
    DataRequest request;
    request.set_name(name);
    request.set_depthhighdata(depth.data(), depth.size());
    request.set_velocitydata(flow.data(), flow.size());
    request.set_positionx(wireFloat(position.x));
    request.set_positiony(wireFloat(position.y));
    request.set_positionz(wireFloat(position.z));
    request.set_rotationx(wireFloat(rotation.x));
    request.set_rotationy(wireFloat(rotation.y));
    request.set_rotationz(wireFloat(rotation.z));
    request.set_clipsizex(wireFloat(clipSize.x));
    request.set_clipsizey(wireFloat(clipSize.y));
    request.set_clipsizez(wireFloat(clipSize.z));

    DataReply reply;
    grpc::ClientContext context;

    // Asking for the state makes an idle channel start connecting; until it is ready,
    // payloads are dropped without a word. The first payload that finds the channel
    // failing is sent all the same: a call that does not wait for the channel to be ready
    // (gRPC's default) is ended at once there, without reaching the network, with
    // UNAVAILABLE and the reason the channel cannot connect, which is said once.
    const grpc_connectivity_state state = channel->GetState(true);
    const bool probe = state == GRPC_CHANNEL_TRANSIENT_FAILURE && !report.saidUnreachable();
    if (state != GRPC_CHANNEL_READY && !probe) return;
    if (state == GRPC_CHANNEL_READY) report.connected();

    std::unique_ptr<Resource::Stub> stub = Resource::NewStub(channel);
    context.set_deadline(std::chrono::system_clock::now() + timing.callDeadline);
    {
        // Checked under the lock that stop() takes to cancel: either stop() sees this
        // context and cancels it, or this call sees running cleared and is not made.
        std::lock_guard<std::mutex> lock(callMutex);
        if (!running) return;
        callInFlight = &context;
    }
    grpc::Status status = stub->SendData(&context, request, &reply);
    bool cancelledByStop;
    {
        std::lock_guard<std::mutex> lock(callMutex);
        callInFlight = nullptr;
        cancelledByStop = callCancelled;
    }

    // A call that stop() cancelled did not fail: the client was asked to end.
    if (cancelledByStop) return;
    if (status.ok()) {
        report.connected();
        report.callSucceeded();
    } else if (probe && status.error_code() == grpc::StatusCode::UNAVAILABLE) {
        report.unreachable(status.error_message());
    } else {
        report.callFailed(static_cast<int>(status.error_code()), status.error_message());
    }
}

void Client::stop() {
    running = false;
    {
        std::lock_guard<std::mutex> lock(callMutex);
        if (callInFlight) {
            callInFlight->TryCancel();
            callCancelled = true;
        }
    }
    if (worker.joinable()) worker.join();
}

std::shared_ptr<Client> makeClient(const std::string& address) {
    return std::make_shared<Client>(address);
}

}  // namespace TamblorTransmit
}  // namespace Quenrath
