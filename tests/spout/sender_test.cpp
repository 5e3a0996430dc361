// SpoutSender's read-back on the hidden window's context, and SpoutLib::Sender's life:
// lazy creation, size changes, failures, unallocated textures and its messages. What is
// shared is checked through SpoutReceiver, as another program would read it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "GLTestEnvironment.h"
#include "LogCapture.h"
#include "SegmentTampering.h"
#include "SpoutReceiver.h"
#include "SpoutSender.h"
#include "SpoutTesting.h"
#include "ofMain.h"
#include "spoutlibsender.h"

namespace {

using tamblor::test::LogCapture;
using namespace std::chrono_literals;
namespace testing_seam = spout::testing;

// The process id keeps concurrent test runs apart; within one test a name may repeat across loop
// iterations, because each sender is released before the next iteration starts.
std::string uniqueName(const std::string& what) { return "spout-gl-test-" + std::to_string(getpid()) + "-" + what; }

bool segmentExists(const std::string& name) {
    // Opening read-only only checks that the name exists; the contents are not inspected.
    int fd = shm_open(spout::segmentName(name).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Distinct finite half floats of both signs (denormals included), four per pixel, top row first.
std::vector<std::uint16_t> halfPattern(int w, int h, int seed = 0) {
    // Four channels per pixel, laid out row-major with y = 0 first, as the receiver returns them.
    std::vector<std::uint16_t> v(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // The mask clears 0x0400 and 0x8000 along with every higher bit, so the exponent
                // is never all ones and every value is finite. Values with a zero exponent are
                // denormals. For example, x = 0, y = 0, c = 1 gives 131 = 0x0083, and odd parity
                // sets the sign, giving 0x8083, a negative denormal.
                const unsigned bits = unsigned((x * 4 + c) * 131 + y * 977 + seed * 29) & 0x7BFFu;
                // The sign alternates with the parity of x + y + c, so neighbouring values and
                // channels differ in sign.
                v[(std::size_t(y) * w + x) * 4 + c] = std::uint16_t(bits | ((x + y + c) % 2 ? 0x8000u : 0u));
            }
    return v;
}

ofTexture halfTexture(int w, int h, const std::vector<std::uint16_t>& halves) {
    ofTexture tex;
    // The texture is allocated as RGBA16F and loaded as GL_HALF_FLOAT, so the GPU stores exactly
    // these bit patterns with no conversion.
    tex.allocate(w, h, GL_RGBA16F);
    tex.loadData(halves.data(), w, h, GL_RGBA, GL_HALF_FLOAT);
    return tex;
}

// Bytes 10 * x + y + 50 * c in channel c.
ofPixels bytePattern(int w, int h, int channels) {
    ofPixels pix;
    pix.allocate(w, h, channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) pix[(y * w + x) * channels + c] = (unsigned char)(10 * x + y + 50 * c);
    return pix;
}

// Raw bytes in host order, which is how a format-10 receiver gets the half floats.
template <class T> std::vector<unsigned char> asBytes(const std::vector<T>& v) {
    std::vector<unsigned char> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// What a receiver of `pix` in format 87 gets: B, G, R, A (A 255 without an alpha channel).
std::vector<unsigned char> asBGRA(const ofPixels& pix) {
    const std::size_t n = pix.getWidth() * pix.getHeight(), channels = pix.getNumChannels();
    std::vector<unsigned char> out(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = &pix.getData()[i * channels];
        // R and B swap places; G stays where it is.
        out[i * 4 + 0] = p[2];
        out[i * 4 + 1] = p[1];
        out[i * 4 + 2] = p[0];
        out[i * 4 + 3] = channels == 4 ? p[3] : 255;
    }
    return out;
}

std::vector<unsigned char> turnedOver(const std::vector<unsigned char>& rows, int h) {
    // Assumes the size divides evenly by h; each row is then copied from the mirrored row.
    const std::size_t rowBytes = rows.size() / h;
    std::vector<unsigned char> out(rows.size());
    for (int y = 0; y < h; ++y) std::memcpy(&out[y * rowBytes], &rows[(h - 1 - y) * rowBytes], rowBytes);
    return out;
}

// A fresh receiver is opened on each call. A failure is recorded without stopping the test, and an
// empty vector is returned in that case.
std::vector<unsigned char> receivedFrom(const std::string& name, std::uint64_t* frame = nullptr) {
    SpoutReceiver receiver;
    std::vector<unsigned char> got;
    if (!receiver.open(name) || !receiver.receive(got, frame)) ADD_FAILURE() << name << ": " << receiver.getError();
    return got;
}

template <class F> std::string printedBy(F f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

std::string createdLine(const std::string& name) { return "[SpoutLib::Sender] '" + name + "' is created\n"; }

// Compares all five counters; the tests compare against {} to mean that no Spout call was made at
// all.
bool sameCounts(const testing_seam::CallCounts& a, const testing_seam::CallCounts& b) {
    return a.constructed == b.constructed && a.createSender == b.createSender && a.sendTexture == b.sendTexture &&
           a.releaseSender == b.releaseSender && a.destroyed == b.destroyed;
}

// ---- SpoutSender ---------------------------------------------------------------------

TEST(SpoutSenderGL, SharesPixelsInItsFormatTopRowFirst) {
    REQUIRE_GL_CONTEXT();
    enum Source { Half, Rgba8, Rgb8 };
    struct Case { const char* what; Source source; unsigned long format; bool invert; };
    // Half-float textures are shared byte for byte in format 10. 8-bit textures are shared as B,
    // G, R, A in format 87, with RGB8 getting an opaque alpha.
    const Case cases[] = {
        {"RGBA16F as half floats", Half, 10, false},
        {"RGBA16F as half floats, inverted", Half, 10, true},
        {"RGBA8 as B, G, R, A", Rgba8, 87, false},
        {"RGBA8 as B, G, R, A, inverted", Rgba8, 87, true},
        {"RGB8 as B, G, R and an opaque A", Rgb8, 87, false},
    };
    const int w = 5, h = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ofTexture tex;
        std::vector<unsigned char> expected;
        if (c.source == Half) {
            const auto halves = halfPattern(w, h);
            tex = halfTexture(w, h, halves);
            expected = asBytes(halves);
        } else {
            const ofPixels pix = bytePattern(w, h, c.source == Rgba8 ? 4 : 3);
            tex.allocate(pix);
            expected = asBGRA(pix);
        }
        // An inverted send must deliver the rows bottom first, so the expected rows are turned
        // over to match.
        if (c.invert) expected = turnedOver(expected, h);
        // Reusing the same name on every iteration works only because ReleaseSender at the end of
        // each one frees it.
        const std::string name = uniqueName("formats");
        SpoutSender sender;
        ASSERT_TRUE(sender.CreateSender(name.c_str(), w, h, c.format));
        ASSERT_TRUE(sender.SendTexture(tex.getTextureData().textureID, GL_TEXTURE_2D, w, h, c.invert, 0));
        EXPECT_EQ(receivedFrom(name), expected);
        sender.ReleaseSender(0);
        EXPECT_NO_GL_ERROR();
    }
}

TEST(SpoutSenderGL, RefusesWhatItCannotShareWithoutGLErrors) {
    REQUIRE_GL_CONTEXT();
    LogCapture log;
    ofTexture tex;
    tex.allocate(bytePattern(4, 4, 4));
    const GLuint id = tex.getTextureData().textureID;
    ofTexture small;
    small.allocate(bytePattern(2, 2, 4));
    // Generating a texture name and deleting it at once leaves a name that no longer denotes a
    // texture.
    GLuint deleted = 0;
    glGenTextures(1, &deleted);
    glDeleteTextures(1, &deleted);

    SpoutSender sender;
    // A send before CreateSender must fail, since there is nothing to share into.
    EXPECT_FALSE(sender.SendTexture(id, GL_TEXTURE_2D, 4, 4, false, 0)) << "nothing is created";
    const std::string name = uniqueName("refuses");
    ASSERT_TRUE(sender.CreateSender(name.c_str(), 4, 4, 87));
    // The same object cannot create a second time while it is already sharing.
    EXPECT_FALSE(sender.CreateSender(name.c_str(), 4, 4, 87)) << "already sharing";
    struct Case { const char* what; GLuint texture; GLenum target; unsigned w, h; };
    const Case cases[] = {
        {"another size", id, GL_TEXTURE_2D, 5, 4},
        {"texture 0", 0, GL_TEXTURE_2D, 4, 4},
        {"a deleted texture", deleted, GL_TEXTURE_2D, 4, 4},
        {"a texture smaller than the sender", small.getTextureData().textureID, GL_TEXTURE_2D, 4, 4},
        {"a 3-D target", id, GL_TEXTURE_3D, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is cleared for each case, so every refusal must log exactly one warning of its
        // own.
        log.clear();
        EXPECT_FALSE(sender.SendTexture(c.texture, c.target, c.w, c.h, false, 0));
        EXPECT_EQ(log.messages(OF_LOG_WARNING).size(), 1u);
        EXPECT_NO_GL_ERROR();
    }
    // None of the refusals tore the sender down: a valid send still succeeds.
    EXPECT_TRUE(sender.SendTexture(id, GL_TEXTURE_2D, 4, 4, false, 0)) << "still usable";
}

TEST(SpoutSenderGL, LeavesTheCallersFrameBufferAndPackStateAlone) {
    REQUIRE_GL_CONTEXT();
    ofTexture tex;
    tex.allocate(bytePattern(4, 4, 4));
    ofFbo target;
    target.allocate(8, 8, GL_RGBA8);
    const std::string name = uniqueName("state");
    SpoutSender sender;
    ASSERT_TRUE(sender.CreateSender(name.c_str(), 4, 4, 87));

    // Binding an FBO and setting a non-default pack alignment of 8 makes any change the sender
    // leaves behind show up in the checks below.
    target.begin();
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    GLint readBefore = 0, drawBefore = 0, readAfter = 0, drawAfter = 0, alignment = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBefore);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBefore);
    // The caller's bound read framebuffer is passed in as the last argument.
    EXPECT_TRUE(sender.SendTexture(tex.getTextureData().textureID, GL_TEXTURE_2D, 4, 4, false, GLuint(readBefore)));
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readAfter);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawAfter);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // GL's default alignment of 4 is restored before end(), so later tests start from it.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    target.end();
    EXPECT_EQ(readAfter, readBefore);
    EXPECT_EQ(drawAfter, drawBefore);
    EXPECT_EQ(alignment, 8);
    EXPECT_EQ(receivedFrom(name), asBGRA(bytePattern(4, 4, 4)));
    EXPECT_NO_GL_ERROR();
}

// ---- SpoutLib::Sender ----------------------------------------------------------------

class SpoutLibSender : public ::testing::Test {
protected:
    // Counters are global, so each test resets them to count only its own calls.
    void SetUp() override { testing_seam::resetCallCounts(); }
};

TEST_F(SpoutLibSender, FirstSendCreatesAndSharesLaterOnesOnlySend) {
    REQUIRE_GL_CONTEXT();
    const int w = 512, h = 424;
    const auto first = halfPattern(w, h, 1), second = halfPattern(w, h, 2);
    ofTexture tex = halfTexture(w, h, first);
    const std::string name = uniqueName("KinectV2-Position");
    // makeSender returns a shared pointer, which the tests copy and reset.
    auto sender = makeSender(name);
    EXPECT_TRUE(sameCounts(testing_seam::callCounts(), {})) << "construction makes no Spout call";

    // The first send creates the sender, prints its one line and shares frame 1.
    EXPECT_EQ(printedBy([&] { sender->send(tex, false, 10); }), createdLine(name));
    SpoutReceiver receiver;
    ASSERT_TRUE(receiver.open(name)) << receiver.getError();
    EXPECT_EQ(receiver.getWidth(), 512u);
    EXPECT_EQ(receiver.getHeight(), 424u);
    EXPECT_EQ(receiver.getFormat(), 10u);
    std::vector<unsigned char> got;
    std::uint64_t frame = 0;
    ASSERT_TRUE(receiver.receive(got, &frame));
    EXPECT_EQ(frame, 1u);
    EXPECT_TRUE(got == asBytes(first)) << "the same half floats";

    tex.loadData(second.data(), w, h, GL_RGBA, GL_HALF_FLOAT);
    // Later sends of the same size print nothing and only advance the frame counter.
    EXPECT_EQ(printedBy([&] { sender->send(tex, false, 10); }), "");
    ASSERT_TRUE(receiver.receive(got, &frame));
    EXPECT_EQ(frame, 2u);
    EXPECT_TRUE(got == asBytes(second));
    // One construction, one creation and two sends; nothing is released while the size stays the
    // same.
    const auto counts = testing_seam::callCounts();
    EXPECT_EQ(counts.constructed, 1);
    EXPECT_EQ(counts.createSender, 1);
    EXPECT_EQ(counts.sendTexture, 2);
    EXPECT_EQ(counts.releaseSender, 0);
    EXPECT_NO_GL_ERROR();
}

TEST_F(SpoutLibSender, ColourTextureArrivesAsBGRA) {
    REQUIRE_GL_CONTEXT();
    const ofPixels pix = bytePattern(6, 4, 4);
    ofTexture tex;
    tex.allocate(pix);
    const std::string name = uniqueName("TamblorTopView");
    SpoutLib::Sender sender(name);
    EXPECT_EQ(printedBy([&] { sender.send(tex, false, 87); }), createdLine(name));
    EXPECT_EQ(receivedFrom(name), asBGRA(pix));
}

// A frame buffer drawn in screen space (y down) is shared upright without inverting,
// as the top view is: its top row is the shared frame's first.
TEST_F(SpoutLibSender, RenderedFrameBufferArrivesUpright) {
    REQUIRE_GL_CONTEXT();
    ofFbo fbo;
    fbo.allocate(4, 4, GL_RGB8);
    fbo.begin();
    ofClear(0, 0, 0, 255);
    ofFill();
    ofSetColor(255, 0, 0);
    // The first row, drawn at y = 0 in screen space, must arrive as the first row of the frame,
    // with each of its pixels reading B, G, R, A = 0, 0, 255, 255.
    ofDrawRectangle(0, 0, 4, 1);
    fbo.end();
    // White is restored so drawing in later tests is not tinted red.
    ofSetColor(255);
    const std::string name = uniqueName("upright");
    SpoutLib::Sender sender(name);
    sender.send(fbo.getTexture(), false, 87);
    const auto got = receivedFrom(name);
    ASSERT_EQ(got.size(), 4u * 4u * 4u);
    for (int y = 0; y < 4; ++y) {
        const unsigned char red = y == 0 ? 255 : 0;
        const unsigned char pixel[4] = {0, 0, red, 255};
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(std::memcmp(&got[(y * 4 + x) * 4], pixel, 4), 0) << "pixel " << x << ", " << y;
    }
    EXPECT_NO_GL_ERROR();
}

TEST_F(SpoutLibSender, SizeChangeReleasesAndCreatesAgainFormatChangeDoesNot) {
    REQUIRE_GL_CONTEXT();
    const std::string name = uniqueName("resized");
    ofTexture big = halfTexture(8, 4, halfPattern(8, 4)), small = halfTexture(6, 3, halfPattern(6, 3));
    SpoutLib::Sender sender(name);
    EXPECT_EQ(printedBy([&] { sender.send(big, false, 10); }), createdLine(name));
    // A new size releases and destroys the old sender, then creates a new one, printing the
    // created line again.
    EXPECT_EQ(printedBy([&] { sender.send(small, false, 10); }), createdLine(name));
    auto counts = testing_seam::callCounts();
    EXPECT_EQ(counts.releaseSender, 1);
    EXPECT_EQ(counts.destroyed, 1);
    EXPECT_EQ(counts.createSender, 2);

    EXPECT_EQ(printedBy([&] { sender.send(small, false, 87); }), "") << "a new format alone re-creates nothing";
    SpoutReceiver receiver;
    ASSERT_TRUE(receiver.open(name));
    EXPECT_EQ(receiver.getWidth(), 6u);
    EXPECT_EQ(receiver.getHeight(), 3u);
    // The format stays the one the sender was created with (10), because a format change alone
    // does not re-create it.
    EXPECT_EQ(receiver.getFormat(), 10u);
    EXPECT_EQ(testing_seam::callCounts().createSender, 2);
}

TEST_F(SpoutLibSender, FailedCallIsDroppedAndTheNextSendCreatesAgain) {
    REQUIRE_GL_CONTEXT();
    // arm makes the named call fail on its next use. createdFirst tells whether the create line
    // was already printed before the failure.
    struct Case { const char* what; void (*arm)(); bool createdFirst; };
    const Case cases[] = {
        {"CreateSender fails", testing_seam::failNextCreateSender, false},
        {"SendTexture fails", testing_seam::failNextSendTexture, true},
    };
    ofTexture tex = halfTexture(4, 2, halfPattern(4, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counters are reset for each case because both cases run in one test.
        testing_seam::resetCallCounts();
        const std::string name = uniqueName("fails");
        SpoutLib::Sender sender(name);
        c.arm();
        EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), c.createdFirst ? createdLine(name) : "");
        EXPECT_FALSE(segmentExists(name)) << "the failed sender is released";
        auto counts = testing_seam::callCounts();
        EXPECT_EQ(counts.releaseSender, 1);
        EXPECT_EQ(counts.destroyed, 1);

        // The next send after a failure creates a new sender and shares normally.
        EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), createdLine(name));
        EXPECT_EQ(receivedFrom(name), asBytes(halfPattern(4, 2)));
    }
}

