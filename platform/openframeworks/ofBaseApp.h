// ofBaseApp: the application object's base. The main loop calls setup once, then
// update and draw every pass, and forwards the window's events to the plain handlers.
#pragma once

#include <string>
#include <vector>

#include "ofEvents.h"

// Holds only a virtual destructor, so deleting an ofBaseApp through this base runs the derived
// destructor.
class ofBaseSoundInput {
public:
    virtual ~ofBaseSoundInput() = default;
};
class ofBaseSoundOutput {
public:
    virtual ~ofBaseSoundOutput() = default;
};

struct ofDragInfo {
    std::vector<std::string> files;
    float x = 0, y = 0;
};
struct ofMessage {
    std::string message;
};

class ofBaseApp : public ofBaseSoundInput, public ofBaseSoundOutput {
public:
    ofBaseApp() = default;
    ~ofBaseApp() override = default;

    // Every handler defaults to doing nothing, so an application overrides only those it needs.
    virtual void setup() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void exit() {}

    virtual void windowResized(int w, int h) {}
    virtual void keyPressed(int key) {}
    virtual void keyReleased(int key) {}
    virtual void mouseMoved(int x, int y) {}
    virtual void mouseDragged(int x, int y, int button) {}
    virtual void mousePressed(int x, int y, int button) {}
    virtual void mouseReleased(int x, int y, int button) {}
    virtual void mouseScrolled(int x, int y, float scrollX, float scrollY) {}
    virtual void mouseEntered(int x, int y) {}
    virtual void mouseExited(int x, int y) {}
    virtual void dragEvent(ofDragInfo dragInfo) {}
    virtual void gotMessage(ofMessage msg) {}

    // The event-record forms forward to the plain ones; the pointer forms also record the
    // pointer position.
    virtual void setup(ofEventArgs&) { setup(); }
    virtual void update(ofEventArgs&) { update(); }
    virtual void draw(ofEventArgs&) { draw(); }
    virtual void exit(ofEventArgs&) { exit(); }
    // Overriding a record form without calling this base version skips the plain handler it
    // forwards to.
    virtual void windowResized(ofResizeEventArgs& r) { windowResized(r.width, r.height); }
    virtual void keyPressed(ofKeyEventArgs& k) { keyPressed(k.key); }
    virtual void keyReleased(ofKeyEventArgs& k) { keyReleased(k.key); }
    // int() truncates toward zero: a pointer at 12.7 is stored and reported as 12.
    virtual void mouseMoved(ofMouseEventArgs& m) { mouseX = int(m.x); mouseY = int(m.y); mouseMoved(mouseX, mouseY); }
    virtual void mouseDragged(ofMouseEventArgs& m) { mouseX = int(m.x); mouseY = int(m.y); mouseDragged(mouseX, mouseY, m.button); }
    virtual void mousePressed(ofMouseEventArgs& m) { mouseX = int(m.x); mouseY = int(m.y); mousePressed(mouseX, mouseY, m.button); }
    virtual void mouseReleased(ofMouseEventArgs& m) { mouseX = int(m.x); mouseY = int(m.y); mouseReleased(mouseX, mouseY, m.button); }
    // Scroll, enter and exit forward the position but leave mouseX and mouseY unchanged.
    virtual void mouseScrolled(ofMouseEventArgs& m) { mouseScrolled(int(m.x), int(m.y), m.scrollX, m.scrollY); }
    virtual void mouseEntered(ofMouseEventArgs& m) { mouseEntered(int(m.x), int(m.y)); }
    virtual void mouseExited(ofMouseEventArgs& m) { mouseExited(int(m.x), int(m.y)); }

    // The last position seen by the moved, dragged, pressed or released record forms; 0 until the
    // first of them.
    int mouseX = 0, mouseY = 0;
};
