#include "SpoutReceiver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using spout::SharedFrameHeader;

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

    int fd = shm_open(spout::segmentName(senderName).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return fail(errno == ENOENT ? "no sender of that name" : std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(SharedFrameHeader))) {
        ::close(fd);
        return fail("the sender is not ready yet");
    }
    // Anyone may put a file into the shared-memory folder; only the user's own senders count.
    if (st.st_uid != geteuid()) {
        ::close(fd);
        return fail("the segment belongs to another user");
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);   // the mapping keeps the segment
    if (p == MAP_FAILED) return fail(std::string("mmap: ") + std::strerror(errno));
    header_ = static_cast<const SharedFrameHeader*>(p);
    mappedBytes_ = size;

    if (std::memcmp(header_->magic, spout::kHeaderMagic, sizeof(spout::kHeaderMagic)) != 0)
        return fail("the sender is not ready yet");
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::size_t bpp = spout::bytesPerPixel(header_->dxgiFormat);
    if (header_->version != spout::kHeaderVersion || header_->headerBytes != sizeof(SharedFrameHeader) ||
        bpp == 0 || header_->rowBytes != std::uint64_t(header_->width) * bpp ||
        sizeof(SharedFrameHeader) + std::uint64_t(header_->rowBytes) * header_->height > size)
        return fail("the segment is not a sender this receiver understands");
    if (header_->released.load(std::memory_order_acquire)) return fail("the sender has been released");
    width_ = header_->width;
    height_ = header_->height;
    rowBytes_ = header_->rowBytes;
    format_ = header_->dxgiFormat;
    error_.clear();
    return true;
}

void SpoutReceiver::close() {
    if (header_) munmap(const_cast<SharedFrameHeader*>(header_), mappedBytes_);
    header_ = nullptr;
    mappedBytes_ = 0;
    width_ = height_ = rowBytes_ = 0;
    format_ = 0;
}

bool SpoutReceiver::receive(std::vector<unsigned char>& pixels, std::uint64_t* frame) {
    if (!header_ || header_->released.load(std::memory_order_acquire)) {
        if (name_.empty() || !open(name_)) return false;
    }
    const unsigned char* source = reinterpret_cast<const unsigned char*>(header_) + sizeof(SharedFrameHeader);
    const std::size_t bytes = getFrameBytes();
    pixels.resize(bytes);
    // A frame is copied in well under a frame period; a counter that stays odd longer
    // than that belongs to a sender that died while writing.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (true) {
        const std::uint64_t before = header_->sequence.load(std::memory_order_acquire);
        if (before == 0) {
            error_ = "the sender has sent no frame yet";
            return false;
        }
        if ((before & 1) == 0) {
            std::memcpy(pixels.data(), source, bytes);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (header_->sequence.load(std::memory_order_relaxed) == before) {
                if (frame) *frame = before / 2;
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            error_ = "the sender kept writing";
            return false;
        }
        std::this_thread::yield();
    }
}
