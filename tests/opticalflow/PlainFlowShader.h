// The flow program in its plain form (optical_flow_plain.comp beside this header): the
// reference that the add-on's optimised program is compared with, in tests and benchmarks.
#pragma once

#include "ofShader.h"
#include "shaderloader.h"

namespace tamblor::test {

inline bool loadPlainFlowShader(ofShader& shader) {
    return loadComputeShader(shader, __FILE__, "optical_flow_plain.comp");
}

}  // namespace tamblor::test
