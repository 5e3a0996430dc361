// What tests need of the sender stand-in beyond its own interface: counts of the calls
// made on SpoutSender objects, a way to make the next CreateSender, SendTexture or
// reservation of a segment's space fail as a real one can, and the clock that paces the
// retries of refused names. Process-wide; the program itself never calls these.
#pragma once

#include <chrono>

namespace spout::testing {

struct CallCounts {
    int constructed = 0;
    int createSender = 0;
    int sendTexture = 0;
    int releaseSender = 0;
    int destroyed = 0;
};

CallCounts callCounts();
void resetCallCounts();

// The next call of that kind (by any SpoutSender) returns false without doing anything.
void failNextCreateSender();
void failNextSendTexture();

// The next reservation of a new segment's space fails with that error number (ENOSPC
// for a full /dev/shm), whoever makes the segment.
void failNextReservation(int errorNumber);

// A name refused for a reason that cost work is tried again only after a pause. While
// the clock is stepped, it stands still but for stepClock, so a test decides when the
// pause is over; otherwise (the program's case) it is the steady clock.
void useSteppedClock(bool stepped);
void stepClock(std::chrono::milliseconds by);

}  // namespace spout::testing
