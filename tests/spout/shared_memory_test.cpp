// The shared-memory layer without GL: how a segment is laid out, who may hold a name,
// what a receiver sees, and that a frame is never read half-written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <random>
#include <thread>

#include "SegmentTampering.h"
#include "SpoutMappingGuard.h"
#include "SpoutReceiver.h"
#include "SpoutSegment.h"
#include "SpoutTesting.h"

namespace {

using spout::SegmentWriter;
using spout::test::plantDeadSender;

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
    // The writer finds a counter it did not leave so and shares the next frame in a new
    // segment: the receiver follows it there and reads the whole frame.
    EXPECT_EQ(writer.publish(frame.data(), false).found, "another process overwrote the segment's header");
    std::uint64_t number = 0;
    EXPECT_TRUE(receiver.receive(got, &number)) << receiver.getError();
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(got, frame);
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

// ---- What other processes do to a segment --------------------------------------------

// A mapping of three pages of a segment whose file was then cut to nothing: any access to
// it faults. The segment's name is gone already.
unsigned char* mappingOfACutSegment(const std::string& name) {
    const std::string segment = spout::segmentName(name);
    const int fd = shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return nullptr;
    void* p = ftruncate(fd, 3 * 4096) == 0 ? mmap(nullptr, 3 * 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                           : MAP_FAILED;
    const bool cut = ftruncate(fd, 0) == 0;
    close(fd);
    shm_unlink(segment.c_str());
    return p != MAP_FAILED && cut ? static_cast<unsigned char*>(p) : nullptr;
}

unsigned char touch(const unsigned char* p) { return *static_cast<const volatile unsigned char*>(p); }

TEST(MappingGuard, CatchesOnlyAFaultOfItsOwnThreadInItsOwnMapping) {
    struct Case { const char* what; int (*run)(unsigned char* cut); bool survives; };
    const Case cases[] = {
        {"a read inside the guard",
         [](unsigned char* cut) {
             spout::MappingGuard guard(cut, 3 * 4096);
             const unsigned char value = touch(cut + 4096 + 7);
             return guard.faulted() && value == 0 ? 0 : 1;
         },
         true},
        {"a copy into the mapping inside the guard",
         [](unsigned char* cut) {
             spout::MappingGuard guard(cut, 3 * 4096);
             const std::vector<unsigned char> frame(3 * 4096, 7);
             std::memcpy(cut, frame.data(), frame.size());
             return guard.faulted() ? 0 : 1;
         },
         true},
        {"an access in an outer guard's mapping",
         [](unsigned char* cut) {
             spout::MappingGuard outer(cut, 3 * 4096);
             spout::MappingGuard inner(cut + 2 * 4096, 4096);
             touch(cut);
             return outer.faulted() && !inner.faulted() ? 0 : 1;
         },
         true},
        {"an access once the guard is gone",
         [](unsigned char* cut) {
             { spout::MappingGuard guard(cut, 3 * 4096); }
             return int(touch(cut));
         },
         false},
        {"an access outside the guarded range",
         [](unsigned char* cut) {
             spout::MappingGuard guard(cut + 4096, 4096);
             return int(touch(cut));
         },
         false},
        {"an access by another thread",
         [](unsigned char* cut) {
             spout::MappingGuard guard(cut, 3 * 4096);
             std::thread([cut] { touch(cut); }).join();
             return 0;
         },
         false},
        {"a SIGBUS sent by a process",
         [](unsigned char* cut) {
             spout::MappingGuard guard(cut, 3 * 4096);
             kill(getpid(), SIGBUS);
             return 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            const struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            unsigned char* cut = mappingOfACutSegment(uniqueName("cut-" + std::to_string(getpid())));
            _exit(cut ? c.run(cut) : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.survives) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                        : "exit status " + std::to_string(WEXITSTATUS(status)));
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS)
                << "a fault that is not the guard's ends the process as it would without the guard";
        }
    }
}

// A full /dev/shm refuses a new segment when it is made, with the system's reason, and
// leaves nothing at the name; a segment that fits is still made and read. "" when so,
// else what went wrong.
std::string refusedForWantOfRoom(const std::string& name) {
    SegmentWriter big;
    std::string why;
    spout::Retry retry = spout::Retry::EveryFrame;
    if (big.create(name, 512, 424, spout::kFormatRGBA16F, &why)) return "a 1.7 MB segment was made";
    if (why != "reserving its 1736768 bytes in /dev/shm: No space left on device") return "refused: " + why;
    if (segmentExists(name)) return "the refused segment was left at the name";
    if (!big.create(name, 512, 424, spout::kFormatRGBA16F, &why, &retry) && retry != spout::Retry::AfterAPause)
        return "the refusal is tried again at every frame";
    SegmentWriter small;
    if (!small.create(name, 8, 8, spout::kFormatBGRA8, &why)) return "a 320-byte segment was refused: " + why;
    const std::vector<unsigned char> pixels(8 * 8 * 4, 3);
    small.publish(pixels.data(), false);
    SpoutReceiver receiver;
    std::vector<unsigned char> got;
    if (!receiver.open(name) || !receiver.receive(got) || got != pixels) return "no frame read from the small segment";
    return "";
}

TEST(SharedSegment, AFullSharedMemoryFolderRefusesTheSegmentWhenItIsMade) {
    // The seam fails the reservation as a full folder does, wherever the test runs.
    spout::testing::failNextReservation(ENOSPC);
    const std::string name = uniqueName("full");
    SegmentWriter writer;
    std::string why;
    EXPECT_FALSE(writer.create(name, 2, 2, spout::kFormatBGRA8, &why));
    EXPECT_EQ(why, "reserving its 80 bytes in /dev/shm: No space left on device");
    EXPECT_FALSE(segmentExists(name));
    EXPECT_TRUE(writer.create(name, 2, 2, spout::kFormatBGRA8, &why)) << why;

    // A 100 KiB /dev/shm of its own, as in a container, in a child with a mount namespace
    // of its own.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        std::string result;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=100k") != 0)
            result = std::string("skip: ") + std::strerror(errno);
        else
            result = refusedForWantOfRoom(uniqueName("small"));
        _exit(write(out[1], result.data(), result.size()) == ssize_t(result.size()) ? 0 : 1);
    }
    close(out[1]);
    std::string result;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;) result.append(buffer, n);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child with a small /dev/shm crashed";
    if (result.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << "a small /dev/shm of the test's own needs a mount namespace (" << result.substr(6)
                     << "); the seam above covered the refusal";
    EXPECT_EQ(result, "");
}

