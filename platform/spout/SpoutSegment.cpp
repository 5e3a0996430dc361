#include "SpoutSegment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace spout {
namespace {

std::string systemError(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// A segment left behind by a sender that ended without releasing it: readers still
// mapped to it are told to look again, then its name is freed for the caller.
void retireStaleSegment(int fd, const struct stat& st, const std::string& segment) {
    if (st.st_size >= static_cast<off_t>(sizeof(SharedFrameHeader))) {
        void* p = mmap(nullptr, sizeof(SharedFrameHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            auto* header = static_cast<SharedFrameHeader*>(p);
            if (std::memcmp(header->magic, kHeaderMagic, sizeof(kHeaderMagic)) == 0)
                header->released.store(1, std::memory_order_release);
            munmap(p, sizeof(SharedFrameHeader));
        }
    }
    shm_unlink(segment.c_str());
}

// Why a sender of that name, size and format cannot be made ("" when it can), with the
// row and segment sizes of one that can.
std::string checkRequest(const std::string& name, unsigned width, unsigned height, unsigned long dxgiFormat,
                         unsigned long long& rowBytes, unsigned long long& total) {
    std::string nameProblem;
    if (!isValidSenderName(name, &nameProblem)) return nameProblem;
    if (width == 0 || height == 0) return "the size is zero";
    const std::size_t bpp = bytesPerPixel(dxgiFormat);
    if (bpp == 0) return "DXGI format " + std::to_string(dxgiFormat) + " is not shared (10 and 87 are)";
    rowBytes = 1ull * width * bpp;
    total = sizeof(SharedFrameHeader) + rowBytes * height;
    if (rowBytes > std::numeric_limits<std::uint32_t>::max() || rowBytes * height / height != rowBytes ||
        total > static_cast<unsigned long long>(std::numeric_limits<off_t>::max()))
        return "the size is too large";
    return "";
}

// The reason a segment could not be opened: what stands at its name when that is not a
// segment, else the system's error.
std::string openError(const std::string& segment) {
    const int error = errno;
    const std::string planted = notASegmentAt(segment);
    errno = error;
    return planted.empty() ? systemError("shm_open") : planted;
}

// Takes the exclusive lock that marks the segment's live sender; false with the reason in
// `why` when a live sender holds it. A reader tests for a live sender with a brief shared
// lock (SpoutReceiver), which can also make the attempt fail: a shared lock of our own
// then succeeds, since no sender's exclusive one shuts it out, and the attempt is made
// again. A reader's lock lasts a few system calls, so one more attempt is nearly always
// enough. The bound of 500 attempts (50 ms or more; counted in attempts, so that a busy
// machine gets as many) only keeps readers that never stop locking from holding us up.
bool lockExclusively(int fd, std::string& why) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK && flock(fd, LOCK_SH | LOCK_NB) == 0) {
            flock(fd, LOCK_UN);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        why = errno == EWOULDBLOCK ? "the name is held by a live sender" : systemError("flock");
        return false;
    }
    why = "readers kept the name's old segment locked";
    return false;
}

// A descriptor of a fresh segment of that name, locked exclusively, or -1 with the reason
// in `why`. Each pass either claims the name or meets a segment that went away or was
// stale; a few passes settle any race between senders of one name. Whatever else stands
// at the name (a directory, a FIFO) is left alone.
int claimSegment(const std::string& segment, std::string& why) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool fresh = fd >= 0;
        if (!fresh) {
            if (errno != EEXIST) {
                why = openError(segment);
                return -1;
            }
            fd = shm_open(segment.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                if (errno == ENOENT) continue;   // released meanwhile
                why = errno == EACCES ? "the name is held by another user" : openError(segment);
                return -1;
            }
        }
        if (!lockExclusively(fd, why)) {
            close(fd);
            return -1;
        }
        struct stat st;
        if (fstat(fd, &st) != 0) {
            why = systemError("fstat");
            close(fd);
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            why = notASegment(st.st_mode, segment);
            close(fd);
            return -1;
        }
        if (st.st_nlink == 0) {   // unlinked between our open and our lock
            close(fd);
            continue;
        }
        if (fresh) return fd;
        if (st.st_uid != geteuid()) {
            close(fd);
            why = "the name is held by another user";
            return -1;
        }
        retireStaleSegment(fd, st, segment);
        close(fd);
    }
    why = "the name kept changing hands";
    return -1;
}

