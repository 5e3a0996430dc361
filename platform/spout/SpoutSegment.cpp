#include "SpoutSegment.h"

#include "SpoutMappingGuard.h"
#include "SpoutTestingInternal.h"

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

const char* const kCutShort = "another process cut the segment short";

// Sets "released" in the header of the segment behind fd, if it is long enough to have
// one (and, with onlyWithMagic, if it begins with the magic): readers still on it then
// look for the name's next segment. Survives the segment shrinking meanwhile.
void markReleased(int fd, bool onlyWithMagic) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(SharedFrameHeader))) return;
    void* p = mmap(nullptr, sizeof(SharedFrameHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return;
    {
        MappingGuard guard(p, sizeof(SharedFrameHeader));
        auto* header = static_cast<SharedFrameHeader*>(p);
        if (!onlyWithMagic || std::memcmp(header->magic, kHeaderMagic, sizeof(kHeaderMagic)) == 0)
            header->released.store(1, std::memory_order_release);
    }
    munmap(p, sizeof(SharedFrameHeader));
}

// Frees the name if it still names the segment behind fd: another process may have
// removed ours and put something else there, which is not ours to remove.
void freeName(int fd, const std::string& segment) {
    struct stat mine, named;
    if (fstat(fd, &mine) == 0 && mine.st_nlink > 0 && stat(segmentPath(segment).c_str(), &named) == 0 &&
        named.st_dev == mine.st_dev && named.st_ino == mine.st_ino)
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

// The mark of a live sender that readers cannot take: a write lock needs a descriptor
// opened for writing, and it is independent of flock. Released with the descriptor, so
// a killed sender leaves no mark.
bool markLiveSender(int fd, std::string& why, Retry& retry) {
    struct flock mark {};
    mark.l_type = F_WRLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = 0;
    mark.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &mark) == 0) return true;
    const bool live = errno == EAGAIN || errno == EACCES;
    why = live ? "the name is held by a live sender" : systemError("fcntl");
    retry = live ? Retry::EveryFrame : Retry::AfterAPause;
    return false;
}

// Takes the exclusive lock that readers test on a segment just made. A reader that opened
// it in the moment before (the README's test) holds a shared lock for a few system calls;
// a few attempts at once, never waiting, nearly always see it go. When they do not, the
// caller makes another segment, which that reader does not hold.
bool lockNewSegment(int fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
    }
    return false;
}

// Who holds a flock on a segment that no live sender marks: nobody (Free), readers with
// shared locks only (Shared: a sender's lock is exclusive, so none of them is a sender),
// or a process with an exclusive lock (Exclusive: a reader that took the wrong lock, or
// a sender of a build that did not mark itself, which flock alone cannot tell apart).
// Tested without taking a lock for longer than two system calls; a reader's test of a
// moment (a shared lock) that is over by the second look counts as nobody.
enum class Holders { Free, Shared, Exclusive, Unknown };
Holders holdersOf(int fd) {
    const auto free = [fd] {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
        flock(fd, LOCK_UN);
        return true;
    };
    if (free()) return Holders::Free;
    if (errno != EWOULDBLOCK) return Holders::Unknown;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Holders::Exclusive : Holders::Unknown;
    flock(fd, LOCK_UN);
    return free() ? Holders::Free : Holders::Shared;
}

// A descriptor of a fresh segment of that name, marked and locked, or -1 with the reason
// in `why`. Each pass either claims the name or meets a segment that went away or was
// stale; a few passes settle any race between senders of one name. A stale segment is
// replaced whatever shared locks readers hold on it (`note` then says so), but not while
// one holds it exclusively. Whatever else stands at the name (a directory, a FIFO) is
// left alone.
int claimSegment(const std::string& segment, std::string& why, Retry& retry, std::string& note) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        retry = Retry::AfterAPause;
        int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool fresh = fd >= 0;
        if (!fresh) {
            if (errno != EEXIST) {
                why = openError(segment);
                if (!notASegmentAt(segment).empty()) retry = Retry::EveryFrame;
                return -1;
            }
            fd = shm_open(segment.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                if (errno == ENOENT) continue;   // released meanwhile
                const bool otherUser = errno == EACCES;
                why = otherUser ? "the name is held by another user" : openError(segment);
                if (otherUser || !notASegmentAt(segment).empty()) retry = Retry::EveryFrame;
                return -1;
            }
        }
        auto refuse = [&](const std::string& reason, Retry when) {
            why = reason;
            retry = when;
            close(fd);
            return -1;
        };
        struct stat st;
        if (fstat(fd, &st) != 0) return refuse(systemError("fstat"), Retry::AfterAPause);
        if (!S_ISREG(st.st_mode)) return refuse(notASegment(st.st_mode, segment), Retry::EveryFrame);
        if (!fresh && st.st_uid != geteuid()) return refuse("the name is held by another user", Retry::EveryFrame);
        if (!markLiveSender(fd, why, retry)) return refuse(why, retry);
        if (fresh) {
            if (lockNewSegment(fd) && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
            freeName(fd, segment);   // a reader holds it, or it was taken from us: make another
            close(fd);
            continue;
        }
        if (fstat(fd, &st) != 0) return refuse(systemError("fstat"), Retry::AfterAPause);
        if (st.st_nlink == 0) {   // replaced meanwhile by another sender
            close(fd);
            continue;
        }
        // Left behind by a sender that ended without releasing it.
        switch (holdersOf(fd)) {
            case Holders::Free: break;
            case Holders::Shared: note = "a reader holds the old segment's lock"; break;
            case Holders::Exclusive: return refuse("a reader holds the old segment's lock", Retry::AfterAPause);
            case Holders::Unknown: return refuse(systemError("flock"), Retry::AfterAPause);
        }
        markReleased(fd, true);
        freeName(fd, segment);
        close(fd);
    }
    why = "the name kept changing hands";
    return -1;
}

