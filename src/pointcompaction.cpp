/*
 * Holds the two compute passes as GLSL source and drives them. setup links one list program and
 * four classify variants (with or without arrows, same or different sample size), sizes the
 * buffers from the grid and seeds the two indirect commands. compact binds the five storage
 * buffers and runs classify, then list, over the same number of work groups. A barrier follows
 * each pass, so the list pass sees the masks and the draws see the indices and counts. The draw
 * methods hand those buffers to indirect element draws, and nothing runs until setup has succeeded
 * with a non-empty grid.
 */
#include "pointcompaction.h"

#include <string>

#include "ofLog.h"

namespace {

// What both passes share. A run is 32 consecutive grid points, one bit each in a mask;
// each invocation has one run, each work group 64 runs.
const char* kCommon = R"(#version 430 core
#define GROUP 64
#define RUN 32
layout(local_size_x = GROUP, local_size_y = 1, local_size_z = 1) in;

uniform int grid_width;
uniform int grid_count;
uniform int num_runs;
uniform int num_groups;

// Per run: the points at the origin and the points with an arrow, one bit each.
layout(std430, binding = 0) buffer Runs { uvec2 runs[]; };
// Per work group: its points off the origin, its arrows, its first and last + 1 point at
// the origin (none: 0xFFFFFFFF and 0).
layout(std430, binding = 1) buffer Groups { uvec4 groups[]; };

const uint NONE = 0xFFFFFFFFu;

// The bits of run r that are grid points.
uint gridBits(uint r)
{
    uint n = uint(grid_count) - min(r * uint(RUN), uint(grid_count));
    return n >= uint(RUN) ? 0xFFFFFFFFu : (1u << n) - 1u;
}
)";

// Pass 1: each point of a run, sampled as the point program ("p3d.vert") and the
// geometry stage of the arrows ("arrow.geom") sample it, gives its bits; then the work
// group's counts. ARROWS leaves the arrow bits out when no arrows are drawn; SAME_SIZE
// takes the one sample of the position for both when the two programs' sizes, and so
// their samples, agree.
const char* kClassify = R"(
uniform sampler2D tex;
uniform sampler2D pos3d_tex;
uniform sampler2D vel3d_tex;

shared uint s_points, s_arrows, s_first, s_lastPlusOne;

void main()
{
    uint r = gl_GlobalInvocationID.x;
    if (gl_LocalInvocationIndex == 0u) {
        s_points = 0u;
        s_arrows = 0u;
        s_first = NONE;
        s_lastPlusOne = 0u;
    }
    memoryBarrierShared();
    barrier();

    uint origin = 0u, arrow = 0u;
    if (r < uint(num_runs)) {
        vec2 tex_size = vec2(textureSize(tex, 0));
        vec2 pos_size = vec2(textureSize(pos3d_tex, 0));
        for (uint k = 0u; k < uint(RUN); ++k) {
            uint i = r * uint(RUN) + k;
            if (i >= uint(grid_count))
                break;
            vec2 position = vec2(float(i % uint(grid_width)) + 0.5, float(i / uint(grid_width)) + 0.5);
            // The point program puts the point at the origin.
            vec3 p3d = texture(pos3d_tex, position / tex_size).xyz;
            if (p3d == vec3(0.0))
                origin |= 1u << k;
#if ARROWS
            // The arrow program emits a ribbon with a length.
            vec2 uv = position / pos_size;
#if SAME_SIZE
            vec3 f_p3d = p3d;
#else
            vec3 f_p3d = texture(pos3d_tex, uv).xyz;
#endif
            vec3 vec3d = texture(vel3d_tex, uv).xyz;
            if (!(length(f_p3d) == 0.0) && vec3d != vec3(0.0))
                arrow |= 1u << k;
#endif
        }
        runs[r] = uvec2(origin, arrow);
        atomicAdd(s_points, uint(bitCount(gridBits(r) & ~origin)));
        atomicAdd(s_arrows, uint(bitCount(arrow)));
        if (origin != 0u) {
            atomicMin(s_first, r * uint(RUN) + uint(findLSB(origin)));
            atomicMax(s_lastPlusOne, r * uint(RUN) + uint(findMSB(origin)) + 1u);
        }
    }
    memoryBarrierShared();
    barrier();
    if (gl_LocalInvocationIndex == 0u)
        groups[gl_WorkGroupID.x] = uvec4(s_points, s_arrows, s_first, s_lastPlusOne);
}
)";

