// BC5 encoding of a 512 x 424 two-channel image: the GPU compressor (upload excluded;
// dispatch to mapped bytes) beside libsquish's BC5 encoder on the same bytes, with one
// thread and with one per core (it runs its rows of blocks in OpenMP threads). Two
// images: a depth map split into low and high bytes, as the pipeline feeds it, and a
// smooth flow field packed around 128. Each run reports its RMS error (in byte steps,
// both channels, decoded by libsquish); the ratios are printed at the end.
#include <omp.h>
#include <squish.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "BenchGL.h"
#include "ofMain.h"
#include "texturecompressor.h"

namespace {

constexpr int W = 512, H = 424;

// Interleaved RG8, rows top first.
std::vector<uint8_t> depthSplit() {
    std::vector<uint8_t> rg(W * H * 2);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // A floor sloping away, a wall and two spheres, in millimetres.
            double d = 900.0 + 9.0 * (H - y) + 0.8 * x;
            double sx = x - 180.0, sy = y - 220.0, tx = x - 360.0, ty = y - 150.0;
            if (sx * sx + sy * sy < 70 * 70) d = 1200.0 + 0.2 * (sx * sx + sy * sy) / 7.0;
            if (tx * tx + ty * ty < 45 * 45) d = 2100.0 + 0.3 * (tx * tx + ty * ty) / 4.5;
            if (x > 470) d = 4300.0 - 2.0 * y;
            int mm = static_cast<int>(d);
            rg[(y * W + x) * 2 + 0] = static_cast<uint8_t>(mm & 0xFF);
            rg[(y * W + x) * 2 + 1] = static_cast<uint8_t>(mm >> 8);
        }
    return rg;
}

std::vector<uint8_t> flowField() {
    std::vector<uint8_t> rg(W * H * 2);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double u = 40.0 * std::sin(x * 0.021) * std::cos(y * 0.017);
            double v = 30.0 * std::cos(x * 0.013 + y * 0.029);
            // The flow of a real scene is noisy: up to two steps, from a fixed hash.
            uint32_t hash = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u);
            u += static_cast<int>(hash % 5) - 2;
            v += static_cast<int>((hash / 5) % 5) - 2;
            rg[(y * W + x) * 2 + 0] = static_cast<uint8_t>(std::lround(128.0 + u));
            rg[(y * W + x) * 2 + 1] = static_cast<uint8_t>(std::lround(128.0 + v));
        }
    return rg;
}

const std::vector<uint8_t>& image(int which) {
    static const std::vector<uint8_t> images[2] = {depthSplit(), flowField()};
    return images[which];
}
const char* imageName(int which) { return which == 0 ? "depth split" : "flow"; }

// RMS error of a BC5 stream against the source, each 8-byte half decoded by libsquish
// as the alpha block of a DXT5 block (the same table as BC4).
double rmsError(const std::vector<uint8_t>& rg, const uint8_t* blocks) {
    double sum = 0;
    for (int by = 0; by < H / 4; by++)
        for (int bx = 0; bx < W / 4; bx++)
            for (int channel = 0; channel < 2; channel++) {
                uint8_t dxt5[16] = {};
                std::memcpy(dxt5, blocks + ((by * (W / 4) + bx) * 16 + channel * 8), 8);
                uint8_t rgba[64];
                squish::Decompress(rgba, dxt5, squish::kDxt5);
                for (int i = 0; i < 16; i++) {
                    double e = rgba[4 * i + 3] - rg[((4 * by + i / 4) * W + 4 * bx + i % 4) * 2 + channel];
                    sum += e * e;
                }
            }
    return std::sqrt(sum / (W * H * 2.0));
}

void BM_CompressorGPU(benchmark::State& state) {
    REQUIRE_BENCH_GL(state);
    const std::vector<uint8_t>& rg = image(static_cast<int>(state.range(0)));
    ofTexture source;
    source.allocate(W, H, GL_RG8);
    source.loadData(rg.data(), W, H, GL_RG, GL_UNSIGNED_BYTE);
    TextureCompressorGPU compressor;
    std::vector<uint8_t> payload;
    for (auto _ : state) {
        compressor.compress(source);
        compressor.getBuffer().readToBytes(payload);
    }
    state.SetLabel(imageName(static_cast<int>(state.range(0))));
    state.counters["rms"] = rmsError(rg, payload.data());
    state.counters["bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_CompressorGPU)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: the image, the number of threads (0: one per core).
void BM_SquishBC5(benchmark::State& state) {
    const std::vector<uint8_t>& rg = image(static_cast<int>(state.range(0)));
    const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    std::vector<uint8_t> rgba(W * H * 4, 0);
    for (int i = 0; i < W * H; i++) {
        rgba[4 * i + 0] = rg[2 * i + 0];
        rgba[4 * i + 1] = rg[2 * i + 1];
        rgba[4 * i + 3] = 255;
    }
    std::vector<uint8_t> payload(squish::GetStorageRequirements(W, H, squish::kBc5));
    for (auto _ : state) {
        squish::CompressImage(rgba.data(), W, H, payload.data(), squish::kBc5);
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetLabel(imageName(static_cast<int>(state.range(0))));
    state.counters["rms"] = rmsError(rg, payload.data());
    state.counters["bytes"] = static_cast<double>(payload.size());
    state.counters["omp_threads"] = threads;
}
BENCHMARK(BM_SquishBC5)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"image", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps each run's time and error so that the ratios can be printed after the table
// (with repetitions, their median).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Result { double ms = 0, rms = 0; };
    std::map<std::string, Result> results;   // by run name
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            Result& r = results[run.run_name.str()];
            r.ms = run.GetAdjustedRealTime();
            auto rms = run.counters.find("rms");
            if (rms != run.counters.end()) r.rms = rms->second.value;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    tamblor::bench::openHiddenWindow();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int which = 0; which < 2; which++) {
        auto gpu = reporter.results.find("BM_CompressorGPU/" + std::to_string(which) + "/real_time");
        if (gpu == reporter.results.end()) continue;
        for (const char* threads : {"1", "0"}) {
            auto squish = reporter.results.find("BM_SquishBC5/image:" + std::to_string(which) + "/threads:" +
                                                threads + "/real_time");
            if (squish == reporter.results.end()) continue;
            std::printf("%-12s GPU compressor %.2f ms, RMS %.3f | libsquish BC5 (%s) %.2f ms, RMS %.3f | "
                        "time GPU/libsquish %.3f, RMS GPU/libsquish %.2f\n",
                        imageName(which), gpu->second.ms, gpu->second.rms,
                        threads[0] == '1' ? "1 thread" : "all cores", squish->second.ms, squish->second.rms,
                        gpu->second.ms / squish->second.ms, gpu->second.rms / squish->second.rms);
        }
    }
    benchmark::Shutdown();
    return 0;
}
