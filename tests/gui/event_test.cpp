// Listener order (priority, then addition), removal, and listeners that stop an event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ofEvent.h"

namespace {

// Every call appends to the shared log. onStop returns true, which stops the listeners after it;
// onPass returns false and lets the event go on.
struct Recorder {
    std::vector<std::string>* log;
    std::string name;
    void onEvent(int& v) { log->push_back(name + ":" + std::to_string(v)); }
    bool onStop(int& v) {
        log->push_back(name + " stops");
        return true;
    }
    bool onPass(int& v) {
        log->push_back(name + " passes");
        return false;
    }
};

// Listeners run from BEFORE_APP through APP to AFTER_APP, and equal priorities run in the order
// they were added, so d follows b and the lambda follows c. notify returns false because no
// listener stopped the event.
TEST(Event, ListenersRunByPriorityThenByAddition) {
    std::vector<std::string> log;
    Recorder a{&log, "a"}, b{&log, "b"}, c{&log, "c"}, d{&log, "d"};
    ofEvent<int> e;
    e.add(&a, &Recorder::onEvent, OF_EVENT_ORDER_AFTER_APP);
    e.add(&b, &Recorder::onEvent, OF_EVENT_ORDER_BEFORE_APP);
    e.add(&c, &Recorder::onEvent, OF_EVENT_ORDER_APP);
    e.add(&d, &Recorder::onEvent, OF_EVENT_ORDER_BEFORE_APP);
    e.add([&](int& v) { log.push_back("lambda"); }, OF_EVENT_ORDER_APP);
    int v = 7;
    EXPECT_FALSE(e.notify(v));
    EXPECT_EQ(log, (std::vector<std::string>{"b:7", "d:7", "c:7", "lambda", "a:7"}));
}

TEST(Event, RemovalNeedsTheSameObjectMethodAndPriority) {
    std::vector<std::string> log;
    Recorder a{&log, "a"}, b{&log, "b"};
    ofEvent<int> e;
    e.add(&a, &Recorder::onEvent, 200);
    e.add(&b, &Recorder::onEvent, 200);
    // A listener is removed only when the object, the method and the priority all match the ones
    // it was added with.
    e.remove(&a, &Recorder::onEvent, 100);   // other priority: stays
    e.remove(&a, &Recorder::onPass, 200);    // other method: stays
    EXPECT_EQ(e.size(), 2u);
    e.remove(&a, &Recorder::onEvent, 200);
    int v = 1;
    e.notify(v);
    EXPECT_EQ(log, (std::vector<std::string>{"b:1"}));

    // Adding a lambda returns a token, and that token is the only handle for removing it.
    size_t token = e.add([&](int&) { log.push_back("lambda"); });
    e.remove(token);
    e.remove(token);   // twice is harmless
    log.clear();
    e.notify(v);
    EXPECT_EQ(log, (std::vector<std::string>{"b:1"}));
}

// notify returns true only when a bool listener returned true. The second notify logs just "panel
// stops", because the app and the camera listeners come after the panel.
TEST(Event, ABoolListenerReturningTrueStopsTheLaterOnes) {
    std::vector<std::string> log;
    Recorder panel{&log, "panel"}, app{&log, "app"}, cam{&log, "cam"};
    ofEvent<int> e;
    e.add(&cam, &Recorder::onEvent, OF_EVENT_ORDER_AFTER_APP);
    e.add(&app, &Recorder::onEvent, OF_EVENT_ORDER_APP);
    e.add(&panel, &Recorder::onPass, OF_EVENT_ORDER_BEFORE_APP);
    int v = 2;
    EXPECT_FALSE(e.notify(v));
    e.remove(&panel, &Recorder::onPass, OF_EVENT_ORDER_BEFORE_APP);
    e.add(&panel, &Recorder::onStop, OF_EVENT_ORDER_BEFORE_APP);
    EXPECT_TRUE(e.notify(v));
    EXPECT_EQ(log, (std::vector<std::string>{"panel passes", "app:2", "cam:2", "panel stops"}));
}

// A listener that removes a later one (say, because it destroys that listener's
// object) must not see it called in the same notification.
TEST(Event, ChangesDuringANotification) {
    std::vector<std::string> log;
    ofEvent<int> e;
    // The first lambda captures later by reference, and later gets its value before any
    // notification.
    size_t later = 0;
    // On the first notification this removes the priority 10 listener before its turn comes, and
    // the lambda it adds does not run until the next notification. Each notification adds one more
    // lambda, but the one added during the second notification does not run within it either.
    e.add([&](int&) {
        log.push_back("first");
        e.remove(later);
        e.add([&](int&) { log.push_back("added"); });
    }, 0);
    later = e.add([&](int&) { log.push_back("removed one"); }, 10);
    int v = 0;
    e.notify(v);
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    log.clear();
    e.notify(v);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "added"}));
}

// The copy starts with no listeners, and copying leaves the original with its one.
TEST(Event, CopiesCarryNoListeners) {
    std::vector<std::string> log;
    Recorder a{&log, "a"};
    ofEvent<int> e;
    e.add(&a, &Recorder::onEvent);
    ofEvent<int> copy(e);
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_EQ(e.size(), 1u);
}

}  // namespace
