// The shader loader: key normalisation, include-line matching, include expansion against
// the registry, the generated registry against the shader folders, stage set-up and
// program loading on a real context, and stage files broken on disk at the first load
// and on a reload.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "GLTestEnvironment.h"
#include "LogCapture.h"
#include "embeddedshaders.h"
#include "ofGLUtils.h"
#include "ofShader.h"
#include "shaderloader.h"
#include "shaderregistrytesting.h"

using tamblor::test::LogCapture;
using tamblor::test::TempDataFolder;

namespace {

// Reads a file whole, in binary mode, so comparisons see every byte including carriage returns.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, so a case can write into a folder that does not exist yet. The
// temporary stream flushes and closes at the end of the statement.
void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// ---- keys and include lines ---------------------------------------------------------

TEST(NormalizeShaderKey, SlashesBecomeBackslashesAndOnlyAsciiCapitalsAreLowered) {
    // Each '/' becomes '\' and each ASCII capital is lowered; nothing else changes. The
    // Windows-style path shows both at once.
    struct Case { std::string path, key; };
    const Case cases[] = {
        {"/work/main/src/shaders/median.comp", "\\work\\main\\src\\shaders\\median.comp"},
        {"C:\\of\\apps\\myApps\\Tamblor\\addons/ofxopticalflow/src/shaders/IxIy.comp",
         "c:\\of\\apps\\myapps\\tamblor\\addons\\ofxopticalflow\\src\\shaders\\ixiy.comp"},
        // No removal of "." or "..", no merging of separators.
        {"a//b/./../c", "a\\\\b\\.\\..\\c"},
        // The neighbours of 'A'..'Z' and bytes above 127 stay as they are.
        {"@AZ[`az{\xC3\x84\xC3\xA4", "@az[`az{\xC3\x84\xC3\xA4"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizeShaderKey(c.path), c.key) << c.path;
    // Two spellings that differ only in ASCII case give one key.
    EXPECT_EQ(normalizeShaderKey("/SRC/Shaders/X.COMP"), normalizeShaderKey("/src/shaders/x.comp"));
}

TEST(MatchPragmaInclude, FollowsTheIncludeLineRules) {
    // `match` is the return value and `name` the captured text. Every case that does not match
    // expects an empty name.
    struct Case { std::string line; bool match; std::string name; };
    const Case cases[] = {
        {"#pragma include <common.glsl>", true, "common.glsl"},
        {"#pragma include \"common.glsl\"", true, "common.glsl"},
        {"#pragma include 'common.glsl'", true, "common.glsl"},
        {" \t# pragma\tinclude   <dir/a.glsl>  anything after", true, "dir/a.glsl"},
        {"#pragma include <a.glsl>\r", true, "a.glsl"},
        {"#pragma include common.glsl", true, "ommon.gls"},   // a bare token loses its ends
        {"#pragma include <>", true, ""},
        {"#pragma include x", false, ""},
        {"#pragma include", false, ""},
        {"#pragma include   ", false, ""},
        {"#pragma once", false, ""},
        {"", false, ""},
        {"x #pragma include <a.glsl>", false, ""},
        {"#pragma include <a.glsl\"", false, ""},
        {"#pragma include \"a.glsl'", false, ""},
        {"#pragma include 'a.glsl", false, ""},
        {"#Pragma include <a.glsl>", false, ""},
        {"#pragmainclude <a.glsl>", false, ""},
        {"#pragma includes <a.glsl>", false, ""},
    };
    for (const Case& c : cases) {
        // Pre-filled, so each case proves the call overwrites `name`, clearing it when there is no
        // match.
        std::string name = "stale";
        EXPECT_EQ(matchPragmaInclude(c.line, name), c.match) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
    }
}

// ---- the generated registry ----------------------------------------------------------

TEST(EmbeddedShaders, HoldsEveryStageFileOfTheShaderFoldersByteForByte) {
    std::vector<std::string> dirs;
    // The compile definition lists the shader folders separated by '|'. Exactly two are expected.
    std::stringstream list(TAMBLOR_SHADER_DIRS);
    for (std::string dir; std::getline(list, dir, '|');) dirs.push_back(dir);
    ASSERT_EQ(dirs.size(), 2u);

    size_t files = 0;
    for (const std::string& dir : dirs) {
        // A folder that is not there contributes no files. The size check below then still
        // requires the registry to hold no more than what was found.
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::string ext = entry.path().extension().string();
            // Only the four stage extensions are counted and looked up. The registry must hold
            // exactly these files, byte for byte.
            if (ext != ".comp" && ext != ".vert" && ext != ".frag" && ext != ".geom") continue;
            ++files;
            std::string key = normalizeShaderKey(entry.path().string());
            const char* text = findEmbeddedShader(key);
            ASSERT_NE(text, nullptr) << key;
            EXPECT_EQ(std::string(text), readFile(entry.path())) << key;
        }
    }
    EXPECT_EQ(embeddedShaders.size(), files);
    // Every key is already in normalised form, so a normalised path finds it without further
    // changes.
    for (const auto& [key, text] : embeddedShaders) EXPECT_EQ(key, normalizeShaderKey(key));
}

TEST(EmbeddedShaders, LookUpIsExactAndCaseSensitive) {
    ASSERT_FALSE(embeddedShaders.empty());
    // The first key must be found. Capitalising it, dropping its first character, adding a space
    // or looking up an empty string must all miss, because the lookup does no normalising of its
    // own.
    const std::string key = embeddedShaders.begin()->first;
    EXPECT_EQ(findEmbeddedShader(key), embeddedShaders.begin()->second);
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(findEmbeddedShader(upper), nullptr);
    EXPECT_EQ(findEmbeddedShader(key.substr(1)), nullptr);
    EXPECT_EQ(findEmbeddedShader(key + " "), nullptr);
    EXPECT_EQ(findEmbeddedShader(""), nullptr);
}

// ---- include expansion against the registry ------------------------------------------

// Fixture texts under an absolute folder of their own.
class ExpandIncludes : public ::testing::Test {
protected:
    // Ends in a backslash, so texts are keyed as this folder plus their name, in registry form.
    const std::string dir = "\\fixture\\dir\\";
};

TEST_F(ExpandIncludes, EveryLineEndsWithALineFeed) {
    struct Case { std::string source, result; };
    // A missing final line feed is added; a final '\r' stays and gets '\n' after it. An empty text
    // stays empty.
    const Case cases[] = {
        {"void main() {\n}", "void main() {\n}\n"},
        {"void main() {\n}\n", "void main() {\n}\n"},
        {"", ""},
        {"\n\n", "\n\n"},
        {"a\r\nb\r", "a\r\nb\r\n"},
    };
    LogCapture log;
    for (const Case& c : cases) EXPECT_EQ(expandIncludes(c.source, dir), c.result) << c.source;
    // Plain texts without includes produce no log entries at all.
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(ExpandIncludes, NestedIncludesResolveAgainstTheIncludingTextsFolder) {
    // b.glsl includes 'c.glsl', which resolves against sub\, the folder b.glsl is in. The "wrong
    // folder" text in dir never appears in the result.
    ScopedShaderTexts texts({
        {dir + "a.glsl", "A1\n#pragma include <sub/b.glsl>\nA2"},
        {dir + "sub\\b.glsl", "B\n#pragma include 'c.glsl'"},
        {dir + "sub\\c.glsl", "C\n"},
        {dir + "c.glsl", "wrong folder"},
    });
    LogCapture log;
    EXPECT_EQ(expandIncludes("x\n#pragma include \"a.glsl\"\ny", dir),
              "x\n"
              "A1\n"
              "B\n"
              "C\n\n"    // c.glsl, then the line feed after an included text
              "\n"       // after b.glsl
              "A2\n"
              "\n"       // after a.glsl
              "y\n");
    EXPECT_TRUE(log.messages(OF_LOG_ERROR).empty());
}

TEST_F(ExpandIncludes, ARelativeNameIsExpandedEachTimeAndARecordedKeyOnlyOnce) {
    ScopedShaderTexts texts({{dir + "a.glsl", "A"}});
    LogCapture log;
    // "a.glsl" and "A.glsl" give the same key, and each is expanded. The absolute include of that
    // key is then skipped and contributes nothing, not even a line feed.
    EXPECT_EQ(expandIncludes("#pragma include \"a.glsl\"\n"
                             "#pragma include \"A.glsl\"\n"
                             "#pragma include <\\fixture\\dir\\a.glsl>\n"
                             "end",
                             dir),
              "A\n\nA\n\nend\n");
    EXPECT_EQ(log.messages(OF_LOG_VERBOSE), std::vector<std::string>{"\\fixture\\dir\\a.glsl already included"});
    // The skip message is logged under the framework's shader module.
    EXPECT_EQ(log.entries().front().module, "ofShader");
}

TEST_F(ExpandIncludes, AMissingIncludeIsReportedWithItsKeyAndStillRecorded) {
    LogCapture log;
    // The missing include's key is lowered ("Sub" → "sub") and it contributes nothing to the
    // output. The later include of the same key is skipped as already included.
    EXPECT_EQ(expandIncludes("a\n#pragma include \"Sub/Missing.glsl\"\nb\n"
                             "#pragma include '\\fixture\\dir\\sub\\missing.glsl'\nc",
                             dir),
              "a\nb\nc\n");
    EXPECT_EQ(log.messages(OF_LOG_ERROR),
              std::vector<std::string>{"Could not open glsl include file \\fixture\\dir\\sub\\missing.glsl"});
    EXPECT_EQ(log.messages(OF_LOG_VERBOSE),
              std::vector<std::string>{"\\fixture\\dir\\sub\\missing.glsl already included"});
    for (const auto& entry : log.entries()) EXPECT_EQ(entry.module, "ofShader");
}

TEST_F(ExpandIncludes, NestingStopsBeyondThirtyTwoLevels) {
    const std::string limit = "glsl header inclusion depth limit reached, might be caused by cyclic header inclusion";
    // A chain t0 -> t1 -> ... where ti is expanded at level i.
    std::map<std::string, std::string> chain;
    // t1 to t40 each hold their own line and an include of the next one, more than the limit can
    // reach.
    for (int i = 1; i <= 40; ++i)
        chain[dir + "t" + std::to_string(i) + ".glsl"] =
            "L" + std::to_string(i) + "\n#pragma include \"t" + std::to_string(i + 1) + ".glsl\"";
    ScopedShaderTexts texts(chain);
    LogCapture log;
    std::string expected;
    for (int i = 0; i <= 32; ++i) expected += "L" + std::to_string(i) + "\n";
    // 32 included texts each add a line feed after them, and the refused include at level 33 adds
    // one more: 33 in all.
    expected += std::string(33, '\n');   // the include at level 33 gives only its line feed
    EXPECT_EQ(expandIncludes("L0\n#pragma include \"t1.glsl\"", dir), expected);
    // One error message for the whole chain, although texts up to t40 exist.
    EXPECT_EQ(log.messages(OF_LOG_ERROR), std::vector<std::string>{limit});

    // A text that includes itself ends at the same limit, with one message.
    ScopedShaderTexts cycle({{dir + "self.glsl", "S\n#pragma include \"self.glsl\""}});
    log.clear();
    std::string result = expandIncludes("#pragma include \"self.glsl\"", dir);
    // The self-including text is expanded 32 times before the limit stops it.
    EXPECT_EQ(std::count(result.begin(), result.end(), 'S'), 32);
    EXPECT_EQ(log.messages(OF_LOG_ERROR), std::vector<std::string>{limit});
}

// ---- stage set-up and program loading on a real context ------------------------------

namespace {

// A compute stage that keeps one uniform alive, so the linked program shows which text
// the framework received.
std::string computeText(const std::string& uniform) {
    // Starts with " \n" before the version line. Writing the uniform into the buffer keeps it
    // active after linking, so a location of 0 or more shows which text was compiled.
    return " \n#version 430 core\nlayout(local_size_x = 1) in;\nuniform float " + uniform +
           ";\nlayout(std430, binding = 0) buffer Out { float v; };\nvoid main() {\n    v = " + uniform + ";\n}";
}

// The notice logged when a stage file is missing and the registered text is used. `name` is the
// lower-case file name from the key.
const std::string fallbackNotice(const std::string& name) {
    return "Can't find \"" + name + "\", so use default shader!!!";
}

}  // namespace

class ShaderStage : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_GL_CONTEXT(); }
    void TearDown() override { EXPECT_NO_GL_ERROR(); }
    std::vector<std::string> notices(const LogCapture& log) const { return log.messages(OF_LOG_NOTICE); }
    TempDataFolder data;
    // Stage files go in a "shaders" folder under the temporary data folder.
    std::string shaders() const { return data.path() + "shaders/"; }
};

