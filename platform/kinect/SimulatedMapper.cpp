// The coordinate mapper of two pinholes.
#include "SimulatedMapper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "SdkCall.h"
#include "SimulatedScene.h"

namespace kinectsim {
namespace detail {

// A depth pixel's colour position keeps its offset from the principal point, scaled by the ratio
// of focals, and moves left by its disparity. The colour row depends only on the depth row, since
// the pair is rectified.
HRESULT CoordinateMapper::MapDepthFrameToColorSpace(UINT depthPointCount, const UINT16* depth,
                                                    UINT colorPointCount, ColorSpacePoint* out) {
    SDK_CALL(Call::MapDepthFrameToColorSpace);
    const PinholeCamera& d = depthCamera();
    const PinholeCamera& c = colorCamera();
    const UINT n = UINT(d.width * d.height);
    // The null check comes before the count check, so a null pointer with a wrong count gives
    // E_POINTER. A seam failure returns before either.
    if (!depth || !out) return E_POINTER;
    if (depthPointCount != n || colorPointCount != n) return E_INVALIDARG;
    const float s = c.focal / d.focal;
    // The colour focal in pixels times the offset in metres, times 1000, is in pixel-millimetres:
    // 1064 * 0.052 * 1000 = 55328. At 2000 mm the disparity is 27.7 pixels.
    const float shift = c.focal * c.offsetX * 1000.0f;   // disparity times depth in mm
    const float minusInf = -std::numeric_limits<float>::infinity();
    for (int y = 0; y < d.height; ++y) {
        const float v = c.cy + s * (float(y) - d.cy);
        for (int x = 0; x < d.width; ++x) {
            const size_t i = size_t(y) * d.width + x;
            if (depth[i] == 0) {
                out[i] = {minusInf, minusInf};
            } else {
                out[i] = {c.cx + s * (float(x) - d.cx) - shift / float(depth[i]), v};
            }
        }
    }
    return S_OK;
}

// Each in-range colour row is mapped to its nearest depth row. That depth row is splatted into
// colour columns through a z-buffer, and the result is reused while consecutive colour rows round
// to the same depth row.
HRESULT CoordinateMapper::MapColorFrameToDepthSpace(UINT depthDataPointCount,
                                                    const UINT16* depth, UINT depthPointCount,
                                                    DepthSpacePoint* out) {
    SDK_CALL(Call::MapColorFrameToDepthSpace);
    const PinholeCamera& d = depthCamera();
    const PinholeCamera& c = colorCamera();
    if (!depth || !out) return E_POINTER;
    if (depthDataPointCount != UINT(d.width * d.height) ||
        depthPointCount != UINT(c.width * c.height))
        return E_INVALIDARG;
    const float s = c.focal / d.focal;
    const float shift = c.focal * c.offsetX * 1000.0f;
    const float minusInf = -std::numeric_limits<float>::infinity();
    // The sizes are the depth width (512) and the colour width (1920); larger cameras would
    // overrun them.
    float uc[512];
    float zbuf[1920];
    float xs[1920];   // depth column of each colour column for the depth row `last`
    int last = -1;
    for (int v = 0; v < c.height; ++v) {
        DepthSpacePoint* row = out + size_t(v) * c.width;
        const float yd = d.cy + (float(v) - c.cy) / s;
        const int r = int(std::lround(yd));
        // Colour rows above or below the depth image have no counterpart, so the whole row is set
        // to minus infinity.
        if (r < 0 || r >= d.height) {
            for (int i = 0; i < c.width; ++i) row[i] = {minusInf, minusInf};
            continue;
        }
        // About three colour rows see one depth row: its columns are found once.
        if (r != last) {
            last = r;
            const UINT16* drow = depth + size_t(r) * d.width;
            for (int x = 0; x < d.width; ++x)
                uc[x] = drow[x] ? c.cx + s * (float(x) - d.cx) - shift / float(drow[x]) : 0.0f;
            for (int i = 0; i < c.width; ++i) {
                zbuf[i] = std::numeric_limits<float>::infinity();
                xs[i] = minusInf;
            }
            // Neighbours are on one surface when both are valid and differ by at most max(50 mm,
            // depth/30). At 3000 mm the tolerance is 100 mm; at 1200 mm it is 50 mm.
            auto connected = [&](int a, int b) {
                if (a < 0 || b >= d.width || !drow[a] || !drow[b]) return false;
                const int diff = std::abs(int(drow[a]) - int(drow[b]));
                return diff <= std::max(50, int(drow[a]) / 30);
            };
            for (int x = 0; x < d.width; ++x) {
                const UINT16 z = drow[x];
                if (!z) continue;
                const float u = uc[x];
                // At a surface edge the pixel spans half a depth pixel, s/2 colour pixels, instead
                // of reaching half-way to its neighbour.
                const float uL = connected(x - 1, x) ? 0.5f * (uc[x - 1] + u) : u - 0.5f * s;
                const float uR = connected(x, x + 1) ? 0.5f * (u + uc[x + 1]) : u + 0.5f * s;
                // Columns with uL <= i < uR. This range is half-open, so a boundary column shared
                // by two neighbours goes to only one of them.
                const int i0 = std::max(0, int(std::ceil(uL)));
                const int i1 = std::min(c.width, int(std::ceil(uR)));
                // These slopes make xs reach x - 0.5 at uL and x + 0.5 at uR, interpolating
                // linearly through x at u.
                const float left = u > uL ? 0.5f / (u - uL) : 0.0f;
                const float right = uR > u ? 0.5f / (uR - u) : 0.0f;
                const float zf = float(z);
                for (int i = i0; i < i1; ++i) {
                    // The nearer depth wins. On a tie the earlier, leftmost pixel keeps the
                    // column.
                    if (zf >= zbuf[i]) continue;
                    zbuf[i] = zf;
                    const float fi = float(i);
                    xs[i] = float(x) + (fi < u ? (fi - u) * left : (fi - u) * right);
                }
            }
        }
        // The row coordinate is the fractional yd, not the rounded r. An uncovered column gets
        // minus infinity in both coordinates.
        for (int i = 0; i < c.width; ++i)
            row[i] = {xs[i], xs[i] == minusInf ? minusInf : yd};
    }
    return S_OK;
}

}  // namespace detail
}  // namespace kinectsim
