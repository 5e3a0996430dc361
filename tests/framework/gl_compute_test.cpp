// Compute dispatches writing and reading images of every format the system uses, bound
// with an explicit access and the texture's own internal format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GLTestEnvironment.h"
#include "ofMain.h"

namespace {

// Pairs a GL internal format with its GLSL layout qualifier and the format and type used to read
// it back; channels * bytesPerChannel is the size of one read-back texel. R16F is read as
// GL_FLOAT, hence 4 bytes per channel.
struct FormatCase {
    const char* name;
    GLint internalFormat;
    const char* layout;      // GLSL image format
    const char* imageType;   // image2D / uimage2D
    const char* valueType;   // vec4 / uvec4
    GLenum readFormat, readType;
    int channels, bytesPerChannel;
};

// Reads texel (x, y) of `in`, adds (x, y, 1, 2) scaled by `step` and stores it in `out`.
std::string copyProgram(const FormatCase& f, const char* step) {
    // With an 8 x 8 local size, a single work group covers the whole 8 x 4 image. Invocations with
    // y from 4 to 7 fall outside it, and image loads and stores out of bounds have no effect.
    return std::string("#version 430 core\nlayout(local_size_x = 8, local_size_y = 8) in;\n") + "layout(binding = 0, " +
           f.layout + ") readonly uniform " + f.imageType + " src;\n" + "layout(binding = 1, " + f.layout +
           ") writeonly uniform " + f.imageType + " dst;\n" +
           "void main() {\n  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n  " + f.valueType +
           " v = imageLoad(src, p);\n  imageStore(dst, p, v + " + f.valueType + "(p.x, p.y, 1, 2) * " + step +
           ");\n}\n";
}

TEST(Compute, ImagesOfEveryFormatInUse) {
    REQUIRE_GL_CONTEXT();
    const FormatCase cases[] = {
        {"R16", GL_R16, "r16", "image2D", "vec4", GL_RED, GL_UNSIGNED_SHORT, 1, 2},
        {"RG8", GL_RG8, "rg8", "image2D", "vec4", GL_RG, GL_UNSIGNED_BYTE, 2, 1},
        {"R16F", GL_R16F, "r16f", "image2D", "vec4", GL_RED, GL_FLOAT, 1, 4},
        {"RG16F", GL_RG16F, "rg16f", "image2D", "vec4", GL_RG, GL_FLOAT, 2, 4},
        {"RGBA16F", GL_RGBA16F, "rgba16f", "image2D", "vec4", GL_RGBA, GL_FLOAT, 4, 4},
        {"RGBA32UI", GL_RGBA32UI, "rgba32ui", "uimage2D", "uvec4", GL_RGBA_INTEGER, GL_UNSIGNED_INT, 4, 4},
        {"RG32UI", GL_RG32UI, "rg32ui", "uimage2D", "uvec4", GL_RG_INTEGER, GL_UNSIGNED_INT, 2, 4},
    };
    const int w = 8, h = 4;
    for (const FormatCase& f : cases) {
        SCOPED_TRACE(f.name);
        bool integer = std::string(f.imageType) == "uimage2D";
        // This only changes the failure message; the step below is what makes normalised results
        // comparable. In R16, x = 3 is stored as 3/65535 and read back as the raw value 3.
        bool normalised = f.internalFormat == GL_R16 || f.internalFormat == GL_RG8;
        // Normalised formats step by one unit of their own precision.
        std::string step = integer ? "1u" : f.internalFormat == GL_R16 ? "(1.0 / 65535.0)"
                                          : f.internalFormat == GL_RG8 ? "(1.0 / 255.0)" : "1.0";
        ofShader shader;
        ASSERT_TRUE(shader.setupShaderFromSource(GL_COMPUTE_SHADER, copyProgram(f, step.c_str())));
        ASSERT_TRUE(shader.linkProgram());
        ofTexture src, dst;
        src.allocate(w, h, f.internalFormat);
        dst.allocate(w, h, f.internalFormat);
        // Clear the source to zero, run, read back.
        std::vector<unsigned char> zero(size_t(w * h * 16), 0);
        glBindTexture(GL_TEXTURE_2D, src.getTextureData().textureID);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, f.readFormat, f.readType, zero.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        shader.begin();
        src.bindAsImage(0, GL_READ_ONLY);
        dst.bindAsImage(1, GL_WRITE_ONLY);
        // One group of 8 x 8 invocations; see the local size in copyProgram.
        shader.dispatchCompute(1, 1, 1);
        shader.end();
        // Makes the image stores visible to glGetTexImage; without the barrier the read-back could
        // miss them.
        glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
        std::vector<unsigned char> out(size_t(w * h * f.channels * f.bytesPerChannel));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, dst.getTextureData().textureID);
        glGetTexImage(GL_TEXTURE_2D, 0, f.readFormat, f.readType, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Only the first f.channels entries are compared; RG8 checks x and y only.
                double expected[4] = {double(x), double(y), 1, 2};
                for (int c = 0; c < f.channels; ++c) {
                    // Tightly packed because pack alignment is 1; for example, RG32UI at texel (3,
                    // 1), channel 1, is (1 * 8 + 3) * 2 + 1 = 23.
                    size_t i = size_t((y * w + x) * f.channels + c);
                    double got;
                    if (f.readType == GL_UNSIGNED_SHORT) got = reinterpret_cast<unsigned short*>(out.data())[i];
                    else if (f.readType == GL_UNSIGNED_BYTE) got = out[i];
                    else if (f.readType == GL_UNSIGNED_INT) got = reinterpret_cast<unsigned*>(out.data())[i];
                    else got = reinterpret_cast<float*>(out.data())[i];
                    // An exact comparison holds because each expected value is a small integer
                    // that every format stores exactly. ASSERT returns from the whole test, so no
                    // later format runs after a mismatch.
                    ASSERT_DOUBLE_EQ(got, expected[c]) << "texel " << x << "," << y << " channel " << c
                                                      << (normalised ? " (in units of the format)" : "");
                }
            }
        // Catches GL errors raised anywhere in this format's pass, including by calls whose
        // results were not checked.
        EXPECT_NO_GL_ERROR();
    }
}

}  // namespace