TEST_F(ShaderStage, AFileThatGivesTextWinsWithoutNotice) {
    // The file and the registry hold texts with different uniforms, so the linked program shows
    // which one setupShaderStage used.
    writeFile(shaders() + "stage.comp", computeText("fromFile"));
    ScopedShaderTexts texts({{normalizeShaderKey(shaders() + "stage.comp"), computeText("fromRegistry")}});
    ofShader shader;
    LogCapture log;
    EXPECT_TRUE(setupShaderStage(shader, GL_COMPUTE_SHADER, shaders() + "stage.comp"));
    ASSERT_TRUE(shader.linkProgram());
    EXPECT_GE(shader.getUniformLocation("fromFile"), 0);
    EXPECT_EQ(shader.getUniformLocation("fromRegistry"), -1);
    EXPECT_TRUE(notices(log).empty());
}

TEST_F(ShaderStage, AMissingOrEmptyFileFallsBackToTheRegisteredTextWithANotice) {
    // Requested with capitals: the key, and the name in the notice of a missing file, are
    // lower case; the notice of a file that is there names it as requested.
    const std::string path = shaders() + "IxIy.comp";
    ScopedShaderTexts texts({{normalizeShaderKey(path), computeText("fromRegistry")}});
    for (bool emptyFile : {false, true}) {
        // The first pass has no file at all; the second writes an empty one at the same path.
        if (emptyFile) writeFile(path, "");
        ofShader shader;
        LogCapture log;
        EXPECT_TRUE(setupShaderStage(shader, GL_COMPUTE_SHADER, path)) << emptyFile;
        ASSERT_TRUE(shader.linkProgram());
        EXPECT_GE(shader.getUniformLocation("fromRegistry"), 0);
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].level, OF_LOG_NOTICE);
        // The notice carries no module, unlike the framework's messages.
        EXPECT_EQ(log.entries()[0].module, "");
        EXPECT_EQ(log.entries()[0].message,
                  emptyFile ? "\"IxIy.comp\" is empty, so use default shader!!!" : fallbackNotice("ixiy.comp"));
    }
}

