// Benchmarks on the GL context: a hidden 4.3 core window opened once per program.
// BENCHMARK_GL_MAIN() replaces BENCHMARK_MAIN(); a benchmark without a context skips
// itself with a message.
#pragma once

#include <benchmark/benchmark.h>

namespace tamblor::bench {
bool openHiddenWindow(int width = 640, int height = 480);
bool hasContext();
void glFinishAll();   // waits for the GPU (llvmpipe: the CPU) to finish queued work
}  // namespace tamblor::bench

#define REQUIRE_BENCH_GL(state)                                        \
    do {                                                               \
        if (!::tamblor::bench::hasContext()) {                         \
            (state).SkipWithError("no OpenGL 4.3 context");            \
            return;                                                    \
        }                                                              \
    } while (0)

#define BENCHMARK_GL_MAIN()                                            \
    int main(int argc, char** argv) {                                  \
        ::tamblor::bench::openHiddenWindow();                          \
        ::benchmark::Initialize(&argc, argv);                          \
        ::benchmark::RunSpecifiedBenchmarks();                         \
        ::benchmark::Shutdown();                                       \
        return 0;                                                      \
    }
