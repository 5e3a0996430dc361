// What the transmit client says about its calls and its channel, driven on a clock of the
// test's own: a failure once when it begins, then only counted (when it changes, when
// calls succeed again, at most once a minute while it lasts), and an outage once when it
// begins and once when it ends.
#include <gtest/gtest.h>

#include "TransmitTestServer.h"
#include "transmitclient.h"
#include "transmitreport.h"

using namespace transmittest;
using Quenrath::TamblorTransmit::Client;
using Quenrath::TamblorTransmit::StatusReport;
using Lines = std::vector<std::string>;

namespace {
const StatusReport::Clock::time_point T0{};
}  // namespace

TEST(TransmitReport, AnUnchangedFailureIsSaidOnceAndCountedAtMostOnceAMinute) {
    CoutCapture out;
    StatusReport report("127.0.0.1:50051", Client::FAILURE_REPEAT);
    // A service that refuses every call, five a second, for a little over three minutes.
    size_t calls = 0;
    for (std::chrono::milliseconds t{0}; t <= 190s; t += 200ms, ++calls) report.callFailed(3, "bad frame", T0 + t);
    ASSERT_EQ(calls, 951u);
    report.callSucceeded();
    EXPECT_EQ(out.lines(), (Lines{
                               "[Grpc] 3: bad frame",
                               "[Grpc] 3: bad frame (300 more calls failed so in the last 60 s)",
                               "[Grpc] 3: bad frame (300 more calls failed so in the last 60 s)",
                               "[Grpc] 3: bad frame (300 more calls failed so in the last 60 s)",
                               "[Grpc] calls succeed again, after 951 calls failed with 3: bad frame",
                           }));
    EXPECT_EQ(out.flushed(), out.text()) << "each line is flushed as it is written";
}

TEST(TransmitReport, AChangedFailureOrASuccessSaysTheCountOfTheOldOne) {
    CoutCapture out;
    StatusReport report("127.0.0.1:50051", Client::FAILURE_REPEAT);
    report.callFailed(14, "Socket closed", T0);
    report.callFailed(3, "bad frame", T0 + 1s);  // one call of the last failure: nothing to count
    for (auto t : {2s, 3s, 4s, 5s}) report.callFailed(3, "bad frame", T0 + t);
    report.callFailed(3, "worse frame", T0 + 6s);  // the same code with another message
    report.callFailed(8, "two\nlines", T0 + 7s);
    report.callFailed(8, "two\nlines", T0 + 97s);  // a minute and more after its line
    report.callSucceeded();
    report.callSucceeded();
    report.callFailed(3, "bad frame", T0 + 100s);  // after a success, a failure is new again
    EXPECT_EQ(out.lines(), (Lines{
                               "[Grpc] 14: Socket closed",
                               "[Grpc] 3: bad frame",
                               "[Grpc] 3: bad frame (4 more calls failed so in the last 5 s)",
                               "[Grpc] 3: worse frame",
                               "[Grpc] 8: two\\x0alines",
                               "[Grpc] 8: two\\x0alines (1 more call failed so in the last 90 s)",
                               "[Grpc] calls succeed again, after 2 calls failed with 8: two\\x0alines",
                               "[Grpc] 3: bad frame",
                           }));
}

TEST(TransmitReport, AnOutageIsSaidOnceWhenItBeginsAndOnceWhenItEnds) {
    CoutCapture out;
    StatusReport report("[::1]:50051", Client::FAILURE_REPEAT);
    report.connected();  // no outage to end: a working client is silent
    EXPECT_FALSE(report.saidUnreachable());
    report.unreachable("first reason");
    EXPECT_TRUE(report.saidUnreachable());
    report.unreachable("second reason");  // the same outage
    report.connected();
    report.connected();
    EXPECT_FALSE(report.saidUnreachable());
    report.unreachable("third reason");
    EXPECT_EQ(out.lines(), (Lines{
                               "[Grpc] cannot connect to [::1]:50051: first reason; frames are dropped until it "
                               "connects",
                               "[Grpc] connected to [::1]:50051",
                               "[Grpc] cannot connect to [::1]:50051: third reason; frames are dropped until it "
                               "connects",
                           }));
}
