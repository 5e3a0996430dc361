// Base interfaces: something that draws at a position and size.
#pragma once

class ofBaseDraws {
public:
    virtual ~ofBaseDraws() = default;
    virtual void draw(float x, float y, float w, float h) const = 0;
    virtual void draw(float x, float y) const { draw(x, y, getWidth(), getHeight()); }
    virtual float getWidth() const = 0;
    virtual float getHeight() const = 0;
};
