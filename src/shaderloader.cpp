#include "shaderloader.h"

#include "embeddedshaders.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofShader.h"
#include "shaderregistrytesting.h"

namespace {

// Texts registered by tests through ScopedShaderTexts; null in the program.
const std::map<std::string, std::string>* extraTexts = nullptr;

constexpr int maxIncludeDepth = 32;

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next word at or after pos (after optional white space), up to the next white
// space or the end of the line; pos moves past it.
std::string nextWord(const std::string& line, size_t& pos) {
    while (pos < line.size() && isWhiteSpace(line[pos])) ++pos;
    size_t start = pos;
    while (pos < line.size() && !isWhiteSpace(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

// A key's folder part (up to and including its last backslash) and file-name part.
std::string folderPart(const std::string& key) {
    size_t slash = key.rfind('\\');
    return slash == std::string::npos ? std::string() : key.substr(0, slash + 1);
}

std::string fileNamePart(const std::string& key) {
    size_t slash = key.rfind('\\');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

std::string readText(const std::string& path) {
    ofFile file(path, ofFile::ReadOnly, false);
    return file.readToBuffer().getText();
}

}  // namespace

std::string normalizeShaderKey(std::string path) {
    for (char& c : path) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return path;
}

const char* findEmbeddedShader(std::string key) {
    auto found = embeddedShaders.find(key);
    if (found != embeddedShaders.end()) return found->second;
    if (extraTexts) {
        auto extra = extraTexts->find(key);
        if (extra != extraTexts->end()) return extra->second.c_str();
    }
    return nullptr;
}

bool setupShaderStage(ofShader& shader, GLenum type, std::string path) {
    std::string text = readText(path);
    std::string key = normalizeShaderKey(path);
    std::string sourceDirectory = normalizeShaderKey(folderPart(key));
    if (text.empty()) {
        if (const char* embedded = findEmbeddedShader(key)) {
            ofLogNotice() << "Can't find \"" << fileNamePart(key) << "\", so use default shader!!!";
            text = embedded;
        }
        text = expandIncludes(text, sourceDirectory);
    }
    return shader.setupShaderFromSource(type, text, sourceDirectory);
}

bool loadShader(ofShader& shader, std::string origin, std::string vert, std::string frag, std::string geom) {
    std::string folder = ofFile(origin, ofFile::Reference).getEnclosingDirectory();
    // A failed stage does not stop the next one; the link reports the outcome.
    if (!vert.empty()) setupShaderStage(shader, GL_VERTEX_SHADER, folder + vert);
    if (!frag.empty()) setupShaderStage(shader, GL_FRAGMENT_SHADER, folder + frag);
    if (!geom.empty()) setupShaderStage(shader, GL_GEOMETRY_SHADER, folder + geom);
    return shader.linkProgram();
}

bool loadComputeShader(ofShader& shader, std::string origin, std::string comp) {
    std::string folder = ofFile(origin, ofFile::Reference).getEnclosingDirectory();
    setupShaderStage(shader, GL_COMPUTE_SHADER, folder + comp);
    return shader.linkProgram();
}

std::string expandIncludes(std::string source, std::string sourceDirectory) {
    std::vector<std::string> included;
    return expandIncludes(std::move(source), included, 0, std::move(sourceDirectory));
}

std::string expandIncludes(std::string source, std::vector<std::string>& included, int level,
                           std::string sourceDirectory) {
    if (level > maxIncludeDepth) {
        ofLogError("ofShader") << "glsl header inclusion depth limit reached, might be caused by cyclic header inclusion";
        return std::string();
    }
    std::string output;
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(start, end - start);
        start = end + 1;

        std::string name;
        if (!matchPragmaInclude(line, name)) {
            output += line;
            output += '\n';
            continue;
        }
        // The name as written is compared with the recorded keys (normalised absolute
        // paths), so a relative name is expanded again each time it occurs.
        bool repeated = false;
        for (const std::string& key : included) repeated = repeated || key == name;
        if (repeated) {
            ofLogVerbose("ofShader") << name << " already included";
            continue;
        }
        std::string key =
            normalizeShaderKey(ofFilePath::getAbsolutePath(ofFilePath::join(sourceDirectory, name)));
        included.push_back(key);
        const char* text = findEmbeddedShader(key);
        if (!text) {
            ofLogError("ofShader") << "Could not open glsl include file " << key;
            continue;
        }
        output += expandIncludes(text, included, level + 1, normalizeShaderKey(folderPart(key)));
        output += '\n';
    }
    return output;
}

bool matchPragmaInclude(std::string line, std::string& name) {
    name.clear();
    size_t pos = 0;
    while (pos < line.size() && isWhiteSpace(line[pos])) ++pos;
    if (pos == line.size() || line[pos] != '#') return false;
    ++pos;
    if (nextWord(line, pos) != "pragma") return false;
    if (nextWord(line, pos) != "include") return false;
    std::string token = nextWord(line, pos);
    if (token.size() < 2) return false;
    char first = token.front(), last = token.back();
    if (first == '<' && last != '>') return false;
    if ((first == '"' || first == '\'') && last != first) return false;
    name = token.substr(1, token.size() - 2);
    return true;
}

ScopedShaderTexts::ScopedShaderTexts(std::map<std::string, std::string> texts)
    : texts_(std::move(texts)), previous_(extraTexts) {
    if (previous_) texts_.insert(previous_->begin(), previous_->end());   // ours win
    extraTexts = &texts_;
}

ScopedShaderTexts::~ScopedShaderTexts() { extraTexts = previous_; }
