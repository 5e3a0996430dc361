/*
 * One global set of core events, built on first use, and the mouse queries that read it.
 */
#include "ofEvents.h"

ofCoreEvents& ofEvents() {
    static ofCoreEvents events;
    return events;
}

bool ofCoreEvents::getMousePressed(int button) const {
    // A negative button asks whether any is pressed; otherwise bit `button` is tested.
    if (button < 0) return pressedButtons != 0;
    return (pressedButtons >> button) & 1u;
}

int ofGetMouseX() { return ofEvents().mouseX; }
int ofGetMouseY() { return ofEvents().mouseY; }
bool ofGetMousePressed(int button) { return ofEvents().getMousePressed(button); }
