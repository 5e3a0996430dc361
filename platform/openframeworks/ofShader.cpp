#include "ofShader.h"

#include <cctype>
#include <sstream>

#include "ofFileUtils.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofTexture.h"

namespace {

const char* stageName(GLenum type) {
    switch (type) {
        case GL_VERTEX_SHADER: return "GL_VERTEX_SHADER";
        case GL_FRAGMENT_SHADER: return "GL_FRAGMENT_SHADER";
        case GL_GEOMETRY_SHADER: return "GL_GEOMETRY_SHADER";
        case GL_COMPUTE_SHADER: return "GL_COMPUTE_SHADER";
        default: return "unknown stage";
    }
}

// "#pragma include <name>" / "name" / 'name' at the start of a line (after white space).
bool parseInclude(const std::string& line, std::string& name) {
    std::istringstream in(line);
    std::string hash, pragma, include, token;
    in >> hash;
    if (hash == "#") {
        in >> pragma;
    } else if (hash.size() > 1 && hash[0] == '#') {
        pragma = hash.substr(1);
    } else {
        return false;
    }
    in >> include >> token;
    if (pragma != "pragma" || include != "include" || token.size() < 2) return false;
    char open = token.front(), close = token.back();
    if ((open == '<' && close != '>') || ((open == '"' || open == '\'') && close != open)) return false;
    name = token.substr(1, token.size() - 2);
    return true;
}

}  // namespace

void ofShader::startAfresh(Record& r) {
    r.stages.clear();
    r.program.reset();
    r.linked = false;
}

GLuint ofGetComputeGroupCount(float size, int edge) {
    const float e = float(edge);
    return GLuint((size + e - 1.0f) / e);
}

ofShader::~ofShader() = default;

void ofShader::unload() { record_.reset(); }

std::string ofShader::resolveIncludes(const std::string& source, const std::string& sourceDirectory, int depth) {
    if (depth > 32) {
        ofLogError("ofShader") << "glsl header inclusion depth limit reached, might be caused by cyclic header inclusion";
        return "";
    }
    std::ostringstream out;
    std::istringstream in(source);
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        std::string name;
        if (!parseInclude(line, name)) {
            out << line << '\n';
            continue;
        }
        any = true;
        std::string path = ofFilePath::join(sourceDirectory, name);
        ofBuffer text = ofBufferFromFile(path);
        if (text.size() == 0) {
            ofLogError("ofShader") << "Could not open glsl include file " << path;
            continue;
        }
        out << resolveIncludes(text.getText(), ofFilePath::getEnclosingDirectory(path), depth + 1) << '\n';
    }
    return any ? out.str() : source;
}

bool ofShader::setupShaderFromSource(GLenum type, std::string source, std::string sourceDirectory) {
    if (!ofIsGLContextAlive()) {
        ofLogError("ofShader") << "setupShaderFromSource: no GL context";
        return false;
    }
    // Loading into a used shader starts afresh, for every copy.
    Record& r = record_.make();
    if (r.linked || r.program) startAfresh(r);
    source = resolveIncludes(source, sourceDirectory);
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::string log(size_t(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, &log[0]);
        if (source.empty()) log = "empty source";
        ofLogError("ofShader") << "setupShaderFromSource(): " << stageName(type) << " shader failed to compile: "
                               << log.c_str();
        glDeleteShader(shader);
        return false;
    }
    r.stages.emplace_back(type, ofGLName(shader, [](GLuint name) { glDeleteShader(name); }));
    return true;
}

bool ofShader::setupShaderFromFile(GLenum type, const std::string& path) {
    ofBuffer text = ofBufferFromFile(path);
    if (text.size() == 0) {
        ofLogError("ofShader") << "setupShaderFromFile(): couldn't load " << stageName(type) << " shader from \""
                               << path << "\"";
        return false;
    }
    return setupShaderFromSource(type, text.getText(), ofFilePath::getEnclosingDirectory(path));
}

