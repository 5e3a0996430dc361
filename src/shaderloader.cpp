#include "shaderloader.h"

#include <sys/stat.h>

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

// ---- one stage's text ----------------------------------------------------------------

// A stage after its file has been looked at: which text it is set up from.
struct Stage {
    GLenum type = 0;
    std::string path;                // as requested: the origin's folder and the stage path
    std::string name;                // the file name as requested, for lines
    std::string key, directory;      // its registry key, and the folder of registered includes
    const char* builtIn = nullptr;   // the registered text, or null
    enum Use { File, BuiltIn, Nothing, Refused } use = Nothing;
    std::string fileText;            // File: the file's whole text
    std::string why;                 // Refused: why the file was not taken
};

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Reads the stage's file. A file that gives no shader text (missing, empty, not a regular
// file, unreadable, or holding a NUL byte, where GL would cut the text) is passed over for
// the registered text, with a line that says what the file is; a file too large for any
// shader is refused unread, which the program's load treats as a text that failed.
Stage lookAtStage(GLenum type, const std::string& path) {
    Stage s;
    s.type = type;
    s.path = path;
    s.name = ofFilePath::getFileName(path);
    s.key = normalizeShaderKey(path);
    s.directory = normalizeShaderKey(folderPart(s.key));
    s.builtIn = findEmbeddedShader(s.key);

    ofFileText file = ofReadFileText(ofFile(path, ofFile::Reference).path(), ofShader::maxSourceSize);
    std::string problem;
    switch (file.status) {
        case ofFileText::Read:
            if (file.text.empty()) {
                problem = "is empty";
            } else if (std::string nul = ofFindNulByte(file.text); !nul.empty()) {
                problem = "holds a NUL byte at " + nul;
            } else {
                s.use = Stage::File;
                s.fileText = std::move(file.text);
                return s;
            }
            break;
        case ofFileText::Missing:
            if (s.builtIn) {
                ofLogNotice() << "Can't find \"" << fileNamePart(s.key) << "\", so use default shader!!!";
                s.use = Stage::BuiltIn;
            }
            return s;
        case ofFileText::TooLarge:
            s.use = Stage::Refused;
            s.why = quoted(s.name) + " is " + std::to_string(file.size) + " bytes, more than " +
                    std::to_string(ofShader::maxSourceSize) + " (1 MiB), refused unread";
            return s;
        case ofFileText::Unreadable:
            if (file.type == S_IFDIR)
                problem = "is a directory";
            else if (file.type != 0 && file.type != S_IFREG)
                problem = "is not a regular file (" + ofFileTypeName(file.type) + ")";
            else
                problem = "cannot be read (" + file.reason + ")";
            break;
    }
    if (s.builtIn) {
        ofLogNotice() << quoted(s.name) << " " << problem << ", so use default shader!!!";
        s.use = Stage::BuiltIn;
    } else {
        ofLogNotice() << quoted(s.name) << " " << problem << " and has no default shader";
    }
    return s;
}

// Sets the stage up in the shader from its chosen text, or from the registered one when
// builtIn is set; false when it did not compile or its file was refused.
bool setUp(ofShader& shader, const Stage& s, bool builtIn) {
    if (!builtIn && s.use == Stage::Refused) return false;
    // A file's includes are files beside it, in the folder as the system names it: the
    // key's folder is lower case, another folder wherever the path has capitals.
    if (!builtIn && s.use == Stage::File)
        return shader.setupShaderFromSource(s.type, s.fileText, ofFilePath::getEnclosingDirectory(s.path), s.path);
    const char* text = builtIn || s.use == Stage::BuiltIn ? s.builtIn : "";
    return shader.setupShaderFromSource(s.type, expandIncludes(text, s.directory), s.directory);
}

// Why the stage failed to give a program, for the one line that says what was done.
std::string failure(const Stage& s, bool builtIn) {
    if (!builtIn && s.use == Stage::Refused) return s.why;
    if (builtIn || s.use == Stage::BuiltIn) return "the default shader of " + quoted(s.name) + " did not compile";
    return quoted(s.name) + " did not compile";
}

