// What other processes of the user do to sender names in both spout test programs: leave
// a dead sender's segment behind, and shrink, grow, overwrite or unlink a live one.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "SpoutSharedFrame.h"

namespace spout::test {

// What a killed sender leaves: a whole segment with one frame, not released, which no
// process holds locked.
inline void plantDeadSender(const std::string& name) {
    // The size is the header plus 4 bytes, room for exactly one 1x1 pixel of 4 bytes, so the
    // segment is whole for the dimensions written below.
    const std::size_t bytes = sizeof(SharedFrameHeader) + 4;
    // O_EXCL makes this fail if the name already exists, so the test always starts from a name it
    // has planted itself; 0600 limits it to the user.
    int fd = shm_open(segmentName(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(ftruncate(fd, bytes), 0);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed, and no flock is ever taken, so
    // nothing holds this segment locked once the function returns.
    close(fd);
    ASSERT_NE(p, MAP_FAILED);
    // Placement new value-initialises the header, so every field not set below, the released flag
    // included, starts at zero.
    auto* header = new (p) SharedFrameHeader{};
    std::memcpy(header->magic, kHeaderMagic, sizeof(kHeaderMagic));
    header->version = kHeaderVersion;
    header->headerBytes = sizeof(SharedFrameHeader);
    header->width = header->height = 1;
    header->dxgiFormat = kFormatBGRA8;
    header->rowBytes = 4;
    header->sequence.store(2);
    // Unmapping without shm_unlink leaves the named segment in place with no owner, as a killed
    // sender would.
    munmap(p, bytes);
}

// One change to a live segment, made through a descriptor of it opened read-write (as a
// careless reader would), and what its sender's line says of it for a segment of `bytes`.
struct Tampering {
    // Label for SCOPED_TRACE in the loops that run every tampering.
    const char* what;
    // Receives the read-write descriptor and the segment's name; the name lets an entry unlink the
    // segment instead of writing through the descriptor.
    std::function<void(int fd, const std::string& segment)> apply;
    // Given the expected segment size, builds the part of the sender's warning that describes this
    // change; the test wraps it in the name and the "shared again" suffix.
    std::function<std::string(std::size_t bytes)> found;
};

// Each entry is applied once, to a fresh sender's segment, by the tests that loop over this list.
inline std::vector<Tampering> tamperings() {
    const auto size = [](int fd) -> long long {
        struct stat st;
        // Yields -1 when fstat fails, which newSize then receives in place of a real size.
        return fstat(fd, &st) == 0 ? st.st_size : -1;
    };
    // Applies newSize to the segment's current size, and to the expected size when building the
    // message. With the 96-byte segment of a 4x2 BGRA sender, "shrunk by one byte" truncates to 95
    // and reports "changed the segment's size to 95 bytes (96 expected)"; "grown by a page"
    // reports 4192.
    const auto resize = [size](const char* what, long long (*newSize)(long long bytes)) {
        // The function pointer is captured by value, so both lambdas still work after resize
        // returns.
        return Tampering{what, [=](int fd, const std::string&) { EXPECT_EQ(ftruncate(fd, newSize(size(fd))), 0); },
                         [=](std::size_t bytes) {
                             return "another process changed the segment's size to " +
                                    std::to_string(newSize((long long)bytes)) + " bytes (" + std::to_string(bytes) +
                                    " expected)";
                         }};
    };
    // These two messages do not depend on the size, so they ignore their argument.
    const auto overwritten = [](std::size_t) { return std::string("another process overwrote the segment's header"); };
    const auto removed = [](std::size_t) { return std::string("another process removed the segment's name"); };
    // pwrite writes at an absolute offset without moving the descriptor's position; success means
    // every byte was written, and a short write counts as failure.
    const auto writeAt = [](int fd, off_t at, std::vector<unsigned char> bytes) {
        return pwrite(fd, bytes.data(), bytes.size(), at) == ssize_t(bytes.size());
    };
    // A fixed seed gives the same header bytes on every run, and the two seeds used below give two
    // different headers.
    const auto randomHeader = [writeAt](unsigned seed) {
        return [seed, writeAt](int fd, const std::string&) {
            std::mt19937 random(seed);
            std::vector<unsigned char> bytes(sizeof(SharedFrameHeader));
            // Only the low byte of each 32-bit draw is kept.
            for (unsigned char& b : bytes) b = (unsigned char)random();
            EXPECT_TRUE(writeAt(fd, 0, bytes));
        };
    };
    return {
        resize("shrunk to 0 bytes", [](long long) { return 0ll; }),
        resize("shrunk to 100 bytes", [](long long) { return 100ll; }),
        resize("shrunk to its header", [](long long) { return 64ll; }),
        resize("shrunk by one byte", [](long long bytes) { return bytes - 1; }),
        resize("grown by a page", [](long long bytes) { return bytes + 4096; }),
        {"shrunk to 0 and grown back",
         [size](int fd, const std::string&) {
             // The size is saved first so the segment can be grown back to it; growing with
             // ftruncate fills with zeros, so the size matches but the header no longer does,
             // which is why this case reports an overwrite.
             const off_t bytes = size(fd);
             EXPECT_EQ(ftruncate(fd, 0), 0);
             EXPECT_EQ(ftruncate(fd, bytes), 0);
         },
         overwritten},
        {"header overwritten with random bytes", randomHeader(1), overwritten},
        {"header overwritten with other random bytes", randomHeader(2), overwritten},
        {"released set", [writeAt](int fd, const std::string&) { EXPECT_TRUE(writeAt(fd, 32, {1, 0, 0, 0})); },
         overwritten},
        {"width changed", [writeAt](int fd, const std::string&) { EXPECT_TRUE(writeAt(fd, 16, {200})); }, overwritten},
        {"sequence moved on", [writeAt](int fd, const std::string&) { EXPECT_TRUE(writeAt(fd, 40, {100})); },
         overwritten},
        {"a reserved byte set", [writeAt](int fd, const std::string&) { EXPECT_TRUE(writeAt(fd, 50, {1})); },
         overwritten},
        {"name removed", [](int, const std::string& segment) { EXPECT_EQ(shm_unlink(segment.c_str()), 0); }, removed},
        {"name removed and another file put there",
         [](int, const std::string& segment) {
             // Once the name is gone, the sender's mapping still refers to the old, unnamed
             // object.
             EXPECT_EQ(shm_unlink(segment.c_str()), 0);
             // A new empty object now takes the name; the sender must still see that its own
             // segment was removed.
             const int other = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
             EXPECT_GE(other, 0);
             close(other);
         },
         removed},
    };
}

}  // namespace spout::test