TEST_F(ShaderStage, OnlyRegisteredTextsAreExpandedAgainstTheRegistry) {
    // Uses fromRegistry, which is declared only in the registered common.glsl. It compiles only
    // with that include expanded.
    const std::string stage =
        " \n#version 430 core\nlayout(local_size_x = 1) in;\n#pragma include \"common.glsl\"\n"
        "layout(std430, binding = 0) buffer Out { float v; };\nvoid main() { v = fromRegistry; }";
    // The registered stage compiles only if its include is expanded from the registry:
    // there is no include file.
    ScopedShaderTexts texts({
        {normalizeShaderKey(shaders() + "inc.comp"), stage},
        {normalizeShaderKey(shaders() + "common.glsl"), "uniform float fromRegistry;\n"},
    });
    {
        ofShader shader;
        EXPECT_TRUE(setupShaderStage(shader, GL_COMPUTE_SHADER, shaders() + "inc.comp"));
        ASSERT_TRUE(shader.linkProgram());
        EXPECT_GE(shader.getUniformLocation("fromRegistry"), 0);
    }
    // The same text read from a file is handed over unexpanded: its include line is the
    // framework's to resolve against files, and there is none.
    writeFile(shaders() + "file.comp", stage);
    ofShader shader;
    LogCapture log;
    // The file copy fails to set up and gives no notice: a file that yields text is never replaced
    // by the registered copy here.
    EXPECT_FALSE(setupShaderStage(shader, GL_COMPUTE_SHADER, shaders() + "file.comp"));
    EXPECT_TRUE(notices(log).empty());
}