// ---- one program ------------------------------------------------------------------------

// Builds the program of these stages (type, path) in a scratch shader, so that the owner's
// program is replaced only by one that linked:
// - every stage compiled and the program linked: the owner takes it (by assignment, so
//   copies made of the owner before keep the program they had);
// - else, when the owner holds a linked program (a reload), it keeps it, and one line says
//   why with "kept the running program";
// - else (the first load, or the owner's program never linked) the stages whose files
//   failed are taken from the registry, and after a link that failed every stage that has
//   a registered text, each such step with one line; when nothing is left to take from
//   the registry, what compiled is linked and the owner takes that, as it comes.
// A stage without file or registered text gives the framework's lines at its first set-up
// and nothing afterwards; its absence alone does not count against the new program.
bool loadProgram(ofShader& owner, const std::vector<std::pair<GLenum, std::string>>& request) {
    std::vector<Stage> stages;
    std::vector<bool> builtIn(request.size(), false);
    for (;;) {
        ofShader scratch;
        std::vector<size_t> failed;
        const bool firstTry = stages.empty();
        for (size_t i = 0; i < request.size(); ++i) {
            if (firstTry) stages.push_back(lookAtStage(request[i].first, request[i].second));
            const Stage& s = stages[i];
            if (s.use == Stage::Nothing) {
                if (firstTry) setUp(scratch, s, false);   // the framework's line for a stage without text
                continue;
            }
            if (!setUp(scratch, s, builtIn[i])) failed.push_back(i);
        }
        const bool linked = failed.empty() && scratch.linkProgram();
        if (linked) {
            owner = std::move(scratch);
            return true;
        }

        std::string why;
        if (failed.empty()) {
            for (const Stage& s : stages) why += (why.empty() ? "" : ", ") + quoted(s.name);
            why += " did not link";
        } else {
            for (size_t i : failed) why += (why.empty() ? "" : "; ") + failure(stages[i], builtIn[i]);
        }
        if (owner.isLoaded()) {
            ofLogWarning() << why << ", so kept the running program";
            return false;
        }

        // A stage that failed is taken from the registry; after a failed link, every stage.
        std::vector<size_t> retry = failed;
        if (failed.empty())
            for (size_t i = 0; i < stages.size(); ++i) retry.push_back(i);
        bool more = false;
        for (size_t i : retry) {
            if (stages[i].builtIn && !builtIn[i]) {
                builtIn[i] = true;
                more = true;
            }
        }
        if (more) {
            ofLogNotice() << why << ", so use default shader!!!";
            continue;
        }
        // Nothing left to try: what compiled is linked, as a load without a running program
        // has always done, and only a refusal, which the framework did not see, is told.
        for (size_t i : failed)
            if (!builtIn[i] && stages[i].use == Stage::Refused) ofLogError() << stages[i].why;
        const bool relinked = !failed.empty() && scratch.linkProgram();
        owner = std::move(scratch);
        return relinked;
    }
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
    Stage s = lookAtStage(type, path);
    if (s.use != Stage::Refused) return setUp(shader, s, false);
    if (!s.builtIn) {
        ofLogError() << s.why;
        return false;
    }
    ofLogNotice() << s.why << ", so use default shader!!!";
    return setUp(shader, s, true);
}

bool loadShader(ofShader& shader, std::string origin, std::string vert, std::string frag, std::string geom) {
    std::string folder = ofFile(origin, ofFile::Reference).getEnclosingDirectory();
    std::vector<std::pair<GLenum, std::string>> stages;
    if (!vert.empty()) stages.emplace_back(GL_VERTEX_SHADER, folder + vert);
    if (!frag.empty()) stages.emplace_back(GL_FRAGMENT_SHADER, folder + frag);
    if (!geom.empty()) stages.emplace_back(GL_GEOMETRY_SHADER, folder + geom);
    return loadProgram(shader, stages);
}

bool loadComputeShader(ofShader& shader, std::string origin, std::string comp) {
    std::string folder = ofFile(origin, ofFile::Reference).getEnclosingDirectory();
    return loadProgram(shader, {{GL_COMPUTE_SHADER, folder + comp}});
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