// Sizes the claimed segment, reserves its pages and maps it whole; null with the reason
// in `why`, the name freed and the descriptor closed, when that fails. tmpfs gives a page
// only when it is first written, so without the reservation a full /dev/shm would show
// as a SIGBUS in the middle of a frame's copy.
void* mapSegment(int fd, const std::string& segment, unsigned long long total, std::string& why) {
    void* p = MAP_FAILED;
    // shm_open's mode passes through the umask; the segment is the user's alone.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(total)) != 0) {
        why = systemError("sizing the segment");
    } else if (int error = testing::detail::takeReservationFailure()) {
        why = "reserving its " + std::to_string(total) + " bytes in /dev/shm: " + std::strerror(error);
    } else {
        // posix_fallocate returns its error instead of setting errno.
        do error = posix_fallocate(fd, 0, static_cast<off_t>(total));
        while (error == EINTR);
        if (error != 0) {
            why = "reserving its " + std::to_string(total) + " bytes in /dev/shm: " + std::strerror(error);
        } else {
            p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED) why = systemError("mmap");
        }
    }
    if (p != MAP_FAILED) return p;
    freeName(fd, segment);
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

bool SegmentWriter::create(const std::string& name, unsigned width, unsigned height, unsigned long dxgiFormat,
                           std::string* why, Retry* retry) {
    std::string reason;
    Retry when = Retry::EveryFrame;
    auto fail = [&] {
        if (why) *why = reason;
        if (retry) *retry = when;
        return false;
    };
    unsigned long long rowBytes = 0, total = 0;
    reason = isCreated() ? "this sender already shares '" + name_ + "'"
                         : checkRequest(name, width, height, dxgiFormat, rowBytes, total);
    if (!reason.empty()) return fail();

    const std::string segment = segmentName(name);
    std::string noticed;
    const int fd = claimSegment(segment, reason, when, noticed);
    if (fd < 0) return fail();
    when = Retry::AfterAPause;
    void* p = mapSegment(fd, segment, total, reason);
    if (!p) return fail();
    SharedFrameHeader* header = nullptr;
    {
        // Cut short by another process meanwhile: the first publish finds it and makes
        // the segment again, as for a segment cut short at any later moment.
        MappingGuard guard(p, total);
        header = writeHeader(p, width, height, dxgiFormat, rowBytes);
        std::memcpy(written_, p, sizeof(written_));
        lost_ = guard.faulted();
    }

    name_ = name;
    segment_ = segment;
    width_ = width;
    height_ = height;
    format_ = dxgiFormat;
    rowBytes_ = static_cast<std::size_t>(rowBytes);
    mappedBytes_ = static_cast<std::size_t>(total);
    framesPublished_ = 0;
    fd_ = fd;
    header_ = header;
    pixels_ = static_cast<unsigned char*>(p) + sizeof(SharedFrameHeader);
    noticed_ = noticed;
    return true;
}

// What another process did to the segment since the last frame, "" when nothing: the
// descriptor tells a changed size or a removed name for the price of one system call, and
// the header must still be the one written, with the sequence where the last frame left it.
std::string SegmentWriter::inspect() const {
    if (lost_) return kCutShort;
    struct stat st;
    if (fstat(fd_, &st) != 0) return systemError("fstat");
    if (st.st_nlink == 0) return "another process removed the segment's name";
    if (st.st_size != static_cast<off_t>(mappedBytes_))
        return "another process changed the segment's size to " + std::to_string(st.st_size) + " bytes (" +
               std::to_string(mappedBytes_) + " expected)";
    unsigned char now[sizeof(SharedFrameHeader)];
    {
        MappingGuard guard(header_, mappedBytes_);
        std::memcpy(now, static_cast<const void*>(header_), sizeof(now));
        if (guard.faulted()) return kCutShort;
    }
    constexpr std::size_t at = offsetof(SharedFrameHeader, sequence), end = at + sizeof(std::uint64_t);
    std::uint64_t sequence = 0;
    std::memcpy(&sequence, now + at, sizeof(sequence));
    if (std::memcmp(now, written_, at) != 0 || std::memcmp(now + end, written_ + end, sizeof(now) - end) != 0 ||
        sequence != 2 * framesPublished_)
        return "another process overwrote the segment's header";
    return "";
}

bool SegmentWriter::writeFrame(const unsigned char* rows, bool invert) {
    MappingGuard guard(header_, mappedBytes_);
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
    if (guard.faulted()) {
        lost_ = true;
        return false;
    }
    ++framesPublished_;
    return true;
}

SegmentWriter::Published SegmentWriter::publish(const unsigned char* rows, bool invert) {
    Published result;
    if (!header_) return result;
    result.found = inspect();
    if (result.found.empty() && writeFrame(rows, invert)) return result;
    if (result.found.empty()) result.found = kCutShort;
    // Readers get the image back from a new segment under the name; the old one is told
    // released where its header can still be reached.
    const std::string name = name_;
    const unsigned width = width_, height = height_;
    const unsigned long format = format_;
    release(0);
    if (!create(name, width, height, format, &result.refused, &result.retry)) return result;
    writeFrame(rows, invert);   // cut short again: the next publish says so and makes it again
    return result;
}

void SegmentWriter::release(unsigned long milliseconds) {
    if (!header_) return;
    markReleased(fd_, false);
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    // Only the holder of the lock frees the name, before the lock goes, so no one can take
    // over a dying segment.
    freeName(fd_, segment_);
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
    lost_ = false;
    noticed_.clear();
}

}  // namespace spout
