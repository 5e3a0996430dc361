// The simulated sensor's coordinate mapper: the depth and colour cameras of
// SimulatedScene.h as a rectified pair of pinholes (parallel axes, the colour camera
// 5.2 cm to the right). Positions with no counterpart get minus infinity.
#pragma once

#include <atomic>

#include "Kinect.h"

namespace kinectsim {
namespace detail {

class CoordinateMapper : public ICoordinateMapper {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    ULONG references() const { return refs_; }

    HRESULT MapDepthFrameToColorSpace(UINT depthPointCount, const UINT16* depth,
                                      UINT colorPointCount, ColorSpacePoint* out) override;
    // The cameras are a rectified pair: a colour row sees one depth row, and along it a
    // depth pixel's colour column shifts with its disparity. Each depth pixel covers the
    // colour columns up to half-way to its neighbours on the same surface; the nearest
    // depth pixel wins where several cover one colour pixel.
    HRESULT MapColorFrameToDepthSpace(UINT depthDataPointCount, const UINT16* depth,
                                      UINT depthPointCount, DepthSpacePoint* out) override;

private:
    ~CoordinateMapper() override = default;
    std::atomic<ULONG> refs_{1};
};

}  // namespace detail
}  // namespace kinectsim
