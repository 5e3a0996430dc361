// Sharing one frame: a send of the 512 x 424 RGBA16F position image (format 10) and of a
// 320 x 320 RGB8 top view (format 87), each a GL read-back plus the copy into the
// segment; beside them the copy alone and a receiver's copy of the newest frame.
#include <unistd.h>

#include <cstdio>

#include "BenchGL.h"
#include "SpoutReceiver.h"
#include "SpoutSegment.h"
#include "ofMain.h"
#include "spoutlibsender.h"

namespace {

// Puts the process id in the name so that benchmark runs at the same time each get their own
// segment; `what` keeps the benchmarks of one run apart.
std::string benchName(const char* what) { return "spout-bench-" + std::to_string(getpid()) + "-" + what; }

// bytesPerPixel only feeds the byte counter; `format` goes unchanged to the sender and the segment
// writer.
struct Shape { int w, h; GLint internalFormat; unsigned long format; std::size_t bytesPerPixel; };
constexpr Shape kPosition{512, 424, GL_RGBA16F, 10, 8};
constexpr Shape kTopView{320, 320, GL_RGB8, 87, 4};

// Sends one unchanging texture again and again: the FBO is cleared to a fixed colour once, and the
// first send, which creates the sender, happens before the timed loop so that setup is not
// measured.
void sendOnce(benchmark::State& state, const Shape& s, const char* what) {
    REQUIRE_BENCH_GL(state);
    ofFbo fbo;
    fbo.allocate(s.w, s.h, s.internalFormat);
    fbo.begin();
    ofClear(40, 80, 120, 255);
    fbo.end();
    SpoutLib::Sender sender(benchName(what));
    sender.send(fbo.getTexture(), false, s.format);   // creates the sender and prints its line
    // Flushes the sender's printed line so it comes out before the benchmark's report.
    fflush(stdout);
    for (auto _ : state) sender.send(fbo.getTexture(), false, s.format);
    // Bytes per send are w × h × bytesPerPixel, e.g. 512 × 424 × 8 = 1,736,704 for the position
    // image.
    state.SetBytesProcessed(int64_t(state.iterations()) * s.w * s.h * int64_t(s.bytesPerPixel));
}

void BM_SendRGBA16F_512x424(benchmark::State& state) { sendOnce(state, kPosition, "position"); }
BENCHMARK(BM_SendRGBA16F_512x424)->Unit(benchmark::kMillisecond);

void BM_SendBGRA8_320x320(benchmark::State& state) { sendOnce(state, kTopView, "topview"); }
BENCHMARK(BM_SendBGRA8_320x320)->Unit(benchmark::kMillisecond);

// Times only the copy into the segment, with no GL work, so it needs no context; if the segment
// cannot be created, the writer's reason becomes the skip message.
void publishOnly(benchmark::State& state, const Shape& s, const char* what) {
    spout::SegmentWriter writer;
    std::string why;
    if (!writer.create(benchName(what), s.w, s.h, s.format, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    // Sized as rowBytes × height, so any row padding the writer uses is copied and counted too.
    std::vector<unsigned char> frame(writer.rowBytes() * s.h, 3);
    for (auto _ : state) writer.publish(frame.data(), false);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

void BM_CopyOnlyRGBA16F_512x424(benchmark::State& state) { publishOnly(state, kPosition, "copy-position"); }
BENCHMARK(BM_CopyOnlyRGBA16F_512x424)->Unit(benchmark::kMicrosecond);

void BM_CopyOnlyBGRA8_320x320(benchmark::State& state) { publishOnly(state, kTopView, "copy-topview"); }
BENCHMARK(BM_CopyOnlyBGRA8_320x320)->Unit(benchmark::kMicrosecond);

// One frame is published before the receiver opens, so a newest frame is there to copy; each
// iteration copies it into `got`.
void BM_ReceiveRGBA16F_512x424(benchmark::State& state) {
    const std::string name = benchName("receive");
    spout::SegmentWriter writer;
    std::string why;
    if (!writer.create(name, kPosition.w, kPosition.h, kPosition.format, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<unsigned char> frame(writer.rowBytes() * kPosition.h, 5), got;
    writer.publish(frame.data(), false);
    SpoutReceiver receiver;
    if (!receiver.open(name)) {
        state.SkipWithError(receiver.getError().c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(receiver.receive(got));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_ReceiveRGBA16F_512x424)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_GL_MAIN();