// Sizes the claimed segment and maps it whole; null with the reason in `why`, the name
// freed and the descriptor closed, when that fails.
void* mapSegment(int fd, const std::string& segment, unsigned long long total, std::string& why) {
    // shm_open's mode passes through the umask; the segment is the user's alone.
    const bool sized = fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(total)) == 0;
    void* p = sized ? mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (p != MAP_FAILED) return p;
    why = systemError(sized ? "mmap" : "sizing the segment");
    shm_unlink(segment.c_str());
    close(fd);
    return nullptr;
}

// The header of a frame not yet published (sequence 0) at the start of the mapping.
SharedFrameHeader* writeHeader(void* p, unsigned width, unsigned height, unsigned long dxgiFormat,
                               unsigned long long rowBytes) {
    auto* header = new (p) SharedFrameHeader{};
    header->version = kHeaderVersion;
    header->headerBytes = sizeof(SharedFrameHeader);
    header->width = width;
    header->height = height;
    header->dxgiFormat = static_cast<std::uint32_t>(dxgiFormat);
    header->rowBytes = static_cast<std::uint32_t>(rowBytes);
    header->released.store(0, std::memory_order_relaxed);
    header->sequence.store(0, std::memory_order_relaxed);
    // The magic goes last: a reader that sees it sees a whole header.
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(header->magic, kHeaderMagic, sizeof(kHeaderMagic));
    return header;
}

}  // namespace

SegmentWriter::~SegmentWriter() { release(0); }

bool SegmentWriter::create(const std::string& name, unsigned width, unsigned height,
                           unsigned long dxgiFormat, std::string* why) {
    std::string reason;
    auto fail = [&] {
        if (why) *why = reason;
        return false;
    };
    unsigned long long rowBytes = 0, total = 0;
    reason = isCreated() ? "this sender already shares '" + name_ + "'"
                         : checkRequest(name, width, height, dxgiFormat, rowBytes, total);
    if (!reason.empty()) return fail();

    const std::string segment = segmentName(name);
    const int fd = claimSegment(segment, reason);
    if (fd < 0) return fail();
    void* p = mapSegment(fd, segment, total, reason);
    if (!p) return fail();

    name_ = name;
    segment_ = segment;
    width_ = width;
    height_ = height;
    format_ = dxgiFormat;
    rowBytes_ = static_cast<std::size_t>(rowBytes);
    mappedBytes_ = static_cast<std::size_t>(total);
    fd_ = fd;
    header_ = writeHeader(p, width, height, dxgiFormat, rowBytes);
    pixels_ = static_cast<unsigned char*>(p) + sizeof(SharedFrameHeader);
    return true;
}

void SegmentWriter::publish(const unsigned char* rows, bool invert) {
    if (!header_) return;
    // The count is kept here, not read back: this is the only writer.
    const std::uint64_t seq = 2 * framesPublished_;
    header_->sequence.store(seq + 1, std::memory_order_relaxed);   // odd: being written
    std::atomic_thread_fence(std::memory_order_release);
    if (!invert) {
        std::memcpy(pixels_, rows, rowBytes_ * height_);
    } else {
        for (unsigned y = 0; y < height_; ++y)
            std::memcpy(pixels_ + std::size_t(height_ - 1 - y) * rowBytes_, rows + std::size_t(y) * rowBytes_,
                        rowBytes_);
    }
    header_->sequence.store(seq + 2, std::memory_order_release);
    ++framesPublished_;
}

void SegmentWriter::release(unsigned long milliseconds) {
    if (!header_) return;
    header_->released.store(1, std::memory_order_release);
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    // Only the holder of the lock unlinks, so a linked segment here is still ours; the
    // name is freed before the lock goes, so no one can take over a dying segment.
    struct stat st;
    if (fstat(fd_, &st) == 0 && st.st_nlink > 0) shm_unlink(segment_.c_str());
    munmap(header_, mappedBytes_);
    close(fd_);
    fd_ = -1;
    header_ = nullptr;
    pixels_ = nullptr;
    name_.clear();
    segment_.clear();
    width_ = height_ = 0;
    format_ = 0;
    rowBytes_ = mappedBytes_ = 0;
    framesPublished_ = 0;
}

}  // namespace spout
