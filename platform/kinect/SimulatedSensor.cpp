// The simulated sensor and the SDK objects it hands out: reader, multi-source frames,
// frame references, frames and descriptions (the coordinate mapper: SimulatedMapper.h).
#include "SimulatedSensor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "SdkCall.h"
#include "SimulatedMapper.h"

namespace kinectsim {

namespace detail {
// ---- shared state ----------------------------------------------------------------------

struct FrameData {
    double time = 0;
    std::vector<uint16_t> depth, infrared;
    std::vector<uint8_t> color;   // empty when colour was not rendered
};

struct SensorState {
    explicit SensorState(const SensorOptions& o) : options(o), clock(o.startTime) {}
    const SensorOptions options;
    SimulatedScene scene;

    mutable std::mutex mutex;
    std::condition_variable newFrame;
    std::shared_ptr<const FrameData> latest;
    // Counts every publish, even when two frames carry the same scene time; a reader compares it
    // with its own seen_ to know whether `latest` is newer than the frame it last took.
    uint64_t sequence = 0;   // of `latest`
    bool open = false;
    bool stopping = false;   // the render thread ends
    int colorReaders = 0;
    // Read and advanced only by step() and setClock(); the render thread computes its times from
    // options.startTime instead.
    double clock;            // manual clock: time of the next step
    DWORD lastSources = 0;
    int opens = 0, closes = 0;

    // Atomic so the sensor's counting getters and Object's constructor and destructor update or
    // read them without taking the mutex.
    std::atomic<uint64_t> rendered{0}, acquired{0};
    std::atomic<int> live{0};

    // Sampled once before each render, so a colour reader created while a frame is rendering first
    // gets colour in the following frame.
    bool wantsColor() {
        std::lock_guard<std::mutex> lock(mutex);
        return colorReaders > 0;
    }
    // Runs without the mutex, so readers can still acquire the previous frame meanwhile. Depth and
    // infrared get 512 * 424 = 217088 values each, colour 1920 * 1080 * 4 = 8294400 bytes, left
    // empty when `color` is false.
    std::shared_ptr<FrameData> render(double time, bool color) const {
        auto f = std::make_shared<FrameData>();
        f->time = time;
        f->depth.resize(size_t(depthCamera().width) * depthCamera().height);
        f->infrared.resize(f->depth.size());
        scene.renderDepthInfrared(time, f->depth.data(), f->infrared.data());
        if (color) {
            f->color.resize(size_t(colorCamera().width) * colorCamera().height * 4);
            scene.renderColor(time, f->color.data());
        }
        return f;
    }
    // Replacing `latest` drops only the state's hold on the old frame; frames, references and
    // multi-source frames still sharing it keep its buffers alive. Waiters are notified after the
    // lock is released.
    void publish(std::shared_ptr<const FrameData> f) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            latest = std::move(f);
            ++sequence;
        }
        ++rendered;
        newFrame.notify_all();
    }
};

// A reference-counted SDK object; it counts itself among the sensor's live objects.
template <class Interface>
class Object : public Interface {
public:
    // Starts at one reference, owned by whoever called new, and counts itself in `live` until
    // destroyed.
    explicit Object(std::shared_ptr<SensorState> state) : state_(std::move(state)) {
        ++state_->live;
    }
    ULONG AddRef() override { return ++refs_; }
    // The object deletes itself when the count reaches zero; the protected destructor makes
    // Release the only way to destroy one.
    ULONG Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    // Holding the shared state means any SDK object keeps the mutex, counters and scene alive even
    // after the sensor itself is gone.
    ~Object() override { --state_->live; }
    std::shared_ptr<SensorState> state_;

private:
    std::atomic<ULONG> refs_{1};
};

// ---- frames ----------------------------------------------------------------------------

