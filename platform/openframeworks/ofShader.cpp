#include "ofShader.h"

#include <sys/stat.h>

#include <cctype>
#include <sstream>

#include "ofFileUtils.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofTexture.h"

namespace {

// Used only in messages: any GLenum not listed here prints as "unknown stage".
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
    // A token shorter than two characters cannot hold both delimiters; only the first token after
    // "include" is read, so a quoted name holding a space fails the quote check below.
    if (pragma != "pragma" || include != "include" || token.size() < 2) return false;
    char open = token.front(), close = token.back();
    // A name opened with < must close with >, and one opened with a quote must close with the same
    // quote.
    if ((open == '<' && close != '>') || ((open == '"' || open == '\'') && close != open)) return false;
    name = token.substr(1, token.size() - 2);
    return true;
}

// The file a framework path names: relative paths are taken in the data folder, and a
// backslash separates folders too.
std::string systemPath(const std::string& path) { return ofFile(path, ofFile::Reference).path(); }

// Quick check for the common case: text with no include line is returned byte for byte, whereas
// resolveInto would end every line with '\n'.
bool hasIncludeLine(const std::string& source) {
    std::istringstream in(source);
    std::string line, name;
    while (std::getline(in, line))
        if (parseInclude(line, name)) return true;
    return false;
}

std::string mebibyteLimit() { return std::to_string(ofShader::maxSourceSize) + " (1 MiB)"; }

// A TooLarge file was never read, so only its size can be reported; every other failure carries
// the reader's own reason.
std::string whyNotRead(const ofFileText& file) {
    if (file.status == ofFileText::TooLarge)
        return std::to_string(file.size) + " bytes, more than " + mebibyteLimit() + ", refused unread";
    return file.reason;
}

// One resolution of a stage's include lines: the files being expanded (the stage's own
// first, when it came from a file) and how much has been read so far. Nothing is kept
// between includes: a file included twice is read twice, and both what is read and what
// is made are bounded, so no shape of includes costs more than those bounds.
struct IncludeResolution {
    // Files are told apart by device and inode rather than by path, so two spellings of one file
    // count as the same file in the cycle check.
    struct File {
        uint64_t device, inode;
    };
    // The chain of files being expanded, innermost last; resolveInto pushes before recursing and
    // pops after, so a file included by two siblings is not a cycle, only one reached again
    // through its own chain.
    std::vector<File> open;
    // Bytes of include files read in this resolution, repeats included; the stage's own text is
    // not counted.
    size_t read = 0;
    // Set by the first refusal; resolveInto tests it before each line, so the whole recursion
    // unwinds and resolveIncludes returns false.
    bool refused = false;

    bool isOpen(const ofFileText& f) const {
        for (const File& o : open)
            if (o.device == f.device && o.inode == f.inode) return true;
        return false;
    }
    void refuse(const std::string& message) {
        ofLogError("ofShader") << message;
        refused = true;
    }
};

// Appends the text to out unless that would make out longer than a stage may be.
void append(IncludeResolution& r, std::string& out, const std::string& text, const std::string& from) {
    // Checked before appending, so out never grows past maxSourceSize; e.g. out at 1,048,000 bytes
    // plus a 600-byte line gives 1,048,600 > 1,048,576 and is refused.
    if (out.size() + text.size() > ofShader::maxSourceSize)
        r.refuse("the includes of " + from + " would make the stage's text longer than " + mebibyteLimit() +
                 "; refused");
    else
        out += text;
}

