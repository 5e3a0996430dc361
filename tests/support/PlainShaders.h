// The plain forms of two optimised programs, the files beside this header: the references
// that tests and benchmarks compare the optimised programs with, bit for bit.
// - optical_flow_plain.comp: the add-on's flow program (shaders/optical_flow.comp);
// - median_plain.comp: the pipeline's median (src/shaders/median.comp), its window size
//   taken at run time.
#pragma once

#include "ofShader.h"
#include "shaderloader.h"

namespace tamblor::test {

inline bool loadPlainFlowShader(ofShader& shader) {
    return loadComputeShader(shader, __FILE__, "optical_flow_plain.comp");
}

inline bool loadPlainMedianShader(ofShader& shader) { return loadComputeShader(shader, __FILE__, "median_plain.comp"); }

}  // namespace tamblor::test
