// The orbiting camera without a window: placement (distance, presets) and the mouse
// through the framework's events, as the window delivers them.
#include <gtest/gtest.h>

#include "VectorExpectations.h"
#include "ofEasyCam.h"
#include "ofEvents.h"

namespace {

using tamblor::test::near;

void mouse(ofEvent<ofMouseEventArgs>& e, float x, float y, int button = OF_MOUSE_BUTTON_LEFT, float scroll = 0) {
    ofMouseEventArgs m;
    m.x = x;
    m.y = y;
    m.button = button;
    m.scrollY = scroll;
    e.notify(m);
}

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
    cam.setupPerspective(false, 60, 0.1f, 1000);
    cam.setDistance(6);
    EXPECT_TRUE(near(cam.getPosition(), ofVec3f(0, 0, 6), 1e-4f)) << "set-up";
    cam.setPosition(0, 0, 6);
    EXPECT_FLOAT_EQ(cam.getDistance(), 6);
    EXPECT_FALSE(cam.isVFlipped());
    EXPECT_FLOAT_EQ(cam.getFov(), 60);

    struct Preset {
        ofVec3f position, up, look;
    };
    for (auto p : {Preset{{6, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, Preset{{0, 6, 0}, {0, 0, -1}, {0, -1, 0}},
                   Preset{{0, 0, 6}, {0, 1, 0}, {0, 0, -1}}}) {
        cam.setPosition(p.position);
        cam.lookAt(ofVec3f(0, 0, 0), p.up);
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

    ofVec3f target = cam.getTarget(), offset = cam.getPosition() - cam.getTarget();
    dragWith(OF_MOUSE_BUTTON_MIDDLE, 30, 0);
    EXPECT_GT((cam.getTarget() - target).length(), 0.01f) << "panning moves the target";
    EXPECT_TRUE(near(cam.getPosition() - cam.getTarget(), offset, 1e-4f)) << "and the camera with it";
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
    ofEvents().mousePressed.add(&taker, &Taker::onPress, OF_EVENT_ORDER_BEFORE_APP);
    dragWith(OF_MOUSE_BUTTON_LEFT, 100, 0);
    ofEvents().mousePressed.remove(&taker, &Taker::onPress, OF_EVENT_ORDER_BEFORE_APP);
    EXPECT_TRUE(near(cam.getPosition(), ofVec3f(0, 0, 6), 1e-4f));

    ofEasyCam copy = cam;   // listens for itself
    dragWith(OF_MOUSE_BUTTON_LEFT, 100, 0);
    EXPECT_NE(copy.getPosition(), ofVec3f(0, 0, 6));
    EXPECT_EQ(copy.getPosition(), cam.getPosition());
}

}  // namespace
