// The sender's side of the test seam (SpoutTesting.h): each call counts itself and takes
// a pending failure, if any.
#pragma once

namespace spout::testing::detail {
void countConstructed();
void countDestroyed();
void countReleaseSender();
bool countCreateSenderAndTakeFailure();   // true: this call is to fail
bool countSendTextureAndTakeFailure();
}  // namespace spout::testing::detail
