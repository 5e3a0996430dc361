/*
 * Keeps one Spout sender per object and creates it at the first send, at the texture's size; a
 * size change or a failed Spout call releases it, so the next send creates it again, and release,
 * which the destructor also calls, is where it is freed.
 */
#include "spoutlibsender.h"

#include "SpoutSender.h"
#include "ofTexture.h"

#include <cstdio>

namespace SpoutLib {

Sender::Sender(const std::string& name)
    : className("SpoutLib::Sender"), sender(nullptr), name(name), width(0), height(0) {}

Sender::~Sender() { release(); }

void Sender::send(ofTexture& texture, bool invert, unsigned long dxgiFormat) {
    if (!texture.isAllocated()) {
        printf("[%s] texture is not allocated\n", className.c_str());
        return;
    }
    const int w = static_cast<int>(texture.getWidth());
    const int h = static_cast<int>(texture.getHeight());
    if (w != width || h != height) {
        // The old sender goes first, so the name is never held twice by this object.
        release();
        width = w;
        height = h;
    }
    if (!sender) {
        sender = new SpoutSender();
        if (sender->CreateSender(name.c_str(), width, height, dxgiFormat))
            printf("[%s] '%s' is created\n", className.c_str(), name.c_str());
        else
            release();
        // A failed create has released the sender, so nothing is sent now and the next send tries
        // again.
        if (!sender) return;
    }
    const ofTextureData& data = texture.getTextureData();
    if (!sender->SendTexture(data.textureID, data.textureTarget, width, height, invert, 0)) release();
}

void Sender::release() {
    // With no sender this does nothing, so repeated calls are harmless.
    if (!sender) return;
    sender->ReleaseSender(0);
    delete sender;
    sender = nullptr;
}

}  // namespace SpoutLib

std::shared_ptr<SpoutLib::Sender> makeSender(const std::string& name) {
    return std::make_shared<SpoutLib::Sender>(name);
}
