// Shared constants of the framework layer: the GL headers (GLEW first), key codes,
// matrix modes and blend modes. Everything else includes this file first.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Key codes as the framework delivers them to keyPressed. Printable keys arrive as
// their character codes ('a' is 97, 'A' is 65).
enum ofKey {
    OF_KEY_BACKSPACE = 8,
    OF_KEY_RETURN = 13,
    OF_KEY_ESC = 27,
    OF_KEY_DEL = 127,
    OF_KEY_F1 = 257, OF_KEY_F2, OF_KEY_F3, OF_KEY_F4, OF_KEY_F5, OF_KEY_F6,
    OF_KEY_F7, OF_KEY_F8, OF_KEY_F9, OF_KEY_F10, OF_KEY_F11, OF_KEY_F12,
    OF_KEY_LEFT = 356, OF_KEY_UP = 357, OF_KEY_RIGHT = 358, OF_KEY_DOWN = 359,
    OF_KEY_PAGE_UP = 360, OF_KEY_PAGE_DOWN = 361, OF_KEY_HOME = 362, OF_KEY_END = 363,
    OF_KEY_INSERT = 364,
};
static_assert(OF_KEY_F5 == 261, "F5 is 261");

enum ofMatrixMode { OF_MATRIX_MODELVIEW = 0, OF_MATRIX_PROJECTION, OF_MATRIX_TEXTURE };

enum ofBlendMode {
    OF_BLENDMODE_DISABLED = 0,
    OF_BLENDMODE_ALPHA = 1,
    OF_BLENDMODE_ADD = 2,
    OF_BLENDMODE_SUBTRACT = 3,
    OF_BLENDMODE_MULTIPLY = 4,
    OF_BLENDMODE_SCREEN = 5,
};

enum ofFillFlag { OF_OUTLINE = 0, OF_FILLED = 1 };

enum ofMouseButton { OF_MOUSE_BUTTON_LEFT = 0, OF_MOUSE_BUTTON_RIGHT = 1, OF_MOUSE_BUTTON_MIDDLE = 2 };

#ifndef PI
#define PI 3.14159265358979323846
#endif
#ifndef DEG_TO_RAD
#define DEG_TO_RAD (PI / 180.0)
#endif
#ifndef RAD_TO_DEG
#define RAD_TO_DEG (180.0 / PI)
#endif
