// SpoutSender: shares a GL texture with other programs on this machine under a sender
// name, with the calls and results the sender wrapper relies on. Each sender is one
// POSIX shared-memory segment (SpoutSharedFrame.h) that every SendTexture fills with the
// texture's pixels, read back on the calling thread's current context. Other programs
// read it with SpoutReceiver. Main thread only; no GPU-to-GPU sharing.
#pragma once

#include "SpoutSegment.h"

#include <vector>

#include "ofGLName.h"

class SpoutSender {
public:
    SpoutSender();   // owns nothing shared yet
    ~SpoutSender();  // releases what is still shared
    SpoutSender(const SpoutSender&) = delete;
    SpoutSender& operator=(const SpoutSender&) = delete;

    // Creates the segment for textures of width x height in DXGI format 10
    // (R16G16B16A16_FLOAT) or 87 (B8G8R8A8_UNORM). False, with a warning logged under
    // "SpoutSender", when the name is empty, contains a slash or is longer than 249 bytes,
    // when a size is 0, the format is another, a live sender (here or in another process)
    // holds the name, a reader keeps the name's old segment locked, /dev/shm has no room
    // for the segment, or this sender already shares one. The warning comes once per name
    // and reason, until a sender of that name is created. A name refused for a reader's
    // lock, a lack of room or a failing system call is tried again only after about a
    // second (spout::testing steps that clock): calls before then return false at once.
    bool CreateSender(const char* name, unsigned int width, unsigned int height, unsigned long dwFormat);

    // Reads the texture (level 0, the width x height from its corner at texel row 0) back
    // and publishes it as one frame, rows top first, or bottom first when bInvert is set.
    // The read-frame-buffer binding and pack state of the caller are restored afterwards;
    // HostFBO is the frame buffer the caller has bound, and nothing else is assumed of it.
    // False when nothing is created, the size is not the created one, or the texture
    // cannot be read (no such texture, a target other than 2-D or rectangle, smaller than
    // width x height, or not colour-renderable). A segment that another process shrank,
    // removed or overwrote is made again, with one warning, and the frame goes into the
    // new one; false (and nothing shared) when it cannot be made again.
    bool SendTexture(unsigned int TextureID, unsigned int TextureTarget, unsigned int width,
                     unsigned int height, bool bInvert, unsigned int HostFBO);

    // Stops sharing and frees the name; waits dwMsec milliseconds between marking the
    // segment released and freeing its name. Harmless when nothing is shared.
    void ReleaseSender(unsigned long dwMsec);

private:
    bool readBack(unsigned int texture, unsigned int target, unsigned int width, unsigned int height);
    void deleteReadFramebuffer();

    spout::SegmentWriter segment_;
    std::vector<unsigned char> staging_;
    ofGLName readFbo_;   // made in the context of the first send
};