// Pass 2: each run's places in both lists, from the work groups before its own and the
// runs before it in its group, and its kept points and arrows at those places, in order.
// The points kept are those off the origin plus the first and the last at the origin.
// The last run writes both draw counts.
const char* kList = R"(
layout(std430, binding = 2) writeonly buffer Points { uint point_list[]; };
layout(std430, binding = 3) writeonly buffer Arrows { uint arrow_list[]; };
// The two draws: count, instances, first index, base vertex, base instance.
layout(std430, binding = 4) writeonly buffer Commands { uint commands[]; };

shared uint s_pointsBefore, s_arrowsBefore, s_first, s_lastPlusOne;
shared uvec2 s_runs[GROUP];   // the runs' counts, then the counts before each run

void main()
{
    uint local = gl_LocalInvocationIndex;
    uint group = gl_WorkGroupID.x;
    uint r = gl_GlobalInvocationID.x;
    if (local == 0u) {
        s_pointsBefore = 0u;
        s_arrowsBefore = 0u;
        s_first = NONE;
        s_lastPlusOne = 0u;
    }
    memoryBarrierShared();
    barrier();
    for (uint k = local; k < uint(num_groups); k += uint(GROUP)) {
        uvec4 g = groups[k];
        atomicMin(s_first, g.z);
        atomicMax(s_lastPlusOne, g.w);
        if (k < group) {
            atomicAdd(s_pointsBefore, g.x);
            atomicAdd(s_arrowsBefore, g.y);
        }
    }
    uvec2 run = r < uint(num_runs) ? runs[r] : uvec2(0u);
    memoryBarrierShared();
    barrier();

    uint first = s_first;
    uint last = s_lastPlusOne - 1u;   // NONE when no point is at the origin
    uint start = r * uint(RUN);
    uint kept = gridBits(r) & ~run.x;
    if (first != NONE && first / uint(RUN) == r)
        kept |= 1u << (first % uint(RUN));
    if (last != NONE && last / uint(RUN) == r)
        kept |= 1u << (last % uint(RUN));
    s_runs[local] = r < uint(num_runs) ? uvec2(uint(bitCount(kept)), uint(bitCount(run.y))) : uvec2(0u);
    memoryBarrierShared();
    barrier();
    if (local == 0u) {
        uvec2 sum = uvec2(s_pointsBefore, s_arrowsBefore);
        // The points at the origin kept before this group's first run.
        uint groupStart = group * uint(GROUP * RUN);
        sum.x += (first < groupStart ? 1u : 0u) + (last != first && last < groupStart ? 1u : 0u);
        for (uint j = 0u; j < uint(GROUP); ++j) {
            uvec2 n = s_runs[j];
            s_runs[j] = sum;
            sum += n;
        }
        if (group == uint(num_groups - 1)) {
            commands[0] = sum.x;
            commands[5] = sum.y;
        }
    }
    memoryBarrierShared();
    barrier();

    if (r >= uint(num_runs))
        return;
    uint at = s_runs[local].x;
    uint place = s_runs[local].y;
    for (uint k = 0u; k < uint(RUN); ++k) {
        uint bit = 1u << k;
        if ((kept & bit) != 0u)
            point_list[at++] = start + k;
        if ((run.y & bit) != 0u)
            arrow_list[place++] = start + k;
    }
}
)";

// These must equal the RUN and GROUP defines of the shader source, which size the masks and the
// work groups.
constexpr int RUN = 32;
constexpr int GROUP = 64;

// The source is the common part, then the defines, then the pass. The common part opens with
// #version, so that line stays first; for example, "#define ARROWS 1\n#define SAME_SIZE 0\n" sits
// between the shared declarations and the classify code.
bool build(ofShader& shader, const char* pass, const std::string& defines = "") {
    return shader.setupShaderFromSource(GL_COMPUTE_SHADER, std::string(kCommon) + defines + pass) &&
           shader.linkProgram();
}

}  // namespace

