// SpoutLib::Sender shares one texture with other programs under a fixed sender name.
// The Spout sender behind it is made at the first send, made again when the texture's
// size changes or after a failed call, and released when this object goes. Reports on
// standard output. Main thread only, with the texture's GL context current.
#pragma once

#include <memory>
#include <string>

class SpoutSender;
class ofTexture;

namespace SpoutLib {

class Sender {
public:
    explicit Sender(const std::string& name);   // makes no Spout call
    ~Sender();                                  // as release
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Shares the texture's current content. dxgiFormat is what a newly created Spout
    // sender announces; a sender that already exists keeps the format it was made with.
    void send(ofTexture& texture, bool invert, unsigned long dxgiFormat);
    // Releases and deletes the Spout sender, if any.
    void release();

private:
    std::string className;
    SpoutSender* sender;   // owned; null until a send creates one, and after a release
    std::string name;
    int width;             // the size the Spout sender was (or is to be) created with
    int height;
};

}  // namespace SpoutLib

std::shared_ptr<SpoutLib::Sender> makeSender(const std::string& name);