TEST_F(SpoutLibSender, NameHeldByAnotherSenderIsTriedAgainUntilFree) {
    REQUIRE_GL_CONTEXT();
    const std::string name = uniqueName("contested");
    ofTexture tex = halfTexture(4, 2, halfPattern(4, 2));
    // holder takes the name first; late is refused while holder lives.
    auto holder = makeSender(name);
    holder->send(tex, false, 10);
    LogCapture log;
    SpoutLib::Sender late(name);
    // A refusal prints nothing to stdout; its reason goes to the warning log only.
    EXPECT_EQ(printedBy([&] { late.send(tex, false, 10); }), "");
    EXPECT_TRUE(log.contains("the name is held by a live sender"));
    // This fixture uses the real clock, and the next send succeeds at once, so a name held by a
    // live sender is tried again with no pause.
    holder.reset();
    EXPECT_EQ(printedBy([&] { late.send(tex, false, 10); }), createdLine(name));
}

// Every frame tries a refused name again; the refusal is said once per name until that
// name's sender is created, and again when it is refused after that.
TEST_F(SpoutLibSender, ARefusedNameIsSaidOnceUntilItsSenderIsCreated) {
    REQUIRE_GL_CONTEXT();
    ofTexture tex = halfTexture(4, 2, halfPattern(4, 2));
    const std::string names[] = {uniqueName("held-Position"), uniqueName("held-Velocity")};
    std::vector<std::shared_ptr<SpoutLib::Sender>> holders, late;
    for (const std::string& name : names) {
        holders.push_back(makeSender(name));
        holders.back()->send(tex, false, 10);
        late.push_back(makeSender(name));
    }
    LogCapture log;
    auto refusals = [&](const std::string& name) {
        size_t n = 0;
        for (const std::string& m : log.messages(OF_LOG_WARNING))
            n += m == "cannot create sender '" + name + "': the name is held by a live sender";
        return n;
    };
    const auto frames = [&](int n) {
        std::string printed;
        for (int i = 0; i < n; ++i)
            for (auto& sender : late) printed += printedBy([&] { sender->send(tex, false, 10); });
        return printed;
    };

    EXPECT_EQ(frames(5), "") << "the wrapper's own lines: none for a refusal";
    for (const std::string& name : names) EXPECT_EQ(refusals(name), 1u) << name;

    holders[0].reset();
    EXPECT_EQ(frames(1), createdLine(names[0]));
    // Releasing late[0] frees the name again, so a new holder can take it and late[0] will be
    // refused anew.
    late[0]->release();
    holders[0] = makeSender(names[0]);
    holders[0]->send(tex, false, 10);
    EXPECT_EQ(frames(3), "");
    // The refusal for names[0] is logged a second time because its sender was created in between;
    // names[1] has been refused all along and is logged only once.
    EXPECT_EQ(refusals(names[0]), 2u) << "refused again after it was created: said again";
    EXPECT_EQ(refusals(names[1]), 1u) << "still refused: not said again";
}

