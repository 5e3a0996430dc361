// Test seam of the sensor SDK: replace the default sensor, make any call fail with a
// chosen code, or run a hook when a call starts. For tests only; the program never
// touches it, and with nothing set every call behaves normally. Thread-safe: the
// capture thread makes most of the calls.
#pragma once

#include <functional>

#include "Kinect.h"

namespace kinectsim {

enum class Call {
    GetDefaultKinectSensor,
    SensorOpen,
    SensorClose,
    GetCoordinateMapper,
    OpenMultiSourceFrameReader,
    AcquireLatestFrame,
    GetDepthFrameReference,
    GetInfraredFrameReference,
    GetColorFrameReference,
    DepthAcquireFrame,
    InfraredAcquireFrame,
    ColorAcquireFrame,
    DepthAccessUnderlyingBuffer,
    InfraredAccessUnderlyingBuffer,
    ColorCopyConvertedFrameDataToArray,
    DepthGetFrameDescription,
    InfraredGetFrameDescription,
    ColorGetFrameDescription,
    GetHorizontalFieldOfView,
    GetVerticalFieldOfView,
    MapDepthFrameToColorSpace,
    MapColorFrameToDepthSpace,
};

// The next `times` calls of `call` fail with `code` (a negative HRESULT) and hand out
// null; times < 0 means every call until cleared.
void failCall(Call call, HRESULT code, int times = -1);
void clearFailures();

// Runs `hook` on the calling thread at the start of every `call`, before a failure is
// applied; an empty function removes it.
void setCallHook(Call call, std::function<void()> hook);
void clearCallHooks();

// GetDefaultKinectSensor hands out `sensor` (with a reference for each caller) instead
// of a new simulated sensor; the seam holds a reference of its own until replaced.
// nullptr restores the simulated default.
void setDefaultSensor(IKinectSensor* sensor);

// True while the calling thread is inside a call of this SDK (its own allocations, for
// instance, are made then).
bool insideSdkCall();

// Clears failures, hooks and the replaced default sensor when it goes out of scope.
class ScopedSeam {
public:
    ScopedSeam() = default;
    ~ScopedSeam();
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;
};

namespace detail {
// Entered by every call of the SDK: marks the thread as inside the SDK, runs the hook
// and tells whether the call must fail (and with which code).
class CallScope {
public:
    explicit CallScope(Call call);
    ~CallScope();
    bool failing() const { return failing_; }
    HRESULT code() const { return code_; }
private:
    bool failing_ = false;
    HRESULT code_ = S_OK;
};
}  // namespace detail

}  // namespace kinectsim