// Appends the source, its include lines replaced by the files they name, to out; stops at
// the first refusal. `from` names the source in messages.
void resolveInto(const std::string& source, const std::string& sourceDirectory, const std::string& from, int depth,
                 IncludeResolution& r, std::string& out) {
    // Depths 0 to 32 are expanded; a 33rd level is logged and its text dropped without a refusal,
    // so the stage still compiles from what the outer levels produced.
    if (depth > 32) {
        ofLogError("ofShader") << "glsl header inclusion depth limit reached, might be caused by cyclic header inclusion";
        return;
    }
    std::istringstream in(source);
    std::string line;
    // Each plain line is copied with '\n' appended, so the result always ends in a newline.
    while (!r.refused && std::getline(in, line)) {
        std::string name;
        if (!parseInclude(line, name)) {
            append(r, out, line + '\n', from);
            continue;
        }
        // The name is taken relative to the directory of the text holding the include; `path`
        // keeps the framework form for the missing-file messages, and `where` is the system path
        // used everywhere else.
        const std::string path = ofFilePath::join(sourceDirectory, name);
        const std::string where = systemPath(path);
        ofFileText file = ofReadFileText(where, ofShader::maxSourceSize);
        // A missing or unreadable file costs only its own line; a file over maxSourceSize fails
        // the stage.
        switch (file.status) {
            case ofFileText::Missing:
                ofLogError("ofShader") << "Could not open glsl include file " << path;
                continue;
            case ofFileText::Unreadable:
                ofLogError("ofShader") << "Could not open glsl include file " << path << ": " << file.reason;
                continue;
            case ofFileText::TooLarge:
                r.refuse("glsl include file " + where + " is " + whyNotRead(file));
                return;
            case ofFileText::Read: break;
        }
        // Checked before the NUL scan and the byte count, so a cycle is reported as a cycle and
        // its text is never counted.
        if (r.isOpen(file)) {
            r.refuse("include cycle: " + where + " is already being expanded (included again from " + from +
                     "); refused");
            return;
        }
        // A non-empty result names where the NUL byte is.
        const std::string nul = ofFindNulByte(file.text);
        if (!nul.empty()) {
            r.refuse("glsl include file " + where + " holds a NUL byte at " + nul + "; refused");
            return;
        }
        // Nothing is cached, so repeats count again: including a 600 KiB file twice reads
        // 1,228,800 bytes, over 1,048,576, and the second include is refused.
        r.read += file.text.size();
        if (r.read > ofShader::maxSourceSize) {
            r.refuse("the includes of " + from + " would read more than " + mebibyteLimit() + " of files; refused at " +
                     where);
            return;
        }
        // The file stays in the chain only while its own includes are expanded, and those resolve
        // against its directory.
        r.open.push_back({file.device, file.inode});
        resolveInto(file.text, ofFilePath::getEnclosingDirectory(path), where, depth + 1, r, out);
        r.open.pop_back();
        // A newline stands in for the include line's own newline after the included text.
        if (!r.refused) append(r, out, "\n", from);
    }
}

}  // namespace

// Empties the shared record, so every copy loses its program and its queued stages.
void ofShader::startAfresh(Record& r) {
    r.stages.clear();
    r.program.reset();
    r.linked = false;
}

// Float division truncated on return; e.g. size 33 with edge 32 gives (33 + 31) / 32 = 2 groups,
// and size 32 gives 1.
GLuint ofGetComputeGroupCount(float size, int edge) {
    const float e = float(edge);
    return GLuint((size + e - 1.0f) / e);
}

ofShader::~ofShader() = default;

void ofShader::unload() { record_.reset(); }

// `resolved` may be the very string passed as `source`, as setupShaderFromSource passes it: the
// expansion is built in a local and assigned only at the end, and on failure `resolved` is left
// unchanged.
bool ofShader::resolveIncludes(const std::string& source, const std::string& sourceDirectory,
                               std::string& resolved, const std::string& sourcePath) {
    if (!hasIncludeLine(source)) {
        resolved = source;
        return true;
    }
    IncludeResolution r;
    // The stage's own file starts the chain, so an include of itself is a cycle; if stat fails the
    // file is just left out of the chain.
    if (!sourcePath.empty()) {
        struct stat st;
        if (stat(systemPath(sourcePath).c_str(), &st) == 0) r.open.push_back({uint64_t(st.st_dev), uint64_t(st.st_ino)});
    }
    std::string out;
    // Messages name the system path of the stage's file, or a fixed phrase when the text came from
    // no file.
    resolveInto(source, sourceDirectory, sourcePath.empty() ? "the stage's text" : systemPath(sourcePath), 0, r, out);
    if (r.refused) return false;
    resolved = std::move(out);
    return true;
}

bool ofShader::setupShaderFromSource(GLenum type, std::string source, std::string sourceDirectory,
                                     std::string sourcePath) {
    // Checked before record_.make(), so no record is made without a context.
    if (!ofIsGLContextAlive()) {
        ofLogError("ofShader") << "setupShaderFromSource: no GL context";
        return false;
    }
    // Loading into a used shader starts afresh, for every copy.
    Record& r = record_.make();
    // Queued stages alone do not trigger the reset, so a vertex stage and then a fragment stage
    // gather for one link; a stage set up after a successful link starts a new program.
    if (r.linked || r.program) startAfresh(r);
    // Resolved in place before any GL object exists, so a refused include leaves no shader to
    // delete; stages already queued stay.
    if (!resolveIncludes(source, sourceDirectory, source, sourcePath)) return false;
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The info log length may be 0; one byte at least keeps &log[0] valid, and c_str() below
        // stops at the NUL the log ends with.
        std::string log(size_t(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, &log[0]);
        // source is the resolved text here; when it is empty, the message says so in place of the
        // driver's log.
        if (source.empty()) log = "empty source";
        ofLogError("ofShader") << "setupShaderFromSource(): " << stageName(type) << " shader failed to compile: "
                               << log.c_str();
        // The failed stage is not queued; earlier stages remain.
        glDeleteShader(shader);
        return false;
    }
    // The shader name is held by an ofGLName whose deleter is glDeleteShader.
    r.stages.emplace_back(type, ofGLName(shader, [](GLuint name) { glDeleteShader(name); }));
    return true;
}

