// The SDK's test seam: one table of failures and hooks, consulted by every call.
#include "KinectTestSeam.h"

#include <atomic>
#include <map>
#include <mutex>

namespace kinectsim {

namespace {

struct Failure {
    HRESULT code;
    int remaining;   // < 0: until cleared
};

struct SeamState {
    std::mutex mutex;
    std::map<Call, Failure> failures;
    std::map<Call, std::function<void()>> hooks;
    IKinectSensor* defaultSensor = nullptr;
    std::atomic<bool> active{false};   // anything set: take the lock on every call

    void refreshActive() {
        active = !failures.empty() || !hooks.empty();
    }
};

SeamState& seam() {
    static SeamState* s = new SeamState;   // outlives every static that makes SDK calls
    return *s;
}

thread_local int sdkDepth = 0;

}  // namespace

void failCall(Call call, HRESULT code, int times) {
    SeamState& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (times == 0) {
        s.failures.erase(call);
    } else {
        s.failures[call] = {code, times};
    }
    s.refreshActive();
}

void clearFailures() {
    SeamState& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failures.clear();
    s.refreshActive();
}

void setCallHook(Call call, std::function<void()> hook) {
    SeamState& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (hook) {
        s.hooks[call] = std::move(hook);
    } else {
        s.hooks.erase(call);
    }
    s.refreshActive();
}

void clearCallHooks() {
    SeamState& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hooks.clear();
    s.refreshActive();
}

void setDefaultSensor(IKinectSensor* sensor) {
    IKinectSensor* previous;
    {
        SeamState& s = seam();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (sensor) sensor->AddRef();
        previous = s.defaultSensor;
        s.defaultSensor = sensor;
    }
    if (previous) previous->Release();   // outside the lock: it may stop a thread
}

bool insideSdkCall() { return sdkDepth > 0; }

ScopedSeam::~ScopedSeam() {
    clearFailures();
    clearCallHooks();
    setDefaultSensor(nullptr);
}

namespace detail {

CallScope::CallScope(Call call) {
    ++sdkDepth;
    SeamState& s = seam();
    if (!s.active) return;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto h = s.hooks.find(call);
        if (h != s.hooks.end()) hook = h->second;
    }
    if (hook) hook();   // outside the lock: a hook may wait for the test
    std::lock_guard<std::mutex> lock(s.mutex);
    auto f = s.failures.find(call);
    if (f == s.failures.end()) return;
    failing_ = true;
    code_ = f->second.code;
    if (f->second.remaining > 0 && --f->second.remaining == 0) {
        s.failures.erase(f);
        s.refreshActive();
    }
}

CallScope::~CallScope() { --sdkDepth; }

// The sensor GetDefaultKinectSensor hands out instead of a new one, with a reference
// for the caller; null when none is set.
IKinectSensor* takeReplacedDefaultSensor() {
    SeamState& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.defaultSensor) s.defaultSensor->AddRef();
    return s.defaultSensor;
}

}  // namespace detail

}  // namespace kinectsim
