// The simulated depth sensor behind GetDefaultKinectSensor: renders SimulatedScene at
// 30 frames per second on its own thread while open (frame k at startTime + k / 30 s
// after Open), or, with a manual clock, one frame per step() on the caller's thread.
// Colour is rendered only while a reader that asked for it exists. Tests create one
// directly to step its clock and to see what the SDK's users hold and release.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "Kinect.h"
#include "SimulatedScene.h"

namespace kinectsim {

struct SensorOptions {
    bool manualClock = false;   // frames only on step()
    double startTime = 0.0;     // scene time of the first frame
    // Test seam: the element count that depth and infrared frames report for their
    // buffers (0: the true 512 * 424). The buffers themselves keep their true size.
    UINT reportedBufferCapacity = 0;
};

namespace detail {
struct SensorState;
}

class SimulatedSensor : public IKinectSensor {
public:
    // A new sensor with one reference for the caller.
    static SimulatedSensor* create(const SensorOptions& options = SensorOptions());

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Open() override;
    HRESULT Close() override;
    HRESULT get_CoordinateMapper(ICoordinateMapper** coordinateMapper) override;
    HRESULT OpenMultiSourceFrameReader(DWORD enabledFrameSourceTypes,
                                       IMultiSourceFrameReader** multiSourceFrameReader) override;

    // Manual clock: renders the frame at the clock's time, makes it the newest frame and
    // advances the clock by one period. Returns the frame's scene time.
    double step();
    void setClock(double time);   // time of the next step()

    double latestFrameTime() const;      // NaN before the first frame
    uint64_t framesRendered() const;
    uint64_t framesAcquired() const;     // multi-source frames handed to readers
    bool isOpen() const;
    int openCount() const;               // successful Open calls
    int closeCount() const;              // Close calls that succeeded
    ULONG references() const;
    ULONG mapperReferences() const;      // the sensor itself holds one
    int liveObjects() const;             // readers, frames, references, descriptions alive
    DWORD lastReaderSources() const;     // source set of the newest reader, 0 before any
    const SimulatedScene& scene() const;

private:
    explicit SimulatedSensor(const SensorOptions& options);
    ~SimulatedSensor() override;
    void startThread();
    void stopThread();
    void renderLoop();

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<detail::SensorState> state_;
    ICoordinateMapper* mapper_;   // one reference of the sensor's own
    std::thread thread_;
};

}  // namespace kinectsim