TEST_F(ShaderStage, NoFileAndNoRegisteredTextIsLeftToTheFramework) {
    ofShader shader;
    LogCapture log;
    // With neither a file nor a registered text, setup reports false and logs no "Can't find"
    // notice. The link then fails.
    EXPECT_FALSE(setupShaderStage(shader, GL_FRAGMENT_SHADER, shaders() + "interpolation.frag"));
    for (const auto& entry : log.entries()) EXPECT_EQ(entry.message.find("Can't find"), std::string::npos);
    EXPECT_FALSE(shader.linkProgram());
}

TEST_F(ShaderStage, ProgramsAreLoadedRelativeToTheOriginsFolder) {
    const std::string vert =
        " \n#version 430 core\nlayout(location = 0) in vec3 position;\n"
        "void main() { gl_Position = vec4(position, 1.0); }";
    const std::string geom =
        " \n#version 430 core\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
        "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }";
    const std::string frag =
        " \n#version 430 core\nuniform vec4 tint;\nlayout(location = 0) out vec4 out_color;\n"
        "void main() { out_color = tint; }";
    writeFile(shaders() + "pass.vert", vert);
    writeFile(shaders() + "pass.frag", frag);
    writeFile(shaders() + "points.geom", geom);
    // Stage paths are resolved against the folder of this path, the data folder. The file itself
    // is never written.
    const std::string origin = data.path() + "owner.h";

    ofShader twoStages, threeStages, compute;
    LogCapture log;
    // An empty geometry name loads just the vertex and fragment stages.
    EXPECT_TRUE(loadShader(twoStages, origin, "shaders/pass.vert", "shaders/pass.frag", ""));
    EXPECT_GE(twoStages.getUniformLocation("tint"), 0);
    EXPECT_TRUE(loadShader(threeStages, origin, "shaders/pass.vert", "shaders/pass.frag", "shaders/points.geom"));
    EXPECT_TRUE(notices(log).empty());

    // A compute program from the registry alone.
    ScopedShaderTexts texts({{normalizeShaderKey(shaders() + "only.comp"), computeText("fromRegistry")}});
    EXPECT_TRUE(loadComputeShader(compute, origin, "shaders/only.comp"));
    EXPECT_GE(compute.getUniformLocation("fromRegistry"), 0);
    // One fallback notice for the compute stage; the earlier file-based loads added none.
    EXPECT_EQ(notices(log), std::vector<std::string>{fallbackNotice("only.comp")});

    // No stage text anywhere: the link reports the failure.
    ofShader broken;
    // No file and no registered text: loadComputeShader returns false.
    EXPECT_FALSE(loadComputeShader(broken, origin, "shaders/absent.comp"));
}