TEST_F(SpoutLibSender, UnallocatedTexturePrintsItsLineAndKeepsTheSender) {
    REQUIRE_GL_CONTEXT();
    const std::string line = "[SpoutLib::Sender] texture is not allocated\n";
    const std::string name = uniqueName("unallocated");
    ofTexture none, tex = halfTexture(4, 2, halfPattern(4, 2));
    SpoutLib::Sender sender(name);
    // The line is printed even before any sender exists, and no Spout call is made.
    EXPECT_EQ(printedBy([&] { sender.send(none, false, 10); }), line);
    EXPECT_TRUE(sameCounts(testing_seam::callCounts(), {})) << "no Spout call";

    sender.send(tex, false, 10);
    const auto before = testing_seam::callCounts();
    EXPECT_EQ(printedBy([&] { sender.send(none, false, 10); }), line);
    // An unallocated texture neither sends nor releases, so the counters do not move and the
    // shared frame stays frame 1.
    EXPECT_TRUE(sameCounts(testing_seam::callCounts(), before));
    std::uint64_t frame = 0;
    EXPECT_EQ(receivedFrom(name, &frame), asBytes(halfPattern(4, 2))) << "the sender still shares";
    EXPECT_EQ(frame, 1u);
}

TEST_F(SpoutLibSender, DestructionReleasesOnlyWhatExists) {
    REQUIRE_GL_CONTEXT();
    { auto idle = makeSender(uniqueName("idle")); }
    EXPECT_TRUE(sameCounts(testing_seam::callCounts(), {})) << "a sender that never sent makes no call";

    const std::string name = uniqueName("dropped");
    ofTexture tex = halfTexture(4, 2, halfPattern(4, 2));
    auto sender = makeSender(name);
    // The second copy shares ownership, so the segment must outlive the first reset.
    auto second = sender;
    sender->send(tex, false, 10);
    sender.reset();
    EXPECT_TRUE(segmentExists(name)) << "another reference still holds it";
    second.reset();
    EXPECT_FALSE(segmentExists(name));
    const auto counts = testing_seam::callCounts();
    EXPECT_EQ(counts.releaseSender, 1);
    EXPECT_EQ(counts.destroyed, 1);
    SpoutLib::Sender again(name);
    EXPECT_EQ(printedBy([&] { again.send(tex, false, 10); }), createdLine(name)) << "the name is free";
}

