// The orbiting camera without a window: placement (distance, presets) and the mouse
// through the framework's events, as the window delivers them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "VectorExpectations.h"
#include "ofEasyCam.h"
#include "ofEvents.h"

namespace {

using tamblor::test::near;

// Fills in only the position, the button and the vertical scroll, and notifies the event directly,
// so every listener gets it in priority order without a window; a positive scroll is a wheel notch
// that zooms in, as the wheel check below expects.
void mouse(ofEvent<ofMouseEventArgs>& e, float x, float y, int button = OF_MOUSE_BUTTON_LEFT, float scroll = 0) {
    ofMouseEventArgs m;
    m.x = x;
    m.y = y;
    m.button = button;
    m.scrollY = scroll;
    e.notify(m);
}

// Press, two drag steps and a release, all with the same button, so a listener sees one continuous
// drag; with dx = 100 the drags land at x = 150 and then x = 200.
void dragWith(int button, float dx, float dy) {
    ofCoreEvents& e = ofEvents();
    mouse(e.mousePressed, 100, 100, button);
    mouse(e.mouseDragged, 100 + dx / 2, 100 + dy / 2, button);
    mouse(e.mouseDragged, 100 + dx, 100 + dy, button);
    mouse(e.mouseReleased, 100 + dx, 100 + dy, button);
}

// The application's set-up and its X, Y and Z presets.
TEST(EasyCam, DistanceAndPresets) {
    ofEasyCam cam;
    // The leading false is why isVFlipped is expected to be false below; the field of view is 60
    // degrees and the clip planes are 0.1 and 1000.
    cam.setupPerspective(false, 60, 0.1f, 1000);
    cam.setDistance(6);
    // With the target left at the origin, a distance of 6 puts the camera on +z at (0, 0, 6).
    EXPECT_TRUE(near(cam.getPosition(), ofVec3f(0, 0, 6), 1e-4f)) << "set-up";
    // Checks that getDistance agrees with a position that was set directly.
    cam.setPosition(0, 0, 6);
    EXPECT_FLOAT_EQ(cam.getDistance(), 6);
    EXPECT_FALSE(cam.isVFlipped());
    EXPECT_FLOAT_EQ(cam.getFov(), 60);

    struct Preset {
        ofVec3f position, up, look;
    };
    // Each preset sits at 6 on one axis and looks along minus that axis, so (6, 0, 0) looks along
    // (-1, 0, 0); the Y preset takes (0, 0, -1) as up, because (0, 1, 0) would lie along its view.
    for (auto p : {Preset{{6, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, Preset{{0, 6, 0}, {0, 0, -1}, {0, -1, 0}},
                   Preset{{0, 0, 6}, {0, 1, 0}, {0, 0, -1}}}) {
        cam.setPosition(p.position);
        cam.lookAt(ofVec3f(0, 0, 0), p.up);
        // The preset is already at 6, so setting the distance after lookAt must keep both the
        // position and the orientation.
        cam.setDistance(6);
        EXPECT_TRUE(near(cam.getPosition(), p.position, 1e-4f)) << "preset position";
        EXPECT_TRUE(near(cam.getLookAtDir(), p.look, 1e-4f)) << "looks at the origin";
        EXPECT_TRUE(near(cam.getUpDir(), p.up, 1e-4f)) << "preset up";
    }
    cam.setDistance(0);    // ignored
    cam.setDistance(-2);   // ignored
    EXPECT_FLOAT_EQ(cam.getDistance(), 6);
}

TEST(EasyCam, MouseOrbitsZoomsAndPans) {
    ofEasyCam cam;
    cam.setupPerspective(false, 60, 0.1f, 1000);
    cam.setDistance(6);

    // A drag of 100 pixels to the right must orbit the camera to negative x while keeping the
    // distance at 6.
    dragWith(OF_MOUSE_BUTTON_LEFT, 100, 0);
    EXPECT_NEAR(cam.getDistance(), 6, 1e-4f) << "orbiting keeps the distance";
    EXPECT_LT(cam.getPosition().x, -1) << "dragging right turns the camera to the left of the target";
    EXPECT_TRUE(near(cam.getLookAtDir(), (cam.getTarget() - cam.getPosition()).getNormalized(), 1e-4f))
        << "still faces the target";

    dragWith(OF_MOUSE_BUTTON_RIGHT, 0, 50);
    EXPECT_GT(cam.getDistance(), 6) << "dragging down zooms out";
    float d = cam.getDistance();
    mouse(ofEvents().mouseScrolled, 100, 100, 0, 2);
    EXPECT_LT(cam.getDistance(), d) << "the wheel zooms in";

    // The offset is recorded before the pan, because a pan moves the target and the camera
    // together and leaves the offset unchanged.
    ofVec3f target = cam.getTarget(), offset = cam.getPosition() - cam.getTarget();
    dragWith(OF_MOUSE_BUTTON_MIDDLE, 30, 0);
    EXPECT_GT((cam.getTarget() - target).length(), 0.01f) << "panning moves the target";
    EXPECT_TRUE(near(cam.getPosition() - cam.getTarget(), offset, 1e-4f)) << "and the camera with it";
}

// However far the wheel or the right drag goes, the distance stays within the limits; a
// camera put outside them directly is never zoomed further out, and comes back in.
TEST(EasyCam, ZoomingStaysWithinTheDistanceLimits) {
    struct Case {
        const char* what;
        float start;
        int button;   // -1: the wheel
        float amount;   // notches, or pixels dragged down
        float expected;
    };
    // The limits are 0.5 and 100. A camera started at 500 stays at 500 when the wheel zooms out,
    // yet 200 notches in bring it to 0.5; one started at 0.1 stays at 0.1 when zoomed in.
    const Case cases[] = {
        {"200 notches out", 6, -1, -200, 100},
        {"200 notches in", 6, -1, 200, 0.5f},
        {"a long drag down", 6, OF_MOUSE_BUTTON_RIGHT, 5000, 100},
        {"a long drag up", 6, OF_MOUSE_BUTTON_RIGHT, -5000, 0.5f},
        {"out, from beyond the farthest", 500, -1, -3, 500},
        {"in, from beyond the farthest", 500, -1, 200, 0.5f},
        {"in, from nearer than the nearest", 0.1f, -1, 3, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ofEasyCam cam;
        cam.setupPerspective(false, 60, 0.1f, 1000);
        cam.setDistanceLimits(0.5f, 100);
        // The start is set after the limits, and the 500 and 0.1 cases expect setDistance to take
        // values outside the limits.
        cam.setDistance(c.start);
        if (c.button < 0) {
            // Each notch is its own event with a scroll of +1 or -1, so -200 means 200 events that
            // each zoom out.
            for (int i = 0; i < std::abs(int(c.amount)); ++i)
                mouse(ofEvents().mouseScrolled, 100, 100, 0, c.amount > 0 ? 1.0f : -1.0f);
        } else {
            dragWith(c.button, 0, c.amount);
        }
        // The tolerance scales with the value: 1e-4 of 100 is 0.01.
        EXPECT_NEAR(cam.getDistance(), c.expected, c.expected * 1e-4f);
        EXPECT_TRUE(near(cam.getLookAtDir(), (cam.getTarget() - cam.getPosition()).getNormalized(), 1e-4f))
            << "still faces the target";
    }
}

TEST(EasyCam, IgnoresTheMouseWhenDisabledOrWhenAnEarlierListenerTookIt) {
    ofEasyCam cam;
    cam.setDistance(6);
    cam.disableMouseInput();
    dragWith(OF_MOUSE_BUTTON_LEFT, 100, 0);
    EXPECT_TRUE(near(cam.getPosition(), ofVec3f(0, 0, 6), 1e-4f)) << "disabled";
    cam.enableMouseInput();
    cam.enableMouseInput();   // once is enough

    // What a panel does: a listener before the application that takes the press.
    struct Taker {
        bool onPress(ofMouseEventArgs&) { return true; }
    } taker;
    // Because the taker returns true and runs before the application, the press stops there; the
    // camera never starts a drag, and the drags and the release that follow leave it in place.
    ofEvents().mousePressed.add(&taker, &Taker::onPress, OF_EVENT_ORDER_BEFORE_APP);
    dragWith(OF_MOUSE_BUTTON_LEFT, 100, 0);
    // Removal has to name the same priority that was used to add the listener, or the taker would
    // stay.
    ofEvents().mousePressed.remove(&taker, &Taker::onPress, OF_EVENT_ORDER_BEFORE_APP);
    EXPECT_TRUE(near(cam.getPosition(), ofVec3f(0, 0, 6), 1e-4f));

    // Both cameras start from the same state and get the same drag, so they must end at the same
    // position.
    ofEasyCam copy = cam;   // listens for itself
    dragWith(OF_MOUSE_BUTTON_LEFT, 100, 0);
    EXPECT_NE(copy.getPosition(), ofVec3f(0, 0, 6));
    EXPECT_EQ(copy.getPosition(), cam.getPosition());
}

}  // namespace
