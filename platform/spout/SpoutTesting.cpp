/*
 * Keeps process-wide atomic counters, one-shot failure flags and an optional stepped clock. The
 * public calls set or read them, while the detail calls, made by SpoutSender's operations, count
 * themselves, consume any pending failure and read the clock.
 */
#include "SpoutTesting.h"

#include "SpoutTestingInternal.h"

#include <atomic>
#include <cstdint>

namespace spout::testing {
namespace {
using Clock = std::chrono::steady_clock;
std::atomic<int> constructed{0}, createSender{0}, sendTexture{0}, releaseSender{0}, destroyed{0};
std::atomic<bool> failCreate{false}, failSend{false};
std::atomic<int> reservationError{0};
std::atomic<bool> stepped{false};
std::atomic<std::int64_t> steppedTime{0};   // Clock's ticks since its epoch
}  // namespace

CallCounts callCounts() {
    // Each count is loaded on its own, so while other threads are calling, the fields may come
    // from slightly different moments.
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
void failNextReservation(int errorNumber) { reservationError = errorNumber; }

void useSteppedClock(bool on) {
    // Seeded from the real clock only when stepping begins, so time does not jump back; turning it
    // on again keeps the stepped time.
    if (on && !stepped) steppedTime = Clock::now().time_since_epoch().count();
    stepped = on;
}

void stepClock(std::chrono::milliseconds by) {
    steppedTime += std::chrono::duration_cast<Clock::duration>(by).count();
}

namespace detail {
void countConstructed() { ++constructed; }
void countDestroyed() { ++destroyed; }
void countReleaseSender() { ++releaseSender; }
bool countCreateSenderAndTakeFailure() {
    ++createSender;
    // exchange clears the flag as it reads it, so one failNextCreateSender fails exactly one call,
    // even when several threads race.
    return failCreate.exchange(false);
}
bool countSendTextureAndTakeFailure() {
    ++sendTexture;
    return failSend.exchange(false);
}
int takeReservationFailure() { return reservationError.exchange(0); }
Clock::time_point now() { return stepped ? Clock::time_point(Clock::duration(steppedTime.load())) : Clock::now(); }
}  // namespace detail

}  // namespace spout::testing
