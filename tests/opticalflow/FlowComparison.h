// The optimised flow program against its plain form: every level's flow, texel for
// texel, must hold the same bits (the optimised program keeps the plain arithmetic); and
// the test variants of the optimised program, built from the text compiled into it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OpticalFlowTestSupport.h"
#include "embeddedshaders.h"
#include "ofxopticalflow.h"
#include "shaderloader.h"

namespace tamblor::test {

// The registered flow program with `mark` (which must be in it) replaced by `with`,
// compiled and linked; false when the mark is missing or the program does not link.
inline bool loadFlowShaderVariant(ofShader& shader, const std::string& mark, const std::string& with) {
    const char* registered = findEmbeddedShader(normalizeShaderKey(OFXOPTICALFLOW_SRC_DIR "/shaders/optical_flow.comp"));
    if (!registered) return false;
    std::string source = registered;
    const size_t at = source.find(mark);
    if (at == std::string::npos) return false;
    source.replace(at, mark.size(), with);
    return shader.setupShaderFromSource(GL_COMPUTE_SHADER, source) && shader.linkProgram();
}

inline void expectSameFlowBits(const ofxOpticalFlow& fast, const ofxOpticalFlow& plain) {
    ASSERT_EQ(fast.slices.size(), plain.slices.size());
    for (size_t k = 0; k < fast.slices.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "level " << k);
        const CpuImage f = readBack(fast.slices[k]->flow), p = readBack(plain.slices[k]->flow);
        ASSERT_EQ(f.data.size(), p.data.size());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < f.data.size(); ++i)
            if (std::memcmp(&f.data[i], &p.data[i], sizeof(float)) != 0 && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << "first at element " << first << " (texel " << first / 2 % size_t(f.width) << ", "
                              << first / 2 / size_t(f.width) << "): " << f.data[first] << " against "
                              << p.data[first];
    }
}

}  // namespace tamblor::test
