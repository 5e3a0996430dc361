#include "SpoutTesting.h"

#include "SpoutTestingInternal.h"

#include <atomic>

namespace spout::testing {
namespace {
std::atomic<int> constructed{0}, createSender{0}, sendTexture{0}, releaseSender{0}, destroyed{0};
std::atomic<bool> failCreate{false}, failSend{false};
}  // namespace

CallCounts callCounts() {
    CallCounts c;
    c.constructed = constructed;
    c.createSender = createSender;
    c.sendTexture = sendTexture;
    c.releaseSender = releaseSender;
    c.destroyed = destroyed;
    return c;
}

void resetCallCounts() {
    constructed = createSender = sendTexture = releaseSender = destroyed = 0;
}

void failNextCreateSender() { failCreate = true; }
void failNextSendTexture() { failSend = true; }

namespace detail {
void countConstructed() { ++constructed; }
void countDestroyed() { ++destroyed; }
void countReleaseSender() { ++releaseSender; }
bool countCreateSenderAndTakeFailure() {
    ++createSender;
    return failCreate.exchange(false);
}
bool countSendTextureAndTakeFailure() {
    ++sendTexture;
    return failSend.exchange(false);
}
}  // namespace detail

}  // namespace spout::testing
