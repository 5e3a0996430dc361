// The sender's side of one shared-memory segment: claims a name, reserves, sizes and maps
// the segment, publishes frames under the header's sequence counter and frees the name.
// While the sender lives its descriptor holds an exclusive flock, by which readers tell a
// live sender from a dead one, and an open-file-description write lock on byte 0, by which
// senders do: a reader cannot take it, so a dead sender's segment is replaced whatever
// shared locks readers keep on it. Other processes of the user can shrink or overwrite
// the segment: every publish checks it first, survives a shrink during the copy, and
// makes the segment again when it was changed. Never waits. No GL; SpoutSender feeds it.
#pragma once

#include "SpoutSharedFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace spout {

// When a refused name is worth trying again. A refusal that a few cheap checks found (the
// request itself, a live sender or another user at the name, something other than a
// segment there) may be tried every frame, so that a name let go is taken at the next
// one. One that cost work or came from the system (a reader's lock on the old segment,
// no room in /dev/shm, a failing call) is tried again only after a pause.
enum class Retry { EveryFrame, AfterAPause };

class SegmentWriter {
public:
    SegmentWriter() = default;
    ~SegmentWriter();   // releases, without waiting
    SegmentWriter(const SegmentWriter&) = delete;
    SegmentWriter& operator=(const SegmentWriter&) = delete;

    // Claims the name and publishes a header without a frame (sequence 0); the segment's
    // whole space is reserved, so a full /dev/shm refuses here instead of faulting at a
    // later copy. False, with the reason in *why and its kind in *retry, for an invalid
    // name, a zero size, an unknown format, a size too large to map, a name that a live
    // sender holds, an old segment that a reader keeps locked exclusively, something other
    // than a segment (a directory, say) at the name, no room for it, or a failing call.
    bool create(const std::string& name, unsigned width, unsigned height, unsigned long dxgiFormat,
                std::string* why, Retry* retry = nullptr);
    bool isCreated() const { return header_ != nullptr; }
    // What the last successful create met on the way that is worth saying, "" for
    // nothing: "a reader holds the old segment's lock" when a dead sender's segment was
    // replaced while a reader held a shared lock on it.
    const std::string& noticed() const { return noticed_; }

    // What one publish met. `found` says what another process did to the segment ("" when
    // nothing): the segment was then marked released, its name freed and a new one made,
    // and the frame went into the new one, unless `refused` says why none could be made
    // (the writer then holds nothing, as after release).
    struct Published {
        std::string found, refused;
        Retry retry = Retry::EveryFrame;   // for `refused`
    };
    // Copies one whole frame (height rows of rowBytes(), top row first) into the segment,
    // turning it upside down when invert is set. Does nothing when nothing was created.
    Published publish(const unsigned char* rows, bool invert);

    // Marks the segment released, waits `milliseconds` so that readers can see it, then
    // frees the name. Does nothing when nothing was created.
    void release(unsigned long milliseconds);

    const std::string& name() const { return name_; }
    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    unsigned long format() const { return format_; }
    std::size_t rowBytes() const { return rowBytes_; }

private:
    std::string inspect() const;
    bool writeFrame(const unsigned char* rows, bool invert);

    std::string name_, segment_, noticed_;
    unsigned width_ = 0, height_ = 0;
    unsigned long format_ = 0;
    std::size_t rowBytes_ = 0, mappedBytes_ = 0;
    std::uint64_t framesPublished_ = 0;
    int fd_ = -1;
    SharedFrameHeader* header_ = nullptr;
    unsigned char* pixels_ = nullptr;
    unsigned char written_[sizeof(SharedFrameHeader)] = {};   // the header as made, sequence 0
    bool lost_ = false;   // a fault took the mapping away: it shows the segment no more
};

}  // namespace spout