TEST(SharedSegment, ASegmentChangedByAnotherProcessIsMadeAgainAndReadersFollow) {
    const unsigned w = 16, h = 8;
    const std::size_t bytes = sizeof(spout::SharedFrameHeader) + w * h * 4;
    for (const spout::test::Tampering& t : spout::test::tamperings()) {
        SCOPED_TRACE(t.what);
        const std::string name = uniqueName("changed");
        SegmentWriter writer;
        std::string why;
        ASSERT_TRUE(writer.create(name, w, h, spout::kFormatBGRA8, &why)) << why;
        const std::vector<unsigned char> first(w * h * 4, 1), second(w * h * 4, 2), third(w * h * 4, 3);
        writer.publish(first.data(), false);
        SpoutReceiver receiver;
        std::vector<unsigned char> got;
        ASSERT_TRUE(receiver.open(name) && receiver.receive(got)) << receiver.getError();

        const int old = shm_open(spout::segmentName(name).c_str(), O_RDWR, 0);
        ASSERT_GE(old, 0);
        t.apply(old, spout::segmentName(name));
        const SegmentWriter::Published published = writer.publish(second.data(), false);
        EXPECT_EQ(published.found, t.found(bytes));
        EXPECT_EQ(published.refused, "");
        EXPECT_EQ(writer.publish(third.data(), false).found, "") << "found once";

        std::uint64_t frame = 0;
        ASSERT_TRUE(receiver.receive(got, &frame)) << receiver.getError();
        EXPECT_EQ(got, third);
        EXPECT_EQ(frame, 2u) << "the second frame of the new segment";
        // The old segment, where its header can still be reached, sends its readers on.
        struct stat st;
        ASSERT_EQ(fstat(old, &st), 0);
        std::uint32_t released = 0;
        if (st.st_size >= 64) {
            ASSERT_EQ(pread(old, &released, 4, 32), 4);
            EXPECT_NE(released, 0u) << "the old segment is marked released";
        }
        close(old);
    }
}

