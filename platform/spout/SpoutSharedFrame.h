// The shared-memory form of one sender: the segment name made from the sender name, and
// the header that leads the segment. A sender's segment is "/spout." followed by its name
// (so /dev/shm/spout.NAME on Linux), readable and writable by its user only.
// Layout: a 64-byte header, then height rows of width pixels, top row first (bottom row
// first when the sender inverted). Format 10 gives four half floats (R, G, B, A) per pixel,
// format 87 four bytes (B, G, R, A). All fields are in the machine's byte order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace spout {

constexpr char kSegmentPrefix[] = "/spout.";
// A segment's file name may have NAME_MAX (255) bytes; the prefix, without its slash,
// takes six of them.
constexpr std::size_t kMaxSenderNameLength = 255 - (sizeof(kSegmentPrefix) - 2);

constexpr char kHeaderMagic[8] = {'S', 'H', 'M', 'S', 'P', 'O', 'U', 'T'};
constexpr std::uint32_t kHeaderVersion = 1;

constexpr unsigned long kFormatRGBA16F = 10;   // DXGI_FORMAT_R16G16B16A16_FLOAT
constexpr unsigned long kFormatBGRA8 = 87;     // DXGI_FORMAT_B8G8R8A8_UNORM

struct SharedFrameHeader {
    char magic[8];                        // kHeaderMagic
    std::uint32_t version;                // kHeaderVersion
    std::uint32_t headerBytes;            // sizeof(SharedFrameHeader): where the pixels start
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t dxgiFormat;             // 10 or 87
    std::uint32_t rowBytes;               // width times 8 (format 10) or 4 (format 87)
    std::atomic<std::uint32_t> released;  // set once the sender has let go of its name
    std::uint32_t reserved0;
    // Even while the pixels are whole, odd while a frame is being written; sequence / 2
    // frames have been completed. A reader that sees the same even value before and
    // after its copy has a whole frame.
    std::atomic<std::uint64_t> sequence;
    std::uint64_t reserved1[2];
};
static_assert(sizeof(SharedFrameHeader) == 64, "the header is 64 bytes");
static_assert(offsetof(SharedFrameHeader, sequence) == 40, "sequence sits at byte 40");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the frame counter is shared between processes and must be lock free");

// Bytes per pixel of a format the senders share, 0 for any other.
std::size_t bytesPerPixel(unsigned long dxgiFormat);

// True when the name can name a segment: not empty, no slash, at most
// kMaxSenderNameLength bytes. Otherwise false, with the reason in *why.
bool isValidSenderName(const std::string& name, std::string* why = nullptr);

// "/spout." followed by the name; call only for valid names.
std::string segmentName(const std::string& senderName);

// The file that holds a segment on Linux: /dev/shm followed by the segment name.
std::string segmentPath(const std::string& segment);

// Why a file of that mode (st_mode) at the segment's name cannot be a segment, "" for a
// regular file: "a directory stands at the segment's name (/dev/shm/spout.NAME)".
std::string notASegment(unsigned mode, const std::string& segment);

// The same for whatever stands at the segment's name now, "" when nothing or a regular
// file does. For a failed shm_open, which hides what it met: glibc reports a directory as
// EINVAL, a symbolic link as ELOOP.
std::string notASegmentAt(const std::string& segment);

}  // namespace spout
