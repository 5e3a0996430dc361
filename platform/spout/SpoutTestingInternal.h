// The stand-in's side of the test seam (SpoutTesting.h): each call counts itself and takes
// a pending failure, if any; the pacing of retries reads the seam's clock.
#pragma once

#include <chrono>

namespace spout::testing::detail {
void countConstructed();
void countDestroyed();
void countReleaseSender();
bool countCreateSenderAndTakeFailure();   // true: this call is to fail
bool countSendTextureAndTakeFailure();
int takeReservationFailure();             // the error number the reservation is to fail with, or 0
std::chrono::steady_clock::time_point now();
}  // namespace spout::testing::detail