class FrameDescription : public Object<IFrameDescription> {
public:
    // Keeps a reference to `cam`, not a copy, so the camera must outlive the description; callers
    // pass the references returned by depthCamera() and colorCamera().
    FrameDescription(std::shared_ptr<SensorState> s, const PinholeCamera& cam)
        : Object(std::move(s)), cam_(cam) {}
    HRESULT get_Width(int* w) override {
        if (!w) return E_POINTER;
        *w = cam_.width;
        return S_OK;
    }
    HRESULT get_Height(int* h) override {
        if (!h) return E_POINTER;
        *h = cam_.height;
        return S_OK;
    }
    HRESULT get_HorizontalFieldOfView(float* v) override {
        SDK_CALL(Call::GetHorizontalFieldOfView);
        if (!v) return E_POINTER;
        *v = cam_.horizontalFov();
        return S_OK;
    }
    HRESULT get_VerticalFieldOfView(float* v) override {
        SDK_CALL(Call::GetVerticalFieldOfView);
        if (!v) return E_POINTER;
        *v = cam_.verticalFov();
        return S_OK;
    }

private:
    const PinholeCamera& cam_;
};

// Hands the caller a new description holding one reference; on a null `out` nothing is allocated.
template <class Interface>
HRESULT describe(std::shared_ptr<SensorState> s, const PinholeCamera& cam,
                 IFrameDescription** out) {
    if (!out) return E_POINTER;
    *out = new FrameDescription(std::move(s), cam);
    return S_OK;
}

// Depth and infrared frames: a view of the frame's own buffer.
template <class Interface, Call AccessCall, Call DescriptionCall>
class BufferFrame : public Object<Interface> {
public:
    // `buffer` must be one of the vectors inside `*f`; keeping `frame_` alive is what keeps that
    // reference valid for the frame's whole lifetime.
    BufferFrame(std::shared_ptr<SensorState> s, std::shared_ptr<const FrameData> f,
                const std::vector<uint16_t>& buffer)
        : Object<Interface>(std::move(s)), frame_(std::move(f)), buffer_(buffer) {}
    HRESULT AccessUnderlyingBuffer(UINT* capacity, UINT16** buffer) override {
        // Cleared first, so every failing return below leaves the caller's pointer null.
        if (buffer) *buffer = nullptr;
        SDK_CALL(AccessCall);
        if (!capacity || !buffer) return E_POINTER;
        // A nonzero option replaces only the reported count; with the default 0 the true size,
        // 217088, is reported.
        const UINT reported = this->state_->options.reportedBufferCapacity;
        *capacity = reported ? reported : UINT(buffer_.size());
        *buffer = const_cast<UINT16*>(buffer_.data());
        return S_OK;
    }
    HRESULT get_FrameDescription(IFrameDescription** description) override {
        if (description) *description = nullptr;
        SDK_CALL(DescriptionCall);
        // Infrared uses the depth camera's description as well, since both images are 512 x 424.
        return describe<Interface>(this->state_, depthCamera(), description);
    }

private:
    std::shared_ptr<const FrameData> frame_;
    const std::vector<uint16_t>& buffer_;
};

using DepthFrame = BufferFrame<IDepthFrame, Call::DepthAccessUnderlyingBuffer,
                               Call::DepthGetFrameDescription>;
using InfraredFrame = BufferFrame<IInfraredFrame, Call::InfraredAccessUnderlyingBuffer,
                                  Call::InfraredGetFrameDescription>;

class ColorFrame : public Object<IColorFrame> {
public:
    ColorFrame(std::shared_ptr<SensorState> s, std::shared_ptr<const FrameData> f)
        : Object(std::move(s)), frame_(std::move(f)) {}
    // Only RGBA is accepted, and the whole image is copied at once: capacity must be at least
    // 8294400 bytes, so a 1920 * 1080 * 3 buffer is refused with E_INVALIDARG.
    HRESULT CopyConvertedFrameDataToArray(UINT capacity, BYTE* data,
                                          ColorImageFormat format) override {
        SDK_CALL(Call::ColorCopyConvertedFrameDataToArray);
        if (!data) return E_POINTER;
        if (format != ColorImageFormat_Rgba) return E_INVALIDARG;
        if (capacity < frame_->color.size()) return E_INVALIDARG;
        std::memcpy(data, frame_->color.data(), frame_->color.size());
        return S_OK;
    }
    HRESULT get_FrameDescription(IFrameDescription** description) override {
        if (description) *description = nullptr;
        SDK_CALL(Call::ColorGetFrameDescription);
        return describe<IColorFrame>(state_, colorCamera(), description);
    }

private:
    std::shared_ptr<const FrameData> frame_;
};

