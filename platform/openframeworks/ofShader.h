// ofShader: one GL program built from stages given as text (setupShaderFromSource) and
// linked. Compile and link failures are reported through ofLog under "ofShader", never
// thrown; a program that did not link ignores begin, uniforms and dispatches.
// Include lines ("#pragma include <name>") still in a stage's text are resolved against
// files in the source directory; an include cycle, or includes that would read or make
// more than maxSourceSize bytes, fail the stage with one line.
// Uniform setters are ignored for a name the program does not use.
// Copies share one record of the program and the stages for its next link (ofGLName.h).
#pragma once

#include "ofConstants.h"
#include "ofGLName.h"
#include "ofMatrix4x4.h"
#include "ofVectorMath.h"

class ofTexture;

// Work groups along one axis of an image `size` texels long for a program whose work
// group is `edge` invocations wide: (size + edge - 1) / edge in single precision from
// the size the image reports, truncated; that is, the size divided by the edge and
// rounded up (16 x 14 groups of 32 x 32 for 512 x 424).
GLuint ofGetComputeGroupCount(float size, int edge);

class ofShader {
public:
    ofShader() = default;
    ~ofShader();
    ofShader(const ofShader&) = default;
    ofShader& operator=(const ofShader&) = default;
    ofShader(ofShader&&) noexcept = default;
    ofShader& operator=(ofShader&&) noexcept = default;

    // The most text one stage is made of: no real shader comes near it, and a file or an
    // expansion beyond it is refused rather than read or built.
    static constexpr size_t maxSourceSize = size_t(1) << 20;   // 1 MiB

    // Compiles one stage and keeps it for the next link. Releases a program this
    // object had already linked first, so loading into a used ofShader starts afresh.
    // sourcePath names the file the text was read from, if any: an include of that
    // file is a cycle.
    bool setupShaderFromSource(GLenum type, std::string source, std::string sourceDirectory = "",
                               std::string sourcePath = "");
    bool setupShaderFromFile(GLenum type, const std::string& path);
    bool linkProgram();
    bool isLoaded() const { return record_ && record_.get()->linked; }
    // Lets go of this object's hold on the program and its stages: it is empty afterwards,
    // the other copies keep them.
    void unload();

    void begin() const;
    void end() const;
    void dispatchCompute(GLuint x, GLuint y, GLuint z) const;

    void setUniform1i(const std::string& name, int v) const;
    void setUniform2i(const std::string& name, int a, int b) const;
    void setUniform1f(const std::string& name, float v) const;
    void setUniform2f(const std::string& name, float a, float b) const;
    void setUniform3f(const std::string& name, float a, float b, float c) const;
    void setUniform4f(const std::string& name, float a, float b, float c, float d) const;
    void setUniform3f(const std::string& name, const ofVec3f& v) const { setUniform3f(name, v.x, v.y, v.z); }
    void setUniformMatrix4f(const std::string& name, const ofMatrix4x4& m, int count = 1) const;
    // Binds the texture to the unit and points the sampler at it.
    void setUniformTexture(const std::string& name, const ofTexture& tex, int textureLocation) const;
    void setUniformTexture(const std::string& name, GLenum target, GLuint id, int textureLocation) const;

    GLint getUniformLocation(const std::string& name) const;
    GLuint getProgram() const { return record_ ? record_.get()->program.get() : 0; }
    ofGLContextId getGLContext() const { return record_ ? record_.get()->program.context() : 0; }
    // The stages compiled since the last link (type, GL name), for tests.
    size_t getNumPendingStages() const { return record_ ? record_.get()->stages.size() : 0; }

    // Expands "#pragma include" lines against files in sourceDirectory (the framework's
    // own resolution for stage text that came from files) into `resolved`; a text
    // without include lines is kept as it is. An include whose file cannot be opened is
    // reported and dropped, as is one nested deeper than 32 levels. False, with one
    // line, when the text cannot be resolved: an include of a file that is being
    // expanded (a cycle; sourcePath is the file `source` came from), an include file
    // larger than maxSourceSize or holding a NUL byte, or includes that would read more
    // than maxSourceSize bytes of files or make a text longer than that, so that no shape
    // of includes costs more than those two bounds.
    static bool resolveIncludes(const std::string& source, const std::string& sourceDirectory,
                                std::string& resolved, const std::string& sourcePath = "");

private:
    struct Record {
        std::vector<std::pair<GLenum, ofGLName>> stages;
        ofGLName program;
        bool linked = false;
    };
    static void startAfresh(Record& r);   // no program, no stages
    ofGLShared<Record> record_;
};
