#include "ofGLName.h"

ofGLName::ofGLName(GLuint id, Deleter deleter) {
    // Made in place: a copy of an Owner would delete the name when it went.
    if (id) owner_.reset(new Owner{id, ofGetCurrentGLContext(), deleter});
}

ofGLName::Owner::~Owner() {
    if (id && deleter) ofRunInGLContext(context, [this] { deleter(id); });
}