// ---- references and the multi-source frame ---------------------------------------------

template <class Interface, class FrameInterface, Call AcquireCall>
class FrameReference : public Object<Interface> {
public:
    using Make = FrameInterface* (*)(std::shared_ptr<SensorState>, std::shared_ptr<const FrameData>);
    FrameReference(std::shared_ptr<SensorState> s, std::shared_ptr<const FrameData> f, bool present,
                   Make make)
        : Object<Interface>(std::move(s)), frame_(std::move(f)), present_(present), make_(make) {}
    // Each call makes a new frame object sharing the same FrameData, so a reference can be
    // acquired from more than once.
    HRESULT AcquireFrame(FrameInterface** frame) override {
        if (frame) *frame = nullptr;
        SDK_CALL(AcquireCall);
        if (!frame) return E_POINTER;
        // A stream the reader did not ask for returns E_PENDING, the same code a not-yet-ready
        // frame would give.
        if (!present_) return E_PENDING;   // the reader did not ask for this stream
        *frame = make_(this->state_, frame_);
        return S_OK;
    }

private:
    std::shared_ptr<const FrameData> frame_;
    bool present_;
    Make make_;
};

IDepthFrame* makeDepth(std::shared_ptr<SensorState> s, std::shared_ptr<const FrameData> f) {
    // Bound before `f` is moved; moving the shared_ptr leaves the pointee where it is, so the
    // reference stays valid.
    const std::vector<uint16_t>& b = f->depth;
    return new DepthFrame(std::move(s), std::move(f), b);
}
IInfraredFrame* makeInfrared(std::shared_ptr<SensorState> s, std::shared_ptr<const FrameData> f) {
    const std::vector<uint16_t>& b = f->infrared;
    return new InfraredFrame(std::move(s), std::move(f), b);
}
IColorFrame* makeColor(std::shared_ptr<SensorState> s, std::shared_ptr<const FrameData> f) {
    return new ColorFrame(std::move(s), std::move(f));
}

using DepthReference = FrameReference<IDepthFrameReference, IDepthFrame, Call::DepthAcquireFrame>;
using InfraredReference =
    FrameReference<IInfraredFrameReference, IInfraredFrame, Call::InfraredAcquireFrame>;
using ColorReference = FrameReference<IColorFrameReference, IColorFrame, Call::ColorAcquireFrame>;

class MultiSourceFrame : public Object<IMultiSourceFrame> {
public:
    MultiSourceFrame(std::shared_ptr<SensorState> s, std::shared_ptr<const FrameData> f, DWORD sources)
        : Object(std::move(s)), frame_(std::move(f)), sources_(sources) {}
    HRESULT get_DepthFrameReference(IDepthFrameReference** r) override {
        if (r) *r = nullptr;
        SDK_CALL(Call::GetDepthFrameReference);
        if (!r) return E_POINTER;
        *r = new DepthReference(state_, frame_, (sources_ & FrameSourceTypes_Depth) != 0, makeDepth);
        return S_OK;
    }
    HRESULT get_InfraredFrameReference(IInfraredFrameReference** r) override {
        if (r) *r = nullptr;
        SDK_CALL(Call::GetInfraredFrameReference);
        if (!r) return E_POINTER;
        *r = new InfraredReference(state_, frame_, (sources_ & FrameSourceTypes_Infrared) != 0,
                                   makeInfrared);
        return S_OK;
    }
    HRESULT get_ColorFrameReference(IColorFrameReference** r) override {
        if (r) *r = nullptr;
        SDK_CALL(Call::GetColorFrameReference);
        if (!r) return E_POINTER;
        // Colour needs both the reader's request and a frame rendered with colour; a frame
        // rendered before any colour reader existed has an empty colour vector and yields
        // E_PENDING on acquire.
        const bool present = (sources_ & FrameSourceTypes_Color) != 0 && !frame_->color.empty();
        *r = new ColorReference(state_, frame_, present, makeColor);
        return S_OK;
    }

private:
    std::shared_ptr<const FrameData> frame_;
    DWORD sources_;
};

// ---- reader ----------------------------------------------------------------------------

