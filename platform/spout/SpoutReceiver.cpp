#include "SpoutReceiver.h"

#include "SpoutMappingGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using spout::MappingGuard;
using spout::SharedFrameHeader;

namespace {
const char* const kSenderGone = "the sender is gone: it ended without releasing its segment";
const char* const kCutShort = "another process cut the segment short";
}  // namespace

SpoutReceiver::~SpoutReceiver() { close(); }

bool SpoutReceiver::fail(const std::string& why) {
    close();
    error_ = why;
    return false;
}

bool SpoutReceiver::open(const std::string& senderName) {
    close();
    name_ = senderName;
    std::string problem;
    if (!spout::isValidSenderName(senderName, &problem)) return fail(problem);

    // Not blocking: a FIFO planted at the name would hold the open until someone writes.
    const std::string segment = spout::segmentName(senderName);
    fd_ = shm_open(segment.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd_ < 0) {
        if (errno == ENOENT) return fail("no sender of that name");
        const std::string error = std::strerror(errno);
        problem = spout::notASegmentAt(segment);
        return fail(problem.empty() ? error : problem);
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) return fail(std::string("fstat: ") + std::strerror(errno));
    problem = spout::notASegment(st.st_mode, segment);
    if (!problem.empty()) return fail(problem);
    if (st.st_size < static_cast<off_t>(sizeof(SharedFrameHeader))) return fail("the sender is not ready yet");
    // Anyone may put a file into the shared-memory folder; only the user's own senders count.
    if (st.st_uid != geteuid()) return fail("the segment belongs to another user");
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return fail(std::string("mmap: ") + std::strerror(errno));
    header_ = static_cast<const SharedFrameHeader*>(p);
    mappedBytes_ = size;
    {
        // Another process may shrink the segment while its header is read.
        MappingGuard guard(header_, mappedBytes_);
        problem = readHeader();
        if (guard.faulted()) problem = kCutShort;
    }
    if (!problem.empty()) return fail(problem);
    if (!senderIsAlive()) return fail(kSenderGone);
    error_.clear();
    return true;
}

// Why the mapped header is not that of a live sender's segment ("" when it is), with its
// size and format taken when it is. Each field is read once: another process may write
// the header meanwhile, and the size that was checked must be the size that is used.
std::string SpoutReceiver::readHeader() {
    if (std::memcmp(header_->magic, spout::kHeaderMagic, sizeof(spout::kHeaderMagic)) != 0)
        return "the sender is not ready yet";
    std::atomic_thread_fence(std::memory_order_acquire);
    const auto field = [](const std::uint32_t& f) { return static_cast<const volatile std::uint32_t&>(f); };
    const std::uint32_t version = field(header_->version), headerBytes = field(header_->headerBytes),
                        width = field(header_->width), height = field(header_->height),
                        format = field(header_->dxgiFormat), rowBytes = field(header_->rowBytes);
    const std::size_t bpp = spout::bytesPerPixel(format);
    if (version != spout::kHeaderVersion || headerBytes != sizeof(SharedFrameHeader) || bpp == 0 ||
        rowBytes != std::uint64_t(width) * bpp ||
        sizeof(SharedFrameHeader) + std::uint64_t(rowBytes) * height > mappedBytes_)
        return "the segment is not a sender this receiver understands";
    if (header_->released.load(std::memory_order_acquire)) return "the sender has been released";
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    format_ = format;
    return "";
}

void SpoutReceiver::close() {
    if (header_) munmap(const_cast<SharedFrameHeader*>(header_), mappedBytes_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    header_ = nullptr;
    mappedBytes_ = 0;
    width_ = height_ = rowBytes_ = 0;
    format_ = 0;
}

// A live sender holds an exclusive flock on its segment from before the header is
// written until it has freed the name. A shared lock that is granted means that no
// process holds it: the sender ended without releasing. The lock goes again at once, so
// that a new sender's claim of the name is not held up. Any other failure tells nothing,
// and the sender counts as alive, as it did before the test.
bool SpoutReceiver::senderIsAlive() const {
    if (flock(fd_, LOCK_SH | LOCK_NB) != 0) return true;
    flock(fd_, LOCK_UN);
    return false;
}

bool SpoutReceiver::receive(std::vector<unsigned char>& pixels, std::uint64_t* frame) {
    bool released = true;
    if (header_) {
        MappingGuard guard(header_, mappedBytes_);
        released = header_->released.load(std::memory_order_acquire) || guard.faulted();
    }
    if (released || !senderIsAlive()) {
        if (name_.empty() || !open(name_)) return false;
    }
    pixels.resize(getFrameBytes());
    std::string problem;
    {
        MappingGuard guard(header_, mappedBytes_);
        problem = copyNewestFrame(pixels, frame);
        if (guard.faulted()) problem = kCutShort;
    }
    if (problem == kCutShort) return fail(problem);   // the next call opens the name afresh
    error_ = problem;
    return problem.empty();
}

// Copies the newest whole frame; "" when one was copied, else why none was.
std::string SpoutReceiver::copyNewestFrame(std::vector<unsigned char>& pixels, std::uint64_t* frame) const {
    const unsigned char* source = reinterpret_cast<const unsigned char*>(header_) + sizeof(SharedFrameHeader);
    // A frame is copied in well under a frame period; a counter that stays odd longer
    // than that belongs to a sender that died while writing.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (true) {
        const std::uint64_t before = header_->sequence.load(std::memory_order_acquire);
        if (before == 0) return "the sender has sent no frame yet";
        if ((before & 1) == 0) {
            std::memcpy(pixels.data(), source, pixels.size());
            std::atomic_thread_fence(std::memory_order_acquire);
            if (header_->sequence.load(std::memory_order_relaxed) == before) {
                if (frame) *frame = before / 2;
                return "";
            }
        }
        if (std::chrono::steady_clock::now() > giveUp) return "the sender kept writing";
        std::this_thread::yield();
    }
}