bool ofShader::setupShaderFromFile(GLenum type, const std::string& path) {
    ofFileText file = ofReadFileText(systemPath(path), maxSourceSize);
    // An empty file fails here instead of reaching the compiler; a reason is appended only when
    // the read itself failed.
    if (file.status != ofFileText::Read || file.text.empty()) {
        ofLogError("ofShader") << "setupShaderFromFile(): couldn't load " << stageName(type) << " shader from \""
                               << path << "\"" << (file.status == ofFileText::Read ? "" : ": " + whyNotRead(file));
        return false;
    }
    // The path goes in as sourcePath so that the file including itself is a cycle, and its
    // directory is where its includes are looked up.
    return setupShaderFromSource(type, file.text, ofFilePath::getEnclosingDirectory(path), path);
}

bool ofShader::linkProgram() {
    if (!ofIsGLContextAlive()) return false;
    // With no queued stage the record is emptied too, so linking again after a successful link,
    // with nothing compiled since, leaves every copy without a program.
    if (getNumPendingStages() == 0) {
        ofLogError("ofShader") << "linkProgram(): no stage compiled, nothing to link";
        if (record_) startAfresh(*record_.get());
        return false;
    }
    // record_ exists here, since getNumPendingStages() returned non-zero.
    Record& r = *record_.get();
    // Each link makes a fresh program; linked stays false until the status check passes, so
    // isLoaded() is false after a failure.
    r.program = ofGLName(glCreateProgram(), [](GLuint name) { glDeleteProgram(name); });
    r.linked = false;
    const GLuint program = r.program.get();
    for (auto& s : r.stages) glAttachShader(program, s.second.get());
    glLinkProgram(program);
    // Stages are detached and dropped whether the link succeeds or not, so after a failed link
    // every stage must be set up again.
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
        // On failure the record holds neither a program nor stages.
        r.program.reset();
        return false;
    }
    r.linked = true;
    return true;
}

void ofShader::begin() const {
    // Does nothing until linked, so a failed shader never replaces the program in use.
    if (!isLoaded()) return;
    glUseProgram(getProgram());
    // ofRendererDetail also records the program; end() compares against that record.
    ofRendererDetail::setUserProgram(getProgram());
}

void ofShader::end() const {
    if (!isLoaded()) return;
    // The renderer's record is cleared only while it still names this program; glUseProgram(0) is
    // issued either way.
    if (ofRendererDetail::userProgram() == getProgram()) ofRendererDetail::setUserProgram(0);
    glUseProgram(0);
}

void ofShader::dispatchCompute(GLuint x, GLuint y, GLuint z) const {
    if (!isLoaded()) return;
    // Runs with the program current in GL; it does not bind this one, so it belongs between
    // begin() and end().
    glDispatchCompute(x, y, z);
}

GLint ofShader::getUniformLocation(const std::string& name) const {
    // -1 is also GL's value for a name the program does not use, so the setters treat "not loaded"
    // and "no such uniform" alike.
    if (!isLoaded()) return -1;
    return glGetUniformLocation(getProgram(), name.c_str());
}

void ofShader::setUniform1i(const std::string& name, int v) const {
    GLint loc = getUniformLocation(name);
    // glProgramUniform writes to the program directly, so the setters work without begin().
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
    // The matrix is passed as stored, untransposed (GL_FALSE).
    if (loc >= 0) glProgramUniformMatrix4fv(getProgram(), loc, count, GL_FALSE, m.getPtr());
}
void ofShader::setUniformTexture(const std::string& name, const ofTexture& tex, int textureLocation) const {
    setUniformTexture(name, tex.getTextureData().textureTarget, tex.getTextureData().textureID, textureLocation);
}
void ofShader::setUniformTexture(const std::string& name, GLenum target, GLuint id, int textureLocation) const {
    GLint loc = getUniformLocation(name);
    if (loc < 0) return;
    // e.g. textureLocation 2 binds to GL_TEXTURE2 and sets the sampler to 2; the active unit then
    // returns to 0, so later binds elsewhere land on unit 0.
    glActiveTexture(GL_TEXTURE0 + GLenum(textureLocation));
    glBindTexture(target, id);
    glActiveTexture(GL_TEXTURE0);
    glProgramUniform1i(getProgram(), loc, textureLocation);
}