// ---- stage files broken on disk, at the first load and on a reload --------------------

namespace {

// Writes the stage file (and whatever it includes) into the shaders folder.
using MakeFiles = std::function<void(const std::string& shaders)>;

// What the load must end with: the file's program, or the registered one at the first
// load and on a reload alike, or the registered one at the first load and the running
// one on a reload.
enum class Outcome { File, Registered, RunningOrRegistered };

// One broken form of shaders/stage.comp. `make` lays its files, `outcome` is the program expected,
// and `reason` and `framework` are the expected log lines.
struct BrokenFile {
    const char* what;
    MakeFiles make;
    Outcome outcome;
    std::string reason;      // the loader's line up to ", so ..."; empty: no line
    std::string framework;   // part of the one framework error it must give; empty: none asked
};

// Bytes of a binary file: with a NUL, an executable's first eight first (the NUL at
// offset 7, on line 1); without, any byte but NUL.
std::string binary(size_t size, bool withNul) {
    // Starts with the eight given bytes, NUL at offset 7, when `withNul` is set. The rest comes
    // from a fixed-seed integer sequence, so every run writes the same bytes. Bits 16 to 23 of the
    // state give each byte, and a generated NUL is written as 0x01 so the header's NUL is the only
    // one.
    std::string bytes = withNul ? std::string("\x7f" "ELF\x02\x01\x01\0", 8) : std::string();
    unsigned state = 12345;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        const char c = char(state >> 16);
        bytes += c == '\0' ? '\x01' : c;
    }
    return bytes;
}

