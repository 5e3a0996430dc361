// The GUI add-on in one include: panels and their settings files.
#pragma once

#include "ofxPanel.h"