bool PointCompaction::setup(int width, int height) {
    // Cleared first, so a failed set-up leaves compact and the draws as no-ops.
    ready_ = false;
    bool linked = build(listShader_, kList);
    // Once linked is false, the && skips the remaining builds.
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
    // For a 100 x 10 grid: count 1000, runs (1000 + 31) / 32 = 32, the last holding only 8 points,
    // and groups (32 + 63) / 64 = 1.
    numRuns_ = (count_ + RUN - 1) / RUN;
    numGroups_ = (numRuns_ + GROUP - 1) / GROUP;
    // A uvec2 per run and a uvec4 per group. Each list is sized for every point, the case where
    // all are kept.
    runs_.allocate(GLsizeiptr(numRuns_) * 2 * sizeof(GLuint), GL_DYNAMIC_COPY);
    groups_.allocate(GLsizeiptr(numGroups_) * 4 * sizeof(GLuint), GL_DYNAMIC_COPY);
    points_.allocate(GLsizeiptr(count_) * sizeof(GLuint), GL_DYNAMIC_COPY);
    arrows_.allocate(GLsizeiptr(count_) * sizeof(GLuint), GL_DYNAMIC_COPY);
    // Two DrawElementsIndirectCommand (count, instanceCount, firstIndex, baseVertex,
    // baseInstance); the lists' pass writes the counts.
    const GLuint commands[10] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
    commands_.allocate(sizeof(commands), commands, GL_DYNAMIC_COPY);
    // An empty grid links but stays not ready, and returns false without a log line.
    ready_ = count_ > 0;
    return ready_;
}

void PointCompaction::compact(const ofTexture& colors, const ofTexture& positions, const ofTexture& velocities,
                              bool withArrows) {
    if (!ready_) return;
    // When the colour texture and the position image have the same size, the point and arrow
    // programs sample the position at the same coordinates, so classify takes one sample for both.
    const bool sameSize =
        colors.getWidth() == positions.getWidth() && colors.getHeight() == positions.getHeight();
    // The binding points match the layout bindings 0 to 4 declared in the passes.
    runs_.bindBase(GL_SHADER_STORAGE_BUFFER, 0);
    groups_.bindBase(GL_SHADER_STORAGE_BUFFER, 1);
    points_.bindBase(GL_SHADER_STORAGE_BUFFER, 2);
    arrows_.bindBase(GL_SHADER_STORAGE_BUFFER, 3);
    commands_.bindBase(GL_SHADER_STORAGE_BUFFER, 4);
    struct Pass {
        const ofShader& shader;
        // After classify, the list pass reads the masks and group counts as storage. After the
        // list pass, the draws read the lists as element indices and the counts as indirect
        // commands.
        GLbitfield barrier;   // what the next step reads
    } passes[] = {{classifyShaders_[withArrows][sameSize], GL_SHADER_STORAGE_BARRIER_BIT},
                  {listShader_, GL_ELEMENT_ARRAY_BARRIER_BIT | GL_COMMAND_BARRIER_BIT}};
    for (const Pass& p : passes) {
        p.shader.begin();
        p.shader.setUniformTexture("tex", colors, 0);
        p.shader.setUniformTexture("pos3d_tex", positions, 1);
        p.shader.setUniformTexture("vel3d_tex", velocities, 2);
        // Both passes get the same uniforms; each uses those it declares.
        p.shader.setUniform1i("grid_width", width_);
        p.shader.setUniform1i("grid_count", count_);
        p.shader.setUniform1i("num_runs", numRuns_);
        p.shader.setUniform1i("num_groups", numGroups_);
        // There is one invocation per run: numGroups_ * 64 invocations cover numRuns_, and the
        // extra ones are skipped in both passes. For example, take two groups with 1500 and 700
        // points off the origin, and points at the origin first at 10 and last at 2500. Group 1
        // starts its points at 1500 + 1, since 10 lies before its first point 2048 and 2500 does
        // not. The point count is 1500 + 700 + 2 = 2202.
        p.shader.dispatchCompute(GLuint(numGroups_), 1, 1);
        p.shader.end();
        glMemoryBarrier(p.barrier);
    }
}

void PointCompaction::drawPoints(const ofVbo& grid) const {
    // The command at byte 0 is the points' draw.
    if (ready_) grid.drawElementsIndirect(GL_POINTS, points_, commands_, 0);
}

void PointCompaction::drawArrows(const ofVbo& grid) const {
    // The arrows' command starts at word 5, byte 20. They are also drawn as points, one per listed
    // grid index, for the arrow program to expand.
    if (ready_) grid.drawElementsIndirect(GL_POINTS, arrows_, commands_, 5 * sizeof(GLuint));
}
