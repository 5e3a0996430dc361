// The point lists of the compaction on small position and velocity images of three work
// groups' points (2,048 each), the last of them not full: the points off the origin and
// the first and last at the origin, the points with an arrow, in grid order, and the
// draws' counts.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "GLTestEnvironment.h"
#include "ofGLUtils.h"
#include "ofTexture.h"
#include "pointcompaction.h"

namespace {

// 90 × 50 = 4500 points: two full groups of 2048 and a third holding 404.
constexpr int W = 90, H = 50, N = W * H;

// An RGBA16F image sampled texel for texel (nearest), as the classification samples it.
ofTexture image(const std::vector<float>& rgba) {
    // Uploads float RGBA into a half-float image with nearest filtering, so each texel reads back
    // as written.
    ofTexture t;
    t.allocate(W, H, GL_RGBA16F);
    t.setTextureMinMagFilter(GL_NEAREST, GL_NEAREST);
    t.loadData(rgba.data(), W, H, GL_RGBA, GL_FLOAT);
    return t;
}

// Reads `count` unsigned values starting `offset` values into the buffer. A zero count makes no GL
// call and gives an empty vector, which the empty arrow lists need.
std::vector<GLuint> read(const ofBufferObject& b, size_t count, size_t offset = 0) {
    std::vector<GLuint> v(count);
    if (count) glGetNamedBufferSubData(b.getId(), GLintptr(offset * sizeof(GLuint)), GLsizeiptr(count * sizeof(GLuint)), v.data());
    return v;
}

}  // namespace

TEST(PointCompaction, ListsKeepGridOrderAndTheFirstAndLastPointAtTheOrigin) {
    REQUIRE_GL_CONTEXT();
    PointCompaction compaction;
    // The lists are sized for a 90 × 50 grid, which every image below matches.
    ASSERT_TRUE(compaction.setup(W, H));
    std::vector<float> colors(size_t(N) * 4, 0.5f);
    const ofTexture colorTex = image(colors);

    struct Case {
        const char* name;
        std::set<int> atOrigin, still;   // still: zero velocity
    } cases[] = {
        {"nothing at the origin", {}, {}},
        {"everything at the origin", {}, {}},
        {"one point at the origin", {77}, {5, 6}},
        {"scattered, across runs and groups", {0, 1, 2, 3, 4, 31, 32, 64, 2047, 2048, 3000, 4498, 4499},
         {10, 40, 41, 95, 2049}},
        {"the origin only inside the first group", {50, 51, 52}, {}},
        {"the origin in the second and third groups", {2100, 4200}, {}},
    };
    for (int arrows = 0; arrows < 2; ++arrows) {
        for (Case c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (arrows ? ", with arrows" : ""));
            // Filled here because 4500 indices are too many to write out. `c` is a copy, so the
            // case table itself stays as written.
            if (std::string(c.name) == "everything at the origin")
                for (int i = 0; i < N; ++i) c.atOrigin.insert(i);
            std::vector<float> pos(size_t(N) * 4), vel(size_t(N) * 4);
            for (int i = 0; i < N; ++i) {
                const bool origin = c.atOrigin.count(i) > 0;
                // x is 0 where i % 90 is 12 (0.25 × 12 - 3), but y and z are not. So a point with
                // a zero component is still off the origin.
                pos[4 * i + 0] = origin ? 0.0f : 0.25f * float(i % W) - 3.0f;   // some 0 components
                pos[4 * i + 1] = origin ? 0.0f : 1.0f;
                pos[4 * i + 2] = origin ? 0.0f : -2.0f;
                pos[4 * i + 3] = 1.0f;
                // Velocity is nonzero in x unless the index is in `still`. Only that decides
                // whether a point off the origin gets an arrow.
                vel[4 * i + 0] = c.still.count(i) ? 0.0f : 0.01f;
                vel[4 * i + 3] = 1.0f;
            }
            const ofTexture posTex = image(pos), velTex = image(vel);
            compaction.compact(colorTex, posTex, velTex, arrows == 1);

            std::vector<GLuint> points, arrowList;
            // For "one point at the origin" first and last are both 77, so all 4500 points are
            // expected. For the scattered case, index 0 and 4499 are kept and the other eleven
            // origin points are dropped.
            const int first = c.atOrigin.empty() ? -1 : *c.atOrigin.begin();
            const int last = c.atOrigin.empty() ? -1 : *c.atOrigin.rbegin();
            for (int i = 0; i < N; ++i) {
                const bool origin = c.atOrigin.count(i) > 0;
                if (!origin || i == first || i == last) points.push_back(GLuint(i));
                // Arrows are listed only when asked for, and only for points off the origin with
                // nonzero velocity.
                if (arrows && !origin && !c.still.count(i)) arrowList.push_back(GLuint(i));
            }
            // Two records of five values: [0] and [1] are the point count and its instance count,
            // [5] and [6] the same for arrows.
            const std::vector<GLuint> commands = read(compaction.getCommands(), 10);
            EXPECT_EQ(commands[1], 1u);
            EXPECT_EQ(commands[6], 1u);
            ASSERT_EQ(commands[0], points.size());
            ASSERT_EQ(commands[5], arrowList.size());
            // Each list must hold exactly the expected indices in ascending grid order, even where
            // points come from different work groups.
            EXPECT_EQ(read(compaction.getPointList(), points.size()), points);
            EXPECT_EQ(read(compaction.getArrowList(), arrowList.size()), arrowList);
        }
    }
    EXPECT_NO_GL_ERROR();
}