class MultiSourceFrameReader : public Object<IMultiSourceFrameReader> {
public:
    MultiSourceFrameReader(std::shared_ptr<SensorState> s, DWORD sources)
        : Object(std::move(s)), sources_(sources) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Raising the count makes later renders include colour; the destructor lowers it again.
        if (sources_ & FrameSourceTypes_Color) ++state_->colorReaders;
        state_->lastSources = sources_;
        // Taking the current sequence means the frame that is already latest when the reader is
        // opened is never handed to it.
        seen_ = state_->sequence;   // only frames newer than the reader
    }
    ~MultiSourceFrameReader() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (sources_ & FrameSourceTypes_Color) --state_->colorReaders;
    }
    HRESULT AcquireLatestFrame(IMultiSourceFrame** out) override {
        if (out) *out = nullptr;
        SDK_CALL(Call::AcquireLatestFrame);
        if (!out) return E_POINTER;
        std::shared_ptr<const FrameData> f;
        {
            std::unique_lock<std::mutex> lock(state_->mutex);
            // After Close, `open` is false, so acquisition returns E_PENDING even though `latest`
            // still holds a frame.
            auto ready = [&] { return state_->open && state_->latest && state_->sequence != seen_; };
            // Wait a little for the next frame, so that polling leaves the cores alone.
            if (!state_->newFrame.wait_for(lock, std::chrono::milliseconds(1), ready))
                return E_PENDING;
            // Jumping to the current sequence skips any frames published since the last
            // acquisition; only the newest is delivered.
            seen_ = state_->sequence;
            f = state_->latest;
        }
        ++state_->acquired;
        *out = new MultiSourceFrame(state_, std::move(f), sources_);
        return S_OK;
    }

private:
    DWORD sources_;
    uint64_t seen_;
};

}  // namespace detail

// ---- the sensor ------------------------------------------------------------------------

SimulatedSensor* SimulatedSensor::create(const SensorOptions& options) {
    return new SimulatedSensor(options);
}

// The mapper starts with one reference owned by the sensor, released in the destructor.
SimulatedSensor::SimulatedSensor(const SensorOptions& options)
    : state_(std::make_shared<detail::SensorState>(options)), mapper_(new detail::CoordinateMapper) {}

SimulatedSensor::~SimulatedSensor() {
    // The render thread calls back into this object, so it must be joined before any member is
    // destroyed.
    stopThread();
    mapper_->Release();
}

ULONG SimulatedSensor::AddRef() { return ++refs_; }

ULONG SimulatedSensor::Release() {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

HRESULT SimulatedSensor::Open() {
    SDK_CALL(Call::SensorOpen);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // A second Open while already open neither counts nor starts another thread.
        if (state_->open) return S_OK;
        state_->open = true;
        ++state_->opens;
    }
    // With a manual clock no thread runs; frames appear only through step().
    if (!state_->options.manualClock) startThread();
    return S_OK;
}

HRESULT SimulatedSensor::Close() {
    SDK_CALL(Call::SensorClose);
    // The thread is stopped before `open` is cleared; closes are counted even when the sensor was
    // not open.
    stopThread();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open = false;
    ++state_->closes;
    return S_OK;
}

HRESULT SimulatedSensor::get_CoordinateMapper(ICoordinateMapper** coordinateMapper) {
    if (coordinateMapper) *coordinateMapper = nullptr;
    SDK_CALL(Call::GetCoordinateMapper);
    if (!coordinateMapper) return E_POINTER;
    // The caller gets its own reference; the sensor keeps its one.
    mapper_->AddRef();
    *coordinateMapper = mapper_;
    return S_OK;
}

HRESULT SimulatedSensor::OpenMultiSourceFrameReader(DWORD sources, IMultiSourceFrameReader** reader) {
    if (reader) *reader = nullptr;
    SDK_CALL(Call::OpenMultiSourceFrameReader);
    if (!reader) return E_POINTER;
    const DWORD known = FrameSourceTypes_Color | FrameSourceTypes_Infrared | FrameSourceTypes_Depth;
    // Zero, or any bit outside colour, infrared and depth, is refused with E_INVALIDARG.
    if (sources == 0 || (sources & ~known) != 0) return E_INVALIDARG;
    *reader = new detail::MultiSourceFrameReader(state_, sources);
    return S_OK;
}

