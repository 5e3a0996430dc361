// The framework's per-frame GL costs at the sensor's size (512 x 424): uploading a
// 16-bit image into a texture, and one compute pass over an RGBA16F image.
#include "BenchGL.h"
#include "ofMain.h"

namespace {

// Each benchmark allocates its textures once, before the loop, and ends every iteration with
// glFinishAll, so the timed span covers the GPU's work rather than only the queuing of commands.
// The upload reports a byte rate from the pixel size, and the compute pass reads one texture and
// writes the other through image bindings 0 and 1.
constexpr int W = 512, H = 424;

void BM_UploadR16(benchmark::State& state) {
    REQUIRE_BENCH_GL(state);
    ofShortPixels pix;
    pix.allocate(W, H, 1);
    // The pattern i * 7 wraps in unsigned short, giving varied data: i = 10000 gives 70000 - 65536
    // = 4464.
    for (size_t i = 0; i < pix.size(); ++i) pix[i] = (unsigned short)(i * 7);
    ofTexture tex;
    tex.allocate(W, H, GL_R16);
    for (auto _ : state) {
        tex.loadData(pix);
        tamblor::bench::glFinishAll();
    }
    // One 16-bit channel at 512 x 424 is 434,176 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pix.getTotalBytes()));
}
BENCHMARK(BM_UploadR16)->Unit(benchmark::kMillisecond);

void BM_ComputePassRGBA16F(benchmark::State& state) {
    REQUIRE_BENCH_GL(state);
    ofShader shader;
    shader.setupShaderFromSource(GL_COMPUTE_SHADER, R"(#version 430 core
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;
layout(binding = 0, rgba16f) readonly uniform image2D src_img;
layout(binding = 1, rgba16f) writeonly uniform image2D out_img;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    imageStore(out_img, p, imageLoad(src_img, p) * 0.5 + vec4(0.25));
})");
    shader.linkProgram();
    ofTexture a, b;
    a.allocate(W, H, GL_RGBA16F);
    b.allocate(W, H, GL_RGBA16F);
    for (auto _ : state) {
        shader.begin();
        a.bindAsImage(0, GL_READ_ONLY);
        b.bindAsImage(1, GL_WRITE_ONLY);
        shader.dispatchCompute(ofGetComputeGroupCount(W, 32), ofGetComputeGroupCount(H, 32), 1);
        shader.end();
        // Makes the image stores visible to later image accesses before the wait for completion.
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        tamblor::bench::glFinishAll();
    }
    state.counters["pixels"] = W * H;
}
BENCHMARK(BM_ComputePassRGBA16F)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_GL_MAIN();
