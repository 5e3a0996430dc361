// The sender's side of one shared-memory segment: claims a name, sizes and maps the
// segment, publishes frames under the header's sequence counter and frees the name.
// While the sender lives its descriptor holds an exclusive flock: a second sender of the
// name (here or in another process) is refused, readers tell a live sender from a dead
// one, and a dead sender's segment is recognised and replaced. No GL; SpoutSender feeds it.
#pragma once

#include "SpoutSharedFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace spout {

class SegmentWriter {
public:
    SegmentWriter() = default;
    ~SegmentWriter();   // releases, without waiting
    SegmentWriter(const SegmentWriter&) = delete;
    SegmentWriter& operator=(const SegmentWriter&) = delete;

    // Claims the name and publishes a header without a frame (sequence 0). False, with the
    // reason in *why, for an invalid name, a zero size, an unknown format, a size too large
    // to map, a name that a live sender holds, something other than a segment (a
    // directory, say) standing at the name, or a failing system call.
    bool create(const std::string& name, unsigned width, unsigned height,
                unsigned long dxgiFormat, std::string* why);
    bool isCreated() const { return header_ != nullptr; }

    // Copies one whole frame (height rows of rowBytes(), top row first) into the segment,
    // turning it upside down when invert is set.
    void publish(const unsigned char* rows, bool invert);

    // Marks the segment released, waits `milliseconds` so that readers can see it, then
    // frees the name. Does nothing when nothing was created.
    void release(unsigned long milliseconds);

    const std::string& name() const { return name_; }
    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    unsigned long format() const { return format_; }
    std::size_t rowBytes() const { return rowBytes_; }

private:
    std::string name_, segment_;
    unsigned width_ = 0, height_ = 0;
    unsigned long format_ = 0;
    std::size_t rowBytes_ = 0, mappedBytes_ = 0;
    std::uint64_t framesPublished_ = 0;
    int fd_ = -1;
    SharedFrameHeader* header_ = nullptr;
    unsigned char* pixels_ = nullptr;
};

}  // namespace spout
