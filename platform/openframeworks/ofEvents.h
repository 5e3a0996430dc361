// The window's events, which the main loop notifies: the application's handlers listen
// at OF_EVENT_ORDER_APP, the panels before them and the camera after them.
#pragma once

#include "ofEvent.h"

struct ofKeyEventArgs : public ofEventArgs {
    enum Type { Pressed, Released };
    Type type = Pressed;
    int key = 0;          // the framework's key code (OF_KEY_* or the character)
    int keycode = 0;      // GLFW's key
    int scancode = 0;
    unsigned int codepoint = 0;
    int modifiers = 0;
};

struct ofMouseEventArgs : public ofEventArgs {
    enum Type { Pressed, Moved, Released, Dragged, Scrolled, Entered, Exited };
    Type type = Moved;
    float x = 0, y = 0;   // window pixels, (0, 0) at the top left
    int button = 0;
    float scrollX = 0, scrollY = 0;
    int modifiers = 0;
};

struct ofResizeEventArgs : public ofEventArgs {
    int width = 0, height = 0;
};

class ofCoreEvents {
public:
    ofEvent<ofEventArgs> setup;
    ofEvent<ofEventArgs> update;
    ofEvent<ofEventArgs> draw;
    ofEvent<ofEventArgs> exit;
    ofEvent<ofKeyEventArgs> keyPressed;
    ofEvent<ofKeyEventArgs> keyReleased;
    ofEvent<ofMouseEventArgs> mouseMoved;
    ofEvent<ofMouseEventArgs> mouseDragged;
    ofEvent<ofMouseEventArgs> mousePressed;
    ofEvent<ofMouseEventArgs> mouseReleased;
    ofEvent<ofMouseEventArgs> mouseScrolled;
    ofEvent<ofMouseEventArgs> mouseEntered;
    ofEvent<ofMouseEventArgs> mouseExited;
    ofEvent<ofResizeEventArgs> windowResized;
    ofEvent<unsigned int> charEvent;   // text input (code points), for the panels
    // Notified while the window's context is still current, right before the window
    // is destroyed: the last chance to release GL objects that outlive the loop.
    ofEvent<ofEventArgs> contextDestroying;

    // Mouse state as the window last reported it.
    int getMouseX() const { return mouseX; }
    int getMouseY() const { return mouseY; }
    bool getMousePressed(int button = -1) const;
    int mouseX = 0, mouseY = 0;
    unsigned pressedButtons = 0;
};

ofCoreEvents& ofEvents();
int ofGetMouseX();
int ofGetMouseY();
bool ofGetMousePressed(int button = -1);
bool ofGetKeyPressed(int key = -1);
