// What tests need of the sender stand-in beyond its own interface: counts of the calls
// made on SpoutSender objects, and a way to make the next CreateSender or SendTexture
// fail as a real one can. Process-wide; the program itself never calls these.
#pragma once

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

}  // namespace spout::testing