// The stage file is shaders/stage.comp; its registered copy declares fromRegistry, a
// file that works fromFile, the program running before a reload running.
const std::string stageText = computeText("fromFile");
const std::string firstLines = " \n#version 430 core\n";   // of every stage text: two lines, 20 bytes

std::vector<BrokenFile> brokenFiles(const std::string& shaders) {
    const std::string stage = shaders + "stage.comp";
    // The common start of every cycle message; each case appends the including file and ");
    // refused".
    const std::string cycleLine = "include cycle: " + stage + " is already being expanded (included again from ";
    auto write = [](const std::string& name, const std::string& text) {
        return [=](const std::string& dir) { writeFile(dir + name, text); };
    };
    // stageText begins with firstLines, so the given lines are inserted after the version line and
    // before the rest of the stage.
    auto withLines = [&](const std::string& lines) {
        return firstLines + lines + stageText.substr(firstLines.size());
    };
    return {
        {"does not compile", write("stage.comp", "this is no glsl;\n"), Outcome::RunningOrRegistered,
         "\"stage.comp\" did not compile", "shader failed to compile"},
        {"does not link", write("stage.comp", " \n#version 430 core\nlayout(local_size_x = 1) in;\nvoid mian() {}"),
         Outcome::RunningOrRegistered, "\"stage.comp\" did not link", "program failed to link"},
        {"includes itself once", write("stage.comp", withLines("#pragma include \"stage.comp\"\n")),
         Outcome::RunningOrRegistered, "\"stage.comp\" did not compile", cycleLine + stage + "); refused"},
        {"includes itself twice",
         write("stage.comp", withLines("#pragma include \"stage.comp\"\n#pragma include <stage.comp>\n")),
         Outcome::RunningOrRegistered, "\"stage.comp\" did not compile", cycleLine + stage + "); refused"},
        {"a cycle through another file",
         [=](const std::string& dir) {
             writeFile(dir + "stage.comp", withLines("#pragma include \"inc/b.glsl\"\n"));
             writeFile(dir + "inc/b.glsl", "// b\n#pragma include \"../stage.comp\"\n");
         },
         Outcome::RunningOrRegistered, "\"stage.comp\" did not compile",
         "include cycle: " + shaders + "inc/../stage.comp is already being expanded (included again from " + shaders +
             "inc/b.glsl); refused"},
        {"a diamond of includes",
         [=](const std::string& dir) {
             writeFile(dir + "stage.comp", withLines("#pragma include \"b.glsl\"\n#pragma include \"c.glsl\"\n"));
             // b.glsl and c.glsl both include d.glsl, whose own guard keeps a single definition.
             // So a repeated include that is not a cycle still loads the file.
             writeFile(dir + "b.glsl", "#pragma include \"d.glsl\"\nconst float b = d;\n");
             writeFile(dir + "c.glsl", "#pragma include \"d.glsl\"\nconst float c = d;\n");
             writeFile(dir + "d.glsl", "#ifndef D_GLSL\n#define D_GLSL\nconst float d = 1.0;\n#endif\n");
         },
         Outcome::File, "", ""},
        {"includes that multiply past 1 MiB",
         [=](const std::string& dir) {
             std::string next = "m1.glsl";
             // The stage includes m1 twice, and each of m1 to m19 includes the next twice. m20 is
             // reached 2^20 times at about 4004 bytes each, passing 1048576 bytes after about 262
             // copies.
             writeFile(dir + "stage.comp", withLines("#pragma include \"" + next + "\"\n#pragma include \"" + next + "\"\n"));
             for (int i = 1; i < 20; ++i) {
                 next = "m" + std::to_string(i + 1) + ".glsl";
                 writeFile(dir + "m" + std::to_string(i) + ".glsl",
                           "#pragma include \"" + next + "\"\n#pragma include \"" + next + "\"\n");
             }
             writeFile(dir + next, "// " + std::string(4000, 'x') + "\n");
         },
         Outcome::RunningOrRegistered, "\"stage.comp\" did not compile", "1048576 (1 MiB)"},
        {"includes a huge file",
         [=](const std::string& dir) {
             writeFile(dir + "stage.comp", withLines("#pragma include \"big.glsl\"\n"));
             writeFile(dir + "big.glsl", "");
             // 512 << 20 is 536870912 bytes, made sparse by resizing an empty file. The size alone
             // gets it refused without reading.
             std::filesystem::resize_file(dir + "big.glsl", std::uintmax_t(512) << 20);
         },
         Outcome::RunningOrRegistered, "\"stage.comp\" did not compile",
         "glsl include file " + shaders + "big.glsl is 536870912 bytes, more than 1048576 (1 MiB), refused unread"},
        {"huge (512 MiB, sparse)",
         [](const std::string& dir) {
             writeFile(dir + "stage.comp", "");
             std::filesystem::resize_file(dir + "stage.comp", std::uintmax_t(512) << 20);
         },
         Outcome::RunningOrRegistered, "\"stage.comp\" is 536870912 bytes, more than 1048576 (1 MiB), refused unread",
         ""},
        {"200 kB of binary without a NUL byte", write("stage.comp", binary(200000, false)), Outcome::RunningOrRegistered,
         "\"stage.comp\" did not compile", "shader failed to compile"},
        {"200 kB of binary", write("stage.comp", binary(200000, true)), Outcome::Registered,
         "\"stage.comp\" holds a NUL byte at line 1, offset 7", ""},
        {"a NUL byte", write("stage.comp", firstLines + '\0' + stageText.substr(firstLines.size())),
         Outcome::Registered, "\"stage.comp\" holds a NUL byte at line 3, offset 20", ""},
        {"empty", write("stage.comp", ""), Outcome::Registered, "\"stage.comp\" is empty", ""},
        {"missing", [](const std::string&) {}, Outcome::Registered, "Can't find \"stage.comp\"", ""},
        {"a directory", [](const std::string& dir) { std::filesystem::create_directories(dir + "stage.comp"); },
         Outcome::Registered, "\"stage.comp\" is a directory", ""},
        {"a FIFO",
         [](const std::string& dir) {
             std::filesystem::create_directories(dir);
             // An ASSERT inside the lambda returns only from the lambda; the failure is still
             // recorded for the test.
             ASSERT_EQ(mkfifo((dir + "stage.comp").c_str(), 0600), 0) << std::strerror(errno);
         },
         Outcome::Registered, "\"stage.comp\" is not a regular file (a FIFO)", ""},
        {"a link to /dev/zero",
         [](const std::string& dir) {
             std::filesystem::create_directories(dir);
             // A symbolic link to a character device: the loader names the kind of file it points
             // to.
             std::filesystem::create_symlink("/dev/zero", dir + "stage.comp");
         },
         Outcome::Registered, "\"stage.comp\" is not a regular file (a character device)", ""},
    };
}

}  // namespace