TEST_F(SpoutLibSender, ReceiverInAForkedProcessReadsAFrame) {
    REQUIRE_GL_CONTEXT();
    const std::string name = uniqueName("forked");
    const auto halves = halfPattern(16, 8);
    ofTexture tex = halfTexture(16, 8, halves);
    SpoutLib::Sender sender(name);
    sender.send(tex, false, 10);
    const auto expected = asBytes(halves);
    // stdout is flushed first, so the child does not inherit pending output and write it a second
    // time.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // No GL and no test macros here: the child only reads and reports.
        SpoutReceiver receiver;
        std::vector<unsigned char> got;
        // _exit leaves the child without running atexit handlers or flushing the stdio state
        // copied from the parent; each exit code names one way the check can fail.
        if (!receiver.open(name) || !receiver.receive(got)) _exit(1);
        if (receiver.getWidth() != 16 || receiver.getHeight() != 8 || receiver.getFormat() != 10) _exit(2);
        _exit(got == expected ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no frame, 2: wrong size or format, 3: other pixels";
}

TEST_F(SpoutLibSender, UnsafeNamesAreRefusedWithTheirReason) {
    REQUIRE_GL_CONTEXT();
    struct Case { std::string name; const char* reason; };
    // One name contains a slash and the other is 300 bytes long, past the 249-byte limit named in
    // the reason.
    const Case cases[] = {
        {"../../dev/shm/escape", "the name contains a slash"},
        {std::string(300, 'n'), "the name is longer than 249 bytes"},
    };
    ofTexture tex = halfTexture(4, 2, halfPattern(4, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        LogCapture log;
        SpoutLib::Sender sender(c.name);
        EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), "");
        EXPECT_TRUE(log.contains(c.reason));
        // A refused name is tried again on the next send and refused again, still without printing
        // anything to stdout.
        EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), "") << "tried again, refused again";
        EXPECT_NO_GL_ERROR();
    }
}

