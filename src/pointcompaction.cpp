#include "pointcompaction.h"

#include <string>

#include "ofLog.h"

namespace {

// What the passes share. A run is 32 consecutive grid points, one bit each in a mask.
// The classification and the lists give each invocation one grid point, the sums one
// work group.
const char* kCommon = R"(#version 430 core
#define WORK_GROUP_SIZE 32
#define RUN 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

uniform int grid_width;
uniform int grid_count;
uniform int num_runs;

// Per run: the points at the origin, the points with an arrow (one bit each), and the
// places in the lists of the run's first kept point and first arrow.
layout(std430, binding = 0) buffer Runs { uvec4 runs[]; };
// The two draws (count, instances, first index, base vertex, base instance), then the
// first and the last + 1 point at the origin.
layout(std430, binding = 3) buffer Commands { uint commands[]; };

const uint NONE = 0xFFFFFFFFu;

uint pointIndex() { return gl_WorkGroupID.x * uint(WORK_GROUP_SIZE * WORK_GROUP_SIZE) + gl_LocalInvocationIndex; }

// The bits of run r that are grid points.
uint gridBits(uint r)
{
    uint n = uint(grid_count) - min(r * uint(RUN), uint(grid_count));
    return n >= uint(RUN) ? 0xFFFFFFFFu : (1u << n) - 1u;
}
)";

// Pass 1: each point, sampled as the point program ("p3d.vert") and the geometry stage
// of the arrows ("arrow.geom") sample it, sets its bits. The masks start cleared. ARROWS
// leaves the arrow bits out when no arrows are drawn; SAME_SIZE takes the one sample of
// the position for both when the two programs' sizes, and so their samples, agree.
const char* kClassify = R"(
uniform sampler2D tex;
uniform sampler2D pos3d_tex;
uniform sampler2D vel3d_tex;

void main()
{
    uint i = pointIndex();
    if (i >= uint(grid_count))
        return;
    vec2 position = vec2(float(i % uint(grid_width)) + 0.5, float(i / uint(grid_width)) + 0.5);
    uint bit = 1u << (i % uint(RUN));
    // The point program puts the point at the origin.
    vec2 tex_size = vec2(textureSize(tex, 0));
    vec3 p3d = texture(pos3d_tex, position / tex_size).xyz;
    if (p3d == vec3(0.0))
        atomicOr(runs[i / uint(RUN)].x, bit);
#if ARROWS
    // The arrow program emits a ribbon with a length.
    vec2 pos_size = vec2(textureSize(pos3d_tex, 0));
    vec2 uv = position / pos_size;
#if SAME_SIZE
    vec3 f_p3d = p3d;
#else
    vec3 f_p3d = texture(pos3d_tex, uv).xyz;
#endif
    vec3 vec3d = texture(vel3d_tex, uv).xyz;
    if (!(length(f_p3d) == 0.0) && vec3d != vec3(0.0))
        atomicOr(runs[i / uint(RUN)].y, bit);
#endif
}
)";

// Pass 2, one work group: every run's places in both lists (the sums over the runs
// before it) and both draw counts. The points kept are those off the origin plus the
// first and the last at the origin.
const char* kScan = R"(
shared uint s_first, s_last;
shared uvec2 s_sums[WORK_GROUP_SIZE * WORK_GROUP_SIZE];
shared uvec2 s_chunks[WORK_GROUP_SIZE];

uvec2 counts(uint r)
{
    uvec4 run = runs[r];
    return uvec2(uint(bitCount(gridBits(r) & ~run.x)), uint(bitCount(run.y)));
}

void main()
{
    uint local = gl_LocalInvocationIndex;
    uint invocations = uint(WORK_GROUP_SIZE * WORK_GROUP_SIZE);
    uint per = (uint(num_runs) + invocations - 1u) / invocations;
    uint begin = min(local * per, uint(num_runs)), end = min(begin + per, uint(num_runs));
    if (local == 0u) {
        s_first = NONE;
        s_last = 0u;
    }
    memoryBarrierShared();
    barrier();

    // This invocation's runs: their counts, and the points at the origin.
    uvec2 sum = uvec2(0u);
    for (uint r = begin; r < end; ++r) {
        sum += counts(r);
        uint origin = runs[r].x & gridBits(r);
        if (origin != 0u) {
            atomicMin(s_first, r * uint(RUN) + uint(findLSB(origin)));
            atomicMax(s_last, r * uint(RUN) + uint(findMSB(origin)) + 1u);
        }
    }
    s_sums[local] = sum;
    memoryBarrierShared();
    barrier();
    // Exclusive sums over the invocations: within chunks of 32, then over the chunks.
    if (local < uint(WORK_GROUP_SIZE)) {
        uvec2 total = uvec2(0u);
        for (uint j = local * uint(WORK_GROUP_SIZE); j < (local + 1u) * uint(WORK_GROUP_SIZE); ++j) {
            uvec2 v = s_sums[j];
            s_sums[j] = total;
            total += v;
        }
        s_chunks[local] = total;
    }
    memoryBarrierShared();
    barrier();
    if (local == 0u) {
        uvec2 total = uvec2(0u);
        for (uint j = 0u; j < uint(WORK_GROUP_SIZE); ++j) {
            uvec2 v = s_chunks[j];
            s_chunks[j] = total;
            total += v;
        }
    }
    memoryBarrierShared();
    barrier();

    uint first = s_first;
    uint last = s_last - 1u;   // NONE when no point is at the origin
    bool twoAtOrigin = s_last != 0u && last != first;
    uvec2 before = s_chunks[local / uint(WORK_GROUP_SIZE)] + s_sums[local];
    for (uint r = begin; r < end; ++r) {
        uint start = r * uint(RUN);
        uint specials = (first < start ? 1u : 0u) + (twoAtOrigin && last < start ? 1u : 0u);
        runs[r].zw = uvec2(before.x + specials, before.y);
        before += counts(r);
    }
    if (local == invocations - 1u) {
        commands[0] = before.x + (first != NONE ? 1u : 0u) + (twoAtOrigin ? 1u : 0u);
        commands[5] = before.y;
        commands[10] = first;
        commands[11] = s_last;
    }
}
)";