class BrokenStageFile : public ShaderStage {
protected:
    std::string origin() const { return data.path() + "owner.h"; }
    // The files of one case, from an empty shaders folder.
    void lay(const BrokenFile& c) {
        // Clears the previous case's files, including a FIFO, a folder or a link named stage.comp.
        // remove_all removes the link, not its target.
        std::filesystem::remove_all(shaders());
        c.make(shaders());
    }
    // Messages logged under `module` at level `below` or above. With OF_LOG_NOTICE that includes
    // warnings and errors too.
    static std::vector<std::string> withModule(const LogCapture& log, const std::string& module, ofLogLevel below) {
        std::vector<std::string> lines;
        for (const auto& e : log.entries())
            if (e.module == module && e.level >= below) lines.push_back(e.message);
        return lines;
    }
};

TEST_F(BrokenStageFile, AtTheFirstLoadTheRegisteredCopyStandsInForAFileThatFails) {
    // The registered copy declares fromRegistry, so the tests can tell it from the file's and the
    // running program.
    ScopedShaderTexts texts({{normalizeShaderKey(shaders() + "stage.comp"), computeText("fromRegistry")}});
    for (const BrokenFile& c : brokenFiles(shaders())) {
        SCOPED_TRACE(c.what);
        lay(c);
        ofShader shader;
        LogCapture log;
        // The return value is not checked here. The program must be loaded either way, from the
        // file or from the registered copy.
        loadComputeShader(shader, origin(), "shaders/stage.comp");
        ASSERT_TRUE(shader.isLoaded());
        const bool fromFile = c.outcome == Outcome::File;
        EXPECT_EQ(shader.getUniformLocation("fromFile") >= 0, fromFile);
        EXPECT_EQ(shader.getUniformLocation("fromRegistry") >= 0, !fromFile);
        std::vector<std::string> expected;
        if (!c.reason.empty()) expected.push_back(c.reason + ", so use default shader!!!");
        // Every case but the diamond expects exactly one notice, its reason with the fallback
        // suffix. The diamond expects none.
        EXPECT_EQ(withModule(log, "", OF_LOG_NOTICE), expected);
        const std::vector<std::string> framework = withModule(log, "ofShader", OF_LOG_ERROR);
        if (!c.framework.empty()) {
            // Where a framework error is named, exactly one must be logged, so a failure is not
            // reported twice.
            ASSERT_EQ(framework.size(), 1u) << ::testing::PrintToString(framework);
            EXPECT_NE(framework[0].find(c.framework), std::string::npos) << framework[0];
        }
        if (c.outcome == Outcome::Registered) {
            // Registered cases are rejected before the framework sees any text, so the framework
            // must log no error.
            EXPECT_TRUE(framework.empty()) << ::testing::PrintToString(framework);
        }
        EXPECT_NO_GL_ERROR();
    }
}