// ---- What other processes do to the shared images ------------------------------------

TEST(SpoutSenderGL, ASegmentChangedByAnotherProcessIsMadeAgainWithOneLine) {
    REQUIRE_GL_CONTEXT();
    const int w = 4, h = 2;
    ofTexture tex;
    tex.allocate(bytePattern(w, h, 4));
    const GLuint id = tex.getTextureData().textureID;
    for (const spout::test::Tampering& t : spout::test::tamperings()) {
        SCOPED_TRACE(t.what);
        const std::string name = uniqueName("changed");
        SpoutSender sender;
        ASSERT_TRUE(sender.CreateSender(name.c_str(), w, h, 87));
        ASSERT_TRUE(sender.SendTexture(id, GL_TEXTURE_2D, w, h, false, 0));
        // The segment is opened read-write from outside the sender, as another process could open
        // it.
        const int fd = shm_open(spout::segmentName(name).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        t.apply(fd, spout::segmentName(name));
        close(fd);

        LogCapture log;
        // The send right after the tampering detects the change, logs one warning built from
        // found(64 + 4 * 2 * 4) = found(96) and shares into a new segment.
        EXPECT_TRUE(sender.SendTexture(id, GL_TEXTURE_2D, w, h, false, 0));
        EXPECT_EQ(log.messages(OF_LOG_WARNING),
                  std::vector<std::string>{"'" + name + "': " + t.found(64 + w * h * 4) + "; shared again in a new segment"});
        log.clear();
        EXPECT_TRUE(sender.SendTexture(id, GL_TEXTURE_2D, w, h, false, 0));
        EXPECT_TRUE(log.messages(OF_LOG_WARNING).empty()) << "said once";
        std::uint64_t frame = 0;
        EXPECT_EQ(receivedFrom(name, &frame), asBGRA(bytePattern(w, h, 4)));
        // The send after the tampering was the new segment's first frame, so this send is its
        // second.
        EXPECT_EQ(frame, 2u) << "the second frame of the new segment";
        EXPECT_NO_GL_ERROR();
    }
}

// A name refused for what surrounds the program is tried again after a pause, on a clock
// that only the test moves here.
class SpoutLibSenderRetries : public SpoutLibSender {
protected:
    void SetUp() override {
        SpoutLibSender::SetUp();
        // On the stepped clock, retry pauses pass only when the test calls stepClock; TearDown
        // turns it off again for other tests.
        testing_seam::useSteppedClock(true);
    }
    void TearDown() override { testing_seam::useSteppedClock(false); }
};

TEST_F(SpoutLibSenderRetries, AFullSharedMemoryFolderIsSaidOnceAndTriedAgainAfterAPause) {
    REQUIRE_GL_CONTEXT();
    ofTexture tex = halfTexture(4, 2, halfPattern(4, 2));
    const std::string name = uniqueName("full");
    SpoutLib::Sender sender(name);
    LogCapture log;
    // Only the next reservation fails, with ENOSPC. The 128 bytes in the message are the 64-byte
    // header plus 4 x 2 pixels of 8 half-float bytes each.
    testing_seam::failNextReservation(ENOSPC);
    EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), "");
    const std::vector<std::string> refusal = {"cannot create sender '" + name +
                                              "': reserving its 128 bytes in /dev/shm: No space left on device"
                                              " (tried again every second)"};
    EXPECT_EQ(log.messages(OF_LOG_WARNING), refusal);
    EXPECT_FALSE(segmentExists(name));
    // No attempt before the pause is over: one would succeed, the failure being spent.
    testing_seam::stepClock(500ms);
    EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), "");
    EXPECT_FALSE(segmentExists(name));
    // The clock now stands at 1100 ms, past the pause, so the next send tries again and succeeds.
    testing_seam::stepClock(600ms);
    EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), createdLine(name)) << "said once, when it succeeds";
    // Success adds no warning; the refusal was said only once.
    EXPECT_EQ(log.messages(OF_LOG_WARNING), refusal);
    EXPECT_EQ(receivedFrom(name), asBytes(halfPattern(4, 2)));
}

