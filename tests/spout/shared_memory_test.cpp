// The shared-memory layer without GL: how a segment is laid out, who may hold a name,
// what a receiver sees, and that a frame is never read half-written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <thread>

#include "SpoutReceiver.h"
#include "SpoutSegment.h"

namespace {

using spout::SegmentWriter;

// Names of this test program only, so that parallel test programs never meet.
std::string uniqueName(const std::string& what) { return "spout-test-" + std::to_string(getpid()) + "-" + what; }

bool segmentExists(const std::string& name) {
    int fd = shm_open(spout::segmentName(name).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// rows x rowBytes bytes: row y, byte i holds 16 * y + i.
std::vector<unsigned char> numberedRows(unsigned rows, std::size_t rowBytes) {
    std::vector<unsigned char> v(rows * rowBytes);
    for (unsigned y = 0; y < rows; ++y)
        for (std::size_t i = 0; i < rowBytes; ++i) v[y * rowBytes + i] = (unsigned char)(16 * y + i);
    return v;
}

TEST(SharedSegment, HeaderLayoutIsWhatOtherProgramsRead) {
    const std::string name = uniqueName("layout");
    SegmentWriter writer;
    std::string why;
    ASSERT_TRUE(writer.create(name, 3, 2, spout::kFormatRGBA16F, &why)) << why;
    writer.publish(numberedRows(2, 24).data(), false);

    int fd = shm_open(("/spout." + name).c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    ASSERT_EQ(st.st_size, 64 + 2 * 24);
    auto* bytes = static_cast<const unsigned char*>(mmap(nullptr, st.st_size, PROT_READ, MAP_SHARED, fd, 0));
    close(fd);
    ASSERT_NE(bytes, MAP_FAILED);
    auto u32 = [&](int offset) { std::uint32_t v; std::memcpy(&v, bytes + offset, 4); return v; };
    std::uint64_t sequence;
    std::memcpy(&sequence, bytes + 40, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 8), "SHMSPOUT");
    EXPECT_EQ(u32(8), 1u);    // version
    EXPECT_EQ(u32(12), 64u);  // header bytes
    EXPECT_EQ(u32(16), 3u);   // width
    EXPECT_EQ(u32(20), 2u);   // height
    EXPECT_EQ(u32(24), 10u);  // DXGI format
    EXPECT_EQ(u32(28), 24u);  // row bytes
    EXPECT_EQ(u32(32), 0u);   // not released
    EXPECT_EQ(sequence, 2u);  // one whole frame
    EXPECT_EQ(std::memcmp(bytes + 64, numberedRows(2, 24).data(), 48), 0);
    munmap(const_cast<unsigned char*>(bytes), st.st_size);
}

TEST(SharedSegment, ReceiverReadsSizeFormatAndNewestFrame) {
    struct Case { unsigned width, height; unsigned long format; std::size_t rowBytes; bool invert; };
    const Case cases[] = {
        {3, 2, spout::kFormatBGRA8, 12, false},
        {3, 4, spout::kFormatBGRA8, 12, true},
        {2, 3, spout::kFormatRGBA16F, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format
                                        << (c.invert ? " inverted" : ""));
        const std::string name = uniqueName("frames");
        SegmentWriter writer;
        std::string why;
        ASSERT_TRUE(writer.create(name, c.width, c.height, c.format, &why)) << why;
        SpoutReceiver receiver;
        ASSERT_TRUE(receiver.open(name)) << receiver.getError();
        EXPECT_EQ(receiver.getWidth(), c.width);
        EXPECT_EQ(receiver.getHeight(), c.height);
        EXPECT_EQ(receiver.getFormat(), c.format);
        EXPECT_EQ(receiver.getFrameBytes(), c.rowBytes * c.height);

        std::vector<unsigned char> got;
        std::uint64_t frame = 0;
        EXPECT_FALSE(receiver.receive(got, &frame)) << "nothing was sent yet";

        const auto rows = numberedRows(c.height, c.rowBytes);
        writer.publish(rows.data(), c.invert);
        ASSERT_TRUE(receiver.receive(got, &frame)) << receiver.getError();
        EXPECT_EQ(frame, 1u);
        ASSERT_EQ(got.size(), rows.size());
        for (unsigned y = 0; y < c.height; ++y) {
            const unsigned from = c.invert ? c.height - 1 - y : y;
            EXPECT_EQ(std::memcmp(&got[y * c.rowBytes], &rows[from * c.rowBytes], c.rowBytes), 0) << "row " << y;
        }
        std::vector<unsigned char> second(rows.size(), 0xA5);
        writer.publish(second.data(), false);
        ASSERT_TRUE(receiver.receive(got, &frame));
        EXPECT_EQ(frame, 2u);
        EXPECT_EQ(got, second);
    }
}

// A sender that died in the middle of a frame leaves the counter odd: the receiver gives
// up on that frame instead of waiting for ever.
TEST(SharedSegment, ReceiverGivesUpOnAFrameThatNeverCompletes) {
    const std::string name = uniqueName("halfwritten");
    SegmentWriter writer;
    std::string why;
    ASSERT_TRUE(writer.create(name, 2, 2, spout::kFormatBGRA8, &why)) << why;
    const std::vector<unsigned char> frame(16, 9);
    writer.publish(frame.data(), false);
    int fd = shm_open(spout::segmentName(name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    void* p = mmap(nullptr, sizeof(spout::SharedFrameHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(p, MAP_FAILED);
    static_cast<spout::SharedFrameHeader*>(p)->sequence.store(3);

    SpoutReceiver receiver;
    ASSERT_TRUE(receiver.open(name));
    std::vector<unsigned char> got;
    EXPECT_FALSE(receiver.receive(got));
    EXPECT_EQ(receiver.getError(), "the sender kept writing");
    writer.publish(frame.data(), false);   // the next whole frame is read again
    std::uint64_t number = 0;
    EXPECT_TRUE(receiver.receive(got, &number));
    EXPECT_EQ(number, 2u);
    munmap(p, sizeof(spout::SharedFrameHeader));
}

TEST(SharedSegment, NameIsHeldByOneSenderUntilReleased) {
    const std::string name = uniqueName("held");
    SegmentWriter first, second;
    std::string why;
    ASSERT_TRUE(first.create(name, 4, 4, spout::kFormatBGRA8, &why)) << why;
    EXPECT_FALSE(second.create(name, 4, 4, spout::kFormatBGRA8, &why));
    EXPECT_EQ(why, "the name is held by a live sender");
    EXPECT_FALSE(first.create(uniqueName("other"), 4, 4, spout::kFormatBGRA8, &why)) << "one name per sender";

    SpoutReceiver receiver;
    ASSERT_TRUE(receiver.open(name));
    first.release(0);
    EXPECT_FALSE(segmentExists(name));
    std::vector<unsigned char> got;
    EXPECT_FALSE(receiver.receive(got)) << "the sender is gone";

    // A new sender of another size under the same name: the receiver follows it.
    ASSERT_TRUE(second.create(name, 2, 1, spout::kFormatRGBA16F, &why)) << why;
    const std::vector<unsigned char> pixels(16, 7);
    second.publish(pixels.data(), false);
    ASSERT_TRUE(receiver.receive(got)) << receiver.getError();
    EXPECT_EQ(receiver.getWidth(), 2u);
    EXPECT_EQ(receiver.getFormat(), spout::kFormatRGBA16F);
    EXPECT_EQ(got, pixels);
}

TEST(SharedSegment, RefusesNamesSizesAndFormatsCleanly) {
    const std::string longest(spout::kMaxSenderNameLength, 'n');
    struct Case { std::string name; unsigned width, height; unsigned long format; const char* reason; };
    const Case cases[] = {
        {"", 4, 4, 87, "the name is empty"},
        {"../../tmp/escape", 4, 4, 87, "the name contains a slash"},
        {"a/b", 4, 4, 87, "the name contains a slash"},
        {std::string("a\0b", 3), 4, 4, 87, "the name contains a NUL character"},
        {longest + "x", 4, 4, 87, "the name is longer than 249 bytes"},
        {uniqueName("zero"), 0, 4, 87, "the size is zero"},
        {uniqueName("zero"), 4, 0, 10, "the size is zero"},
        {uniqueName("format"), 4, 4, 28, "DXGI format 28 is not shared (10 and 87 are)"},
        {uniqueName("huge"), 0xFFFFFFFFu, 0xFFFFFFFFu, 10, "the size is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        SegmentWriter writer;
        std::string why;
        EXPECT_FALSE(writer.create(c.name, c.width, c.height, c.format, &why));
        EXPECT_EQ(why, c.reason);
        EXPECT_FALSE(writer.isCreated());
        if (spout::isValidSenderName(c.name)) {
            EXPECT_FALSE(segmentExists(c.name));
        }
        SpoutReceiver receiver;
        EXPECT_FALSE(receiver.open(c.name));
    }
    // The longest name that fits is fine.
    std::string fits = uniqueName("longest");
    fits.resize(spout::kMaxSenderNameLength, 'n');
    SegmentWriter writer;
    std::string why;
    EXPECT_TRUE(writer.create(fits, 1, 1, 87, &why)) << why;
    EXPECT_TRUE(segmentExists(fits));
}

TEST(SharedSegment, IsReadableAndWritableByItsUserOnly) {
    const std::string name = uniqueName("mode");
    const mode_t previous = umask(0);   // a permissive umask must not widen it
    SegmentWriter writer;
    std::string why;
    const bool created = writer.create(name, 2, 2, spout::kFormatBGRA8, &why);
    umask(previous);
    ASSERT_TRUE(created) << why;
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm/spout." + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
}

// /dev/shm is open to every user: a segment planted under a sender's name by another
// user is neither read nor taken over.
TEST(SharedSegment, SegmentOfAnotherUserIsNeitherReadNorTaken) {
    if (geteuid() != 0) GTEST_SKIP() << "planting another user's segment needs root";
    const std::string name = uniqueName("planted");
    // A whole sender's segment, then handed to another user.
    SegmentWriter planted;
    std::string why;
    ASSERT_TRUE(planted.create(name, 2, 2, spout::kFormatBGRA8, &why)) << why;
    ASSERT_EQ(chown(("/dev/shm/spout." + name).c_str(), 12345, 12345), 0);
    SpoutReceiver receiver;
    EXPECT_FALSE(receiver.open(name));
    EXPECT_EQ(receiver.getError(), "the segment belongs to another user");
    planted.release(0);

    // Left behind by another user (no live sender): a sender refuses it too.
    int fd = shm_open(spout::segmentName(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 12345, 12345), 0);
    close(fd);
    SegmentWriter writer;
    EXPECT_FALSE(writer.create(name, 2, 2, spout::kFormatBGRA8, &why));
    EXPECT_EQ(why, "the name is held by another user");
    shm_unlink(spout::segmentName(name).c_str());
}

// Runs `child` in a forked process and returns its exit status.
template <class F> int inChild(F child) {
    pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(SharedSegment, AnotherProcessHoldsTheNameWhileItLives) {
    const std::string name = uniqueName("process");
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t pid = fork();
    if (pid == 0) {
        SegmentWriter writer;
        char c = writer.create(name, 4, 4, spout::kFormatBGRA8, nullptr) ? 'y' : 'n';
        if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(2);
        _exit(0);   // ends without releasing: the segment stays behind, unlocked
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    SegmentWriter writer;
    std::string why;
    EXPECT_FALSE(writer.create(name, 4, 4, spout::kFormatBGRA8, &why));
    EXPECT_EQ(why, "the name is held by a live sender");

    SpoutReceiver receiver;
    ASSERT_TRUE(receiver.open(name));
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(segmentExists(name)) << "the dead sender's segment is left behind";

    // The dead sender's segment is replaced; a receiver still on it moves to the new one.
    ASSERT_TRUE(writer.create(name, 1, 1, spout::kFormatBGRA8, &why)) << why;
    const unsigned char pixel[4] = {1, 2, 3, 4};
    writer.publish(pixel, false);
    std::vector<unsigned char> got;
    ASSERT_TRUE(receiver.receive(got)) << receiver.getError();
    EXPECT_EQ(got, std::vector<unsigned char>(pixel, pixel + 4));
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

// kill -9 runs no clean-up: the segment stays, not released, with the last frame in it.
// Only the lock that died with the sender tells a reader that no frame will follow.
TEST(SharedSegment, ASenderKilledWithoutReleasingIsReportedGone) {
    const std::string name = uniqueName("killed");
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    const unsigned char pixel[4] = {5, 6, 7, 8};
    pid_t pid = fork();
    if (pid == 0) {
        SegmentWriter writer;
        char c = writer.create(name, 1, 1, spout::kFormatBGRA8, nullptr) ? 'y' : 'n';
        writer.publish(pixel, false);
        if (write(toParent[1], &c, 1) != 1) _exit(2);
        for (;;) pause();
    }
    // Whatever fails below, the child does not outlive the test.
    struct KillAtEnd {
        pid_t pid;
        ~KillAtEnd() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } child{pid};
    close(toParent[1]);
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    close(toParent[0]);
    ASSERT_EQ(c, 'y');
    SpoutReceiver reading;
    std::vector<unsigned char> got;
    ASSERT_TRUE(reading.open(name)) << reading.getError();
    ASSERT_TRUE(reading.receive(got)) << reading.getError();

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    child.pid = 0;
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(segmentExists(name)) << "the killed sender's segment is left behind";
    const std::string gone = "the sender is gone: it ended without releasing its segment";
    for (int call = 0; call < 2; ++call) {
        got.clear();
        EXPECT_FALSE(reading.receive(got)) << "call " << call;
        EXPECT_EQ(reading.getError(), gone);
        EXPECT_FALSE(reading.isOpen());
    }
    SpoutReceiver late;
    EXPECT_FALSE(late.open(name));
    EXPECT_EQ(late.getError(), gone);

    // A new sender takes the name over; the receiver follows it.
    SegmentWriter writer;
    std::string why;
    ASSERT_TRUE(writer.create(name, 2, 1, spout::kFormatBGRA8, &why)) << why;
    const std::vector<unsigned char> pixels(8, 3);
    writer.publish(pixels.data(), false);
    ASSERT_TRUE(reading.receive(got)) << reading.getError();
    EXPECT_EQ(got, pixels);
}

// What a killed sender leaves: a whole segment with one frame, not released, which no
// process holds locked.
void plantDeadSender(const std::string& name) {
    const std::size_t bytes = sizeof(spout::SharedFrameHeader) + 4;
    int fd = shm_open(spout::segmentName(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(ftruncate(fd, bytes), 0);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(p, MAP_FAILED);
    auto* header = new (p) spout::SharedFrameHeader{};
    std::memcpy(header->magic, spout::kHeaderMagic, sizeof(spout::kHeaderMagic));
    header->version = spout::kHeaderVersion;
    header->headerBytes = sizeof(spout::SharedFrameHeader);
    header->width = header->height = 1;
    header->dxgiFormat = spout::kFormatBGRA8;
    header->rowBytes = 4;
    header->sequence.store(2);
    munmap(p, bytes);
}

// Readers test the dead sender's lock with a shared lock of their own: SpoutReceiver
// once per call, and another program as often as it likes (the test the README gives).
// A new sender's claim that meets one of those locks must not take it for a live sender.
TEST(SharedSegment, ANewSenderTakesADeadSendersNameWhileReadersTestItsLock) {
    const std::string name = uniqueName("probed");
    std::atomic<bool> stop{false};
    std::atomic<long> foundDead{0};
    std::vector<std::thread> readers;
    readers.emplace_back([&] {
        std::vector<unsigned char> got;
        while (!stop) {
            SpoutReceiver r;
            if (r.open(name)) r.receive(got);
        }
    });
    readers.emplace_back([&] {
        while (!stop) {
            int fd = shm_open(spout::segmentName(name).c_str(), O_RDONLY, 0);
            if (fd < 0) continue;
            for (int k = 0; k < 100; ++k) {
                if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
                    flock(fd, LOCK_UN);
                    ++foundDead;
                }
                std::this_thread::yield();
            }
            close(fd);
        }
    });
    int refused = 0;
    std::string why;
    for (int round = 0; round < 100; ++round) {
        plantDeadSender(name);
        // The claim comes while the readers are busy testing the dead sender's lock.
        const long before = foundDead;
        while (foundDead < before + 10) std::this_thread::yield();
        SegmentWriter writer;
        if (!writer.create(name, 1, 1, spout::kFormatBGRA8, &why)) {
            ++refused;
            shm_unlink(spout::segmentName(name).c_str());
        }
    }
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(refused, 0) << "of 100 claims, the last refused with \"" << why << "\"";
}

// Anyone may put a directory, a FIFO or a link into /dev/shm under a sender's name.
// Neither side takes it for a segment, says what stands there, and leaves it alone.
TEST(SharedSegment, SomethingElseAtTheNameIsRefusedAndLeftAlone) {
    struct Case { const char* kind; int (*plant)(const char* path); mode_t type; };
    const Case cases[] = {
        {"a directory", [](const char* path) { return mkdir(path, 0700); }, S_IFDIR},
        {"a FIFO", [](const char* path) { return mkfifo(path, 0600); }, S_IFIFO},
        {"a symbolic link", [](const char* path) { return symlink("nowhere", path); }, S_IFLNK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string name = uniqueName("planted-thing");
        const std::string path = "/dev/shm/spout." + name;
        ASSERT_EQ(c.plant(path.c_str()), 0) << std::strerror(errno);
        const std::string reason = std::string(c.kind) + " stands at the segment's name (" + path + ")";

        SegmentWriter writer;
        std::string why;
        EXPECT_FALSE(writer.create(name, 2, 2, spout::kFormatBGRA8, &why));
        EXPECT_EQ(why, reason);
        SpoutReceiver receiver;
        EXPECT_FALSE(receiver.open(name));
        EXPECT_EQ(receiver.getError(), reason);
        std::vector<unsigned char> got;
        EXPECT_FALSE(receiver.receive(got));
        EXPECT_EQ(receiver.getError(), reason);

        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << "what stood at the name is still there";
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        if (c.type == S_IFDIR) rmdir(path.c_str());
        else unlink(path.c_str());
    }
}

TEST(SharedSegment, ReceiverInAnotherProcessReadsAFrame) {
    const std::string name = uniqueName("fork");
    SegmentWriter writer;
    std::string why;
    ASSERT_TRUE(writer.create(name, 5, 3, spout::kFormatBGRA8, &why)) << why;
    const auto rows = numberedRows(3, 20);
    writer.publish(rows.data(), false);
    EXPECT_EQ(inChild([&] {
                  SpoutReceiver receiver;
                  std::vector<unsigned char> got;
                  if (!receiver.open(name) || !receiver.receive(got)) return 1;
                  return got == rows ? 0 : 2;
              }),
              0);
}

TEST(SharedSegment, ReaderNeverSeesATornFrame) {
    const std::string name = uniqueName("torn");
    const unsigned w = 256, h = 256;
    SegmentWriter writer;
    std::string why;
    ASSERT_TRUE(writer.create(name, w, h, spout::kFormatBGRA8, &why)) << why;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<unsigned char> frame(w * h * 4);
        for (int k = 1; k <= 400; ++k) {
            std::fill(frame.begin(), frame.end(), (unsigned char)k);
            writer.publish(frame.data(), false);
        }
        done = true;
    });
    SpoutReceiver receiver;
    ASSERT_TRUE(receiver.open(name));
    std::vector<unsigned char> got;
    int whole = 0, torn = 0;
    std::uint64_t frame = 0;
    while (!done) {
        if (!receiver.receive(got, &frame)) continue;
        ++whole;
        const unsigned char first = got[0];
        if (std::any_of(got.begin(), got.end(), [&](unsigned char b) { return b != first; }) ||
            first != (unsigned char)frame)
            ++torn;
    }
    producer.join();
    EXPECT_EQ(torn, 0) << "of " << whole << " frames read";
}

}  // namespace