TEST_F(BrokenStageFile, AReloadKeepsTheRunningProgramUntilTheFileIsFixed) {
    ScopedShaderTexts texts({{normalizeShaderKey(shaders() + "stage.comp"), computeText("fromRegistry")}});
    for (const BrokenFile& c : brokenFiles(shaders())) {
        SCOPED_TRACE(c.what);
        // A working file with the uniform "running" is loaded first, as the program a reload may
        // keep.
        lay({"running", [](const std::string& dir) { writeFile(dir + "stage.comp", computeText("running")); },
             Outcome::File, "", ""});
        ofShader shader;
        ASSERT_TRUE(loadComputeShader(shader, origin(), "shaders/stage.comp"));
        // Kept to check whether the reload replaced the program object.
        const GLuint running = shader.getProgram();

        lay(c);
        LogCapture log;
        // RunningOrRegistered cases must return false and keep both the program object and its
        // "running" uniform. Registered cases take the registered copy, and the diamond takes the
        // file's program.
        const bool replaced = loadComputeShader(shader, origin(), "shaders/stage.comp");
        ASSERT_TRUE(shader.isLoaded());
        const bool kept = c.outcome == Outcome::RunningOrRegistered;
        EXPECT_EQ(replaced, !kept);
        EXPECT_EQ(shader.getProgram() == running, kept);
        EXPECT_EQ(shader.getUniformLocation("running") >= 0, kept);
        EXPECT_EQ(shader.getUniformLocation("fromRegistry") >= 0, c.outcome == Outcome::Registered);
        EXPECT_EQ(shader.getUniformLocation("fromFile") >= 0, c.outcome == Outcome::File);
        std::vector<std::string> expected;
        if (!c.reason.empty())
            expected.push_back(c.reason + (kept ? ", so kept the running program" : ", so use default shader!!!"));
        EXPECT_EQ(withModule(log, "", OF_LOG_NOTICE), expected);
        if (!c.framework.empty()) {
            const std::vector<std::string> framework = withModule(log, "ofShader", OF_LOG_ERROR);
            ASSERT_EQ(framework.size(), 1u) << ::testing::PrintToString(framework);
            EXPECT_NE(framework[0].find(c.framework), std::string::npos) << framework[0];
        }

        // Fixed, the file's program is taken on the next reload.
        lay({"fixed", [](const std::string& dir) { writeFile(dir + "stage.comp", stageText); }, Outcome::File, "", ""});
        log.clear();
        EXPECT_TRUE(loadComputeShader(shader, origin(), "shaders/stage.comp"));
        EXPECT_GE(shader.getUniformLocation("fromFile"), 0);
        EXPECT_TRUE(withModule(log, "", OF_LOG_NOTICE).empty());
        EXPECT_NO_GL_ERROR();
    }
}