// A reader that keeps a lock on what a killed sender left: a shared lock holds nothing up
// (no sender's lock is shared), an exclusive one holds the name, without a wait in any
// frame, until the first attempt after it goes.
TEST_F(SpoutLibSenderRetries, AReaderThatKeepsALeftoverSegmentLockedCostsTheFramesNoWait) {
    REQUIRE_GL_CONTEXT();
    struct Case { const char* what; int lock; bool sharedAtOnce; };
    // A shared lock still lets the sender replace the leftover segment on the first send; an
    // exclusive lock makes it refuse until the lock goes.
    const Case cases[] = {{"LOCK_SH", LOCK_SH, true}, {"LOCK_EX", LOCK_EX, false}};
    ofTexture tex = halfTexture(4, 2, halfPattern(4, 2));
    const std::string held = "a reader holds the old segment's lock";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = uniqueName("kept-lock");
        // A dead sender's segment is planted under the name first, so the new sender finds it
        // there.
        spout::test::plantDeadSender(name);
        const int reader = shm_open(spout::segmentName(name).c_str(), O_RDONLY, 0);
        ASSERT_GE(reader, 0);
        // The lock is taken on the reader's own descriptor, which stays open through all the sends
        // below.
        ASSERT_EQ(flock(reader, c.lock), 0);
        SpoutLib::Sender sender(name);
        LogCapture log;
        auto frames = [&](int n) {
            std::string printed;
            for (int i = 0; i < n; ++i) printed += printedBy([&] { sender.send(tex, false, 10); });
            return printed;
        };
        if (c.sharedAtOnce) {
            // Three frames print only one created line: the segment is replaced on the first send,
            // with one warning.
            EXPECT_EQ(frames(3), createdLine(name));
            EXPECT_EQ(log.messages(OF_LOG_WARNING),
                      std::vector<std::string>{"'" + name + "': " + held + "; that segment was replaced all the same"});
        } else {
            EXPECT_EQ(frames(3), "");
            EXPECT_EQ(log.messages(OF_LOG_WARNING), std::vector<std::string>{"cannot create sender '" + name + "': " +
                                                                             held + " (tried again every second)"});
            ASSERT_EQ(flock(reader, LOCK_UN), 0);
            // The lock is gone, but the pause has not passed on the stepped clock, so nothing is
            // tried.
            EXPECT_EQ(frames(1), "") << "let go, but not tried again before the pause is over";
            testing_seam::stepClock(1100ms);
            EXPECT_EQ(frames(1), createdLine(name));
        }
        EXPECT_EQ(receivedFrom(name), asBytes(halfPattern(4, 2)));
        // Closing the reader's only descriptor also drops whatever lock remains.
        close(reader);
    }
}

