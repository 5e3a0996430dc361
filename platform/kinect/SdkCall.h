// Inside the simulated SDK: every entry point opens a call scope first, which applies
// the test seam's hooks and failures.
#pragma once

#include "Kinect.h"
#include "KinectTestSeam.h"

namespace kinectsim {
namespace detail {

IKinectSensor* takeReplacedDefaultSensor();   // KinectTestSeam.cpp

// Every SDK entry point opens one of these first.
#define SDK_CALL(call)                       \
    ::kinectsim::detail::CallScope scope_(call); \
    if (scope_.failing()) return scope_.code()

}  // namespace detail
}  // namespace kinectsim
