// Reads what a sender shares: opens the sender's segment by name, reports its size and
// format and copies its newest whole frame. Any program of the same user on this machine
// can use it (segments of other users are refused); it needs no GL context and makes no
// GL call. One object per thread.
// When its sender releases the name (or is re-created at another size), receive opens
// the name afresh; a sender that ended without releasing (killed) counts as released.
// A segment that another process shrinks under it is dropped, never a crash.
#pragma once

#include "SpoutSharedFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SpoutReceiver {
public:
    SpoutReceiver() = default;
    ~SpoutReceiver();
    SpoutReceiver(const SpoutReceiver&) = delete;
    SpoutReceiver& operator=(const SpoutReceiver&) = delete;

    // False (and closed) when no live sender of that name is ready, or the name is
    // invalid, or something other than a segment stands at it; the reason then is in
    // getError().
    bool open(const std::string& senderName);
    void close();
    bool isOpen() const { return header_ != nullptr; }

    const std::string& getName() const { return name_; }
    unsigned getWidth() const { return width_; }
    unsigned getHeight() const { return height_; }
    unsigned long getFormat() const { return format_; }     // 10 or 87
    std::size_t getFrameBytes() const { return std::size_t(rowBytes_) * height_; }
    const std::string& getError() const { return error_; }

    // Copies the newest whole frame into pixels (resized to getFrameBytes()) and its number
    // (1 for the first frame sent) into *frame. False when the sender has sent no frame yet,
    // is released or gone, or kept writing for longer than a frame takes, or when another
    // process cut the segment short (the next call opens the name afresh); pixels then
    // hold no whole frame.
    bool receive(std::vector<unsigned char>& pixels, std::uint64_t* frame = nullptr);

private:
    bool fail(const std::string& why);
    bool senderIsAlive() const;
    std::string readHeader();
    std::string copyNewestFrame(std::vector<unsigned char>& pixels, std::uint64_t* frame) const;
    std::string name_, error_;
    int fd_ = -1;   // kept open for the lock test
    const spout::SharedFrameHeader* header_ = nullptr;
    std::size_t mappedBytes_ = 0;
    unsigned width_ = 0, height_ = 0, rowBytes_ = 0;
    unsigned long format_ = 0;
};