double SimulatedSensor::step() {
    double t;
    {
        // The clock is read and advanced under the lock but the render runs outside it. Example:
        // clock 0 gives t = 0 and leaves the clock at 1/30.
        std::lock_guard<std::mutex> lock(state_->mutex);
        t = state_->clock;
        state_->clock = t + SimulatedScene::FRAME_PERIOD;
    }
    // Publishes whether or not the sensor is open; readers only see the frame while it is open.
    state_->publish(state_->render(t, state_->wantsColor()));
    return t;
}

void SimulatedSensor::setClock(double time) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->clock = time;
}

void SimulatedSensor::startThread() {
    stopThread();
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Cleared before the new thread starts, or it would see the flag left by the previous stop
        // and exit at once.
        state_->stopping = false;
    }
    thread_ = std::thread(&SimulatedSensor::renderLoop, this);
}

void SimulatedSensor::stopThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    // Wakes the render loop out of its wait_until, so the join does not wait for the next due
    // time.
    state_->newFrame.notify_all();
    thread_.join();
}

// Frame k is due k periods after Open and shows the scene at startTime + k periods. A
// frame that cannot be rendered in time is skipped, as a real sensor drops it.
void SimulatedSensor::renderLoop() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(SimulatedScene::FRAME_PERIOD);
    uint64_t k = 0;
    for (;;) {
        // Due times are measured from `start`, not from the previous frame, so slow renders do not
        // shift later frames.
        const auto due = start + std::chrono::duration_cast<Clock::duration>(period * double(k));
        {
            std::unique_lock<std::mutex> lock(state_->mutex);
            // Wakes either at the due time or early on stop; a notify sent by publish just
            // re-checks the predicate and waits again.
            state_->newFrame.wait_until(lock, due, [&] { return state_->stopping; });
            if (state_->stopping) return;
        }
        const double t = state_->options.startTime + double(k) * SimulatedScene::FRAME_PERIOD;
        state_->publish(state_->render(t, state_->wantsColor()));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Skips every period that elapsed while rendering. Example: the render of frame 0
        // finishing about 0.105 s after start gives 0.105 * 30 = 3.15, so k = max(1, 4) = 4 and
        // frames 1 to 3 are never rendered.
        k = std::max(k + 1, uint64_t(elapsed / SimulatedScene::FRAME_PERIOD) + 1);
    }
}

double SimulatedSensor::latestFrameTime() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Holding the lock matters because the render thread may replace `latest` at any moment.
    return state_->latest ? state_->latest->time : std::nan("");
}
uint64_t SimulatedSensor::framesRendered() const { return state_->rendered; }
uint64_t SimulatedSensor::framesAcquired() const { return state_->acquired; }
bool SimulatedSensor::isOpen() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->open;
}
int SimulatedSensor::openCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->opens;
}
int SimulatedSensor::closeCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->closes;
}
ULONG SimulatedSensor::references() const { return refs_; }
ULONG SimulatedSensor::mapperReferences() const {
    // The cast holds because the constructor always creates the mapper as a
    // detail::CoordinateMapper.
    return static_cast<const detail::CoordinateMapper*>(mapper_)->references();
}
int SimulatedSensor::liveObjects() const { return state_->live; }
DWORD SimulatedSensor::lastReaderSources() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lastSources;
}
const SimulatedScene& SimulatedSensor::scene() const { return state_->scene; }

}  // namespace kinectsim

// ---- the SDK's one free function -------------------------------------------------------

HRESULT GetDefaultKinectSensor(IKinectSensor** defaultKinectSensor) {
    if (defaultKinectSensor) *defaultKinectSensor = nullptr;
    SDK_CALL(kinectsim::Call::GetDefaultKinectSensor);
    if (!defaultKinectSensor) return E_POINTER;
    // A sensor returned by takeReplacedDefaultSensor is handed out in place of a new one;
    // otherwise a default-option sensor is created whose single reference goes to the caller.
    IKinectSensor* replaced = kinectsim::detail::takeReplacedDefaultSensor();
    *defaultKinectSensor = replaced ? replaced : kinectsim::SimulatedSensor::create();
    return S_OK;
}