// Pass 3: each kept point and each arrow goes to its place, the run's place plus the
// kept points (arrows) before it in the run.
const char* kList = R"(
layout(std430, binding = 1) writeonly buffer Points { uint point_list[]; };
layout(std430, binding = 2) writeonly buffer Arrows { uint arrow_list[]; };

void main()
{
    uint i = pointIndex();
    if (i >= uint(grid_count))
        return;
    uint r = i / uint(RUN);
    uvec4 run = runs[r];
    uint bit = 1u << (i % uint(RUN)), below = bit - 1u;
    uint first = commands[10], last = commands[11] - 1u;
    uint kept = ~run.x;
    if (first / uint(RUN) == r && first != NONE)
        kept |= 1u << (first % uint(RUN));
    if (last / uint(RUN) == r && last != NONE)
        kept |= 1u << (last % uint(RUN));
    if ((kept & bit) != 0u)
        point_list[run.z + uint(bitCount(kept & below))] = i;
    if ((run.y & bit) != 0u)
        arrow_list[run.w + uint(bitCount(run.y & below))] = i;
}
)";

constexpr int RUN = 32;
constexpr int GROUP = 32 * 32;

bool build(ofShader& shader, const char* pass, const std::string& defines = "") {
    return shader.setupShaderFromSource(GL_COMPUTE_SHADER, std::string(kCommon) + defines + pass) &&
           shader.linkProgram();
}

}  // namespace

bool PointCompaction::setup(int width, int height) {
    ready_ = false;
    bool linked = build(scanShader_, kScan) && build(listShader_, kList);
    for (int arrows = 0; arrows < 2; ++arrows)
        for (int same = 0; same < 2; ++same)
            linked = linked && build(classifyShaders_[arrows][same], kClassify,
                                     "#define ARROWS " + std::to_string(arrows) + "\n#define SAME_SIZE " +
                                         std::to_string(same) + "\n");
    if (!linked) {
        ofLogError("PointCompaction") << "the compaction passes did not link; every point is drawn";
        return false;
    }
    width_ = width;
    count_ = width * height;
    numRuns_ = (count_ + RUN - 1) / RUN;
    runs_.allocate(GLsizeiptr(numRuns_) * 4 * sizeof(GLuint), GL_DYNAMIC_COPY);
    points_.allocate(GLsizeiptr(count_) * sizeof(GLuint), GL_DYNAMIC_COPY);
    arrows_.allocate(GLsizeiptr(count_) * sizeof(GLuint), GL_DYNAMIC_COPY);
    // Two DrawElementsIndirectCommand (count, instanceCount, firstIndex, baseVertex,
    // baseInstance), then the first and the last + 1 point at the origin; the scan
    // writes the counts and the points.
    const GLuint commands[12] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    commands_.allocate(sizeof(commands), commands, GL_DYNAMIC_COPY);
    ready_ = count_ > 0;
    return ready_;
}

void PointCompaction::compact(const ofTexture& colors, const ofTexture& positions, const ofTexture& velocities,
                              bool withArrows) {
    if (!ready_) return;
    const bool sameSize =
        colors.getWidth() == positions.getWidth() && colors.getHeight() == positions.getHeight();
    runs_.bindBase(GL_SHADER_STORAGE_BUFFER, 0);
    points_.bindBase(GL_SHADER_STORAGE_BUFFER, 1);
    arrows_.bindBase(GL_SHADER_STORAGE_BUFFER, 2);
    commands_.bindBase(GL_SHADER_STORAGE_BUFFER, 3);
    // The masks start empty: the classification only sets bits.
    const GLuint zero = 0;
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, runs_.getId());
    glClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    const GLuint pointGroups = GLuint((count_ + GROUP - 1) / GROUP);
    struct Pass {
        const ofShader& shader;
        GLuint groups;
        GLbitfield barrier;   // what the next step reads
    } passes[] = {{classifyShaders_[withArrows][sameSize], pointGroups, GL_SHADER_STORAGE_BARRIER_BIT},
                  {scanShader_, 1, GL_SHADER_STORAGE_BARRIER_BIT},
                  {listShader_, pointGroups, GL_ELEMENT_ARRAY_BARRIER_BIT | GL_COMMAND_BARRIER_BIT}};
    for (const Pass& p : passes) {
        p.shader.begin();
        p.shader.setUniformTexture("tex", colors, 0);
        p.shader.setUniformTexture("pos3d_tex", positions, 1);
        p.shader.setUniformTexture("vel3d_tex", velocities, 2);
        p.shader.setUniform1i("grid_width", width_);
        p.shader.setUniform1i("grid_count", count_);
        p.shader.setUniform1i("num_runs", numRuns_);
        p.shader.dispatchCompute(p.groups, 1, 1);
        p.shader.end();
        glMemoryBarrier(p.barrier);
    }
}

void PointCompaction::drawPoints(const ofVbo& grid) const {
    if (ready_) grid.drawElementsIndirect(GL_POINTS, points_, commands_, 0);
}

void PointCompaction::drawArrows(const ofVbo& grid) const {
    if (ready_) grid.drawElementsIndirect(GL_POINTS, arrows_, commands_, 5 * sizeof(GLuint));
}