bool ofShader::linkProgram() {
    if (!ofIsGLContextAlive()) return false;
    if (getNumPendingStages() == 0) {
        ofLogError("ofShader") << "linkProgram(): no stage compiled, nothing to link";
        if (record_) startAfresh(*record_.get());
        return false;
    }
    Record& r = *record_.get();
    r.program = ofGLName(glCreateProgram(), [](GLuint name) { glDeleteProgram(name); });
    r.linked = false;
    const GLuint program = r.program.get();
    for (auto& s : r.stages) glAttachShader(program, s.second.get());
    glLinkProgram(program);
    for (auto& s : r.stages) glDetachShader(program, s.second.get());
    r.stages.clear();   // the stages are deleted here: the program keeps what it linked
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, &log[0]);
        ofLogError("ofShader") << "linkProgram(): program failed to link: " << log.c_str();
        r.program.reset();
        return false;
    }
    r.linked = true;
    return true;
}

void ofShader::begin() const {
    if (!isLoaded()) return;
    glUseProgram(getProgram());
    ofRendererDetail::setUserProgram(getProgram());
}

void ofShader::end() const {
    if (!isLoaded()) return;
    if (ofRendererDetail::userProgram() == getProgram()) ofRendererDetail::setUserProgram(0);
    glUseProgram(0);
}

void ofShader::dispatchCompute(GLuint x, GLuint y, GLuint z) const {
    if (!isLoaded()) return;
    glDispatchCompute(x, y, z);
}

GLint ofShader::getUniformLocation(const std::string& name) const {
    if (!isLoaded()) return -1;
    return glGetUniformLocation(getProgram(), name.c_str());
}

void ofShader::setUniform1i(const std::string& name, int v) const {
    GLint loc = getUniformLocation(name);
    if (loc >= 0) glProgramUniform1i(getProgram(), loc, v);
}
void ofShader::setUniform2i(const std::string& name, int a, int b) const {
    GLint loc = getUniformLocation(name);
    if (loc >= 0) glProgramUniform2i(getProgram(), loc, a, b);
}
void ofShader::setUniform1f(const std::string& name, float v) const {
    GLint loc = getUniformLocation(name);
    if (loc >= 0) glProgramUniform1f(getProgram(), loc, v);
}
void ofShader::setUniform2f(const std::string& name, float a, float b) const {
    GLint loc = getUniformLocation(name);
    if (loc >= 0) glProgramUniform2f(getProgram(), loc, a, b);
}
void ofShader::setUniform3f(const std::string& name, float a, float b, float c) const {
    GLint loc = getUniformLocation(name);
    if (loc >= 0) glProgramUniform3f(getProgram(), loc, a, b, c);
}
void ofShader::setUniform4f(const std::string& name, float a, float b, float c, float d) const {
    GLint loc = getUniformLocation(name);
    if (loc >= 0) glProgramUniform4f(getProgram(), loc, a, b, c, d);
}
void ofShader::setUniformMatrix4f(const std::string& name, const ofMatrix4x4& m, int count) const {
    GLint loc = getUniformLocation(name);
    if (loc >= 0) glProgramUniformMatrix4fv(getProgram(), loc, count, GL_FALSE, m.getPtr());
}
void ofShader::setUniformTexture(const std::string& name, const ofTexture& tex, int textureLocation) const {
    setUniformTexture(name, tex.getTextureData().textureTarget, tex.getTextureData().textureID, textureLocation);
}
void ofShader::setUniformTexture(const std::string& name, GLenum target, GLuint id, int textureLocation) const {
    GLint loc = getUniformLocation(name);
    if (loc < 0) return;
    glActiveTexture(GL_TEXTURE0 + GLenum(textureLocation));
    glBindTexture(target, id);
    glActiveTexture(GL_TEXTURE0);
    glProgramUniform1i(getProgram(), loc, textureLocation);
}