// Another process shrinks the live segment to 0 or 100 bytes at moments of its own while
// frames are written and read: neither side crashes, a shrink is found at most once, no
// reader gets a torn frame, and readers get whole frames once it stops.
TEST(SharedSegment, ASegmentShrunkAtAnyMomentNeverCrashesItsSenderOrReaders) {
    const std::string name = uniqueName("shrunk-live");
    const unsigned w = 256, h = 256;   // 256 KiB: a shrink often comes in the middle of a copy
    SegmentWriter writer;
    std::string why;
    ASSERT_TRUE(writer.create(name, w, h, spout::kFormatBGRA8, &why)) << why;
    constexpr int kShrinks = 40;
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::mt19937 random(getpid());
        int shrunk = 0;
        for (int k = 0; k < kShrinks; ++k) {
            usleep(random() % 2000);
            const int fd = shm_open(spout::segmentName(name).c_str(), O_RDWR, 0);
            if (fd < 0) continue;
            shrunk += ftruncate(fd, k % 2 ? 100 : 0) == 0;
            close(fd);
        }
        _exit(shrunk);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> whole{0}, torn{0};
    std::thread reader([&] {
        SpoutReceiver receiver;
        receiver.open(name);
        std::vector<unsigned char> got;
        while (!stop) {
            if (!receiver.receive(got)) continue;
            ++whole;
            if (std::any_of(got.begin(), got.end(), [&](unsigned char b) { return b != got[0]; })) ++torn;
        }
    });
    std::vector<unsigned char> frame(w * h * 4);
    int found = 0, refused = 0, status = 0;
    std::string refusal;
    for (unsigned k = 1;; ++k) {
        // One frame more after the child has ended: it finds the last shrink.
        const bool ended = waitpid(pid, &status, WNOHANG) == pid;
        std::fill(frame.begin(), frame.end(), (unsigned char)k);
        const SegmentWriter::Published published = writer.publish(frame.data(), false);
        found += !published.found.empty();
        if (!published.refused.empty()) {
            ++refused;
            refusal = published.refused;
            writer.create(name, w, h, spout::kFormatBGRA8, &why);
        }
        if (ended) break;
    }
    stop = true;
    reader.join();
    ASSERT_TRUE(WIFEXITED(status));
    const int shrunk = WEXITSTATUS(status);
    EXPECT_EQ(refused, 0) << "the last refusal: " << refusal;
    EXPECT_GE(found, 1);
    EXPECT_LE(found, shrunk) << "a shrink is found once";
    EXPECT_EQ(torn, 0) << "of " << whole << " frames read";
    SpoutReceiver late;
    std::vector<unsigned char> got;
    ASSERT_TRUE(late.open(name) && late.receive(got)) << late.getError();
    EXPECT_EQ(got, frame);
}

// A reader that keeps its lock on a dead sender's segment is named for what it is, at
// once: the new sender neither waits for it nor takes it for a live sender. A shared
// lock can never be a sender's, so the segment is replaced all the same (and its readers
// told so); an exclusive one holds the name until it goes. (How often a refused name is
// tried again is SpoutSender's.)
TEST(SharedSegment, AReaderThatKeepsALeftoverSegmentLockedIsNamedAndNotWaitedFor) {
    struct Case { const char* what; int lock; bool replaced; };
    const Case cases[] = {{"LOCK_SH", LOCK_SH, true}, {"LOCK_EX", LOCK_EX, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = uniqueName("kept-lock");
        plantDeadSender(name);
        const int reader = shm_open(spout::segmentName(name).c_str(), O_RDONLY, 0);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(flock(reader, c.lock), 0);
        const std::string held = "a reader holds the old segment's lock";
        SegmentWriter writer;
        std::string why;
        spout::Retry retry = spout::Retry::EveryFrame;
        const bool created = writer.create(name, 1, 1, spout::kFormatBGRA8, &why, &retry);
        std::uint32_t released = 0;
        ASSERT_EQ(pread(reader, &released, 4, 32), 4);
        if (c.replaced) {
            EXPECT_TRUE(created) << why;
            EXPECT_EQ(writer.noticed(), held);
            EXPECT_NE(released, 0u) << "the reader is told to look again";
        } else {
            EXPECT_FALSE(created);
            EXPECT_EQ(why, held);
            EXPECT_EQ(retry, spout::Retry::AfterAPause);
            EXPECT_EQ(released, 0u) << "the leftover stays as it was while it is held";
            ASSERT_EQ(flock(reader, LOCK_UN), 0);
            EXPECT_TRUE(writer.create(name, 1, 1, spout::kFormatBGRA8, &why, &retry)) << why;
            EXPECT_EQ(writer.noticed(), "");
        }
        close(reader);
    }
}

}  // namespace
