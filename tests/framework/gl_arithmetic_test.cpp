// The framework's GL arithmetic without a context: the row alignment of pixel transfers
// and the work-group count of compute dispatches.
#include <gtest/gtest.h>

#include "ofGLUtils.h"
#include "ofShader.h"

namespace {

TEST(PixelStoreAlignment, IsTheLargestOf8421ThatDividesTheRow) {
    const struct {
        size_t rowBytes;
        GLint alignment;
    } cases[] = {
        {2048, 8},   // 512 RG32F block texels, the compressor's read-back
        {4096, 8},   // 512 x RG32F flow
        {1024, 8},   // 512 x RG8
        {1020, 4}, {6, 2}, {1275, 1}, {1, 1},
        {0, 8},      // an empty row divides by anything
    };
    for (const auto& c : cases) EXPECT_EQ(ofGetPixelStoreAlignment(c.rowBytes), c.alignment) << c.rowBytes << " bytes";
}

TEST(ComputeGroupCount, IsTheReportedSizeOverTheEdgeRoundedUp) {
    const struct {
        float size;
        int edge;
        GLuint groups;
    } cases[] = {
        {512, 32, 16}, {424, 32, 14},   // the sensor's images
        {128, 32, 4}, {106, 32, 4},     // its BC5 blocks
        {32, 32, 1}, {33, 32, 2}, {1, 32, 1}, {0, 32, 0},
        {31.5f, 32, 1},                 // a fractional size: truncated after the division
        {16, 8, 2}, {17, 8, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ofGetComputeGroupCount(c.size, c.edge), c.groups) << c.size << " over " << c.edge;
}

}  // namespace