TEST_F(SpoutLibSenderRetries, ASegmentThatCannotBeMadeAgainIsTriedAgainAfterAPause) {
    REQUIRE_GL_CONTEXT();
    ofTexture tex = halfTexture(4, 2, halfPattern(4, 2));
    const std::string name = uniqueName("not-again");
    SpoutLib::Sender sender(name);
    EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), createdLine(name));
    const int fd = shm_open(spout::segmentName(name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // Truncating the live segment to 0 from outside is what the next send detects.
    ASSERT_EQ(ftruncate(fd, 0), 0);
    close(fd);

    LogCapture log;
    testing_seam::failNextReservation(ENOSPC);
    EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), "");
    const std::vector<std::string> lines = {
        "'" + name + "': another process changed the segment's size to 0 bytes (128 expected)",
        "cannot create sender '" + name +
            "': reserving its 128 bytes in /dev/shm: No space left on device (tried again every second)"};
    // Two warnings: the size change is detected, and then making the segment again fails on the
    // reservation.
    EXPECT_EQ(log.messages(OF_LOG_WARNING), lines);
    EXPECT_FALSE(segmentExists(name)) << "nothing is shared, plainly";
    EXPECT_EQ(testing_seam::callCounts().releaseSender, 1) << "the wrapper dropped the failed sender";
    // No new attempt is made before the pause; 1100 ms of stepped time then lets the next send
    // create.
    EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), "");
    testing_seam::stepClock(1100ms);
    EXPECT_EQ(printedBy([&] { sender.send(tex, false, 10); }), createdLine(name));
    EXPECT_EQ(log.messages(OF_LOG_WARNING), lines);
    EXPECT_EQ(receivedFrom(name), asBytes(halfPattern(4, 2)));
}

}  // namespace
