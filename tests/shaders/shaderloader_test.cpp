// The shader loader: key normalisation, include-line matching, include expansion against
// the registry, the generated registry against the shader folders, and stage set-up and
// program loading on a real context.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// ---- keys and include lines ---------------------------------------------------------

TEST(NormalizeShaderKey, SlashesBecomeBackslashesAndOnlyAsciiCapitalsAreLowered) {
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
    EXPECT_EQ(normalizeShaderKey("/SRC/Shaders/X.COMP"), normalizeShaderKey("/src/shaders/x.comp"));
}

TEST(MatchPragmaInclude, FollowsTheIncludeLineRules) {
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
        std::string name = "stale";
        EXPECT_EQ(matchPragmaInclude(c.line, name), c.match) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
    }
}

// ---- the generated registry ----------------------------------------------------------

TEST(EmbeddedShaders, HoldsEveryStageFileOfTheShaderFoldersByteForByte) {
    std::vector<std::string> dirs;
    std::stringstream list(TAMBLOR_SHADER_DIRS);
    for (std::string dir; std::getline(list, dir, '|');) dirs.push_back(dir);
    ASSERT_EQ(dirs.size(), 2u);

    size_t files = 0;
    for (const std::string& dir : dirs) {
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::string ext = entry.path().extension().string();
            if (ext != ".comp" && ext != ".vert" && ext != ".frag" && ext != ".geom") continue;
            ++files;
            std::string key = normalizeShaderKey(entry.path().string());
            const char* text = findEmbeddedShader(key);
            ASSERT_NE(text, nullptr) << key;
            EXPECT_EQ(std::string(text), readFile(entry.path())) << key;
        }
    }
    EXPECT_EQ(embeddedShaders.size(), files);
    for (const auto& [key, text] : embeddedShaders) EXPECT_EQ(key, normalizeShaderKey(key));
}

TEST(EmbeddedShaders, LookUpIsExactAndCaseSensitive) {
    ASSERT_FALSE(embeddedShaders.empty());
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
    const std::string dir = "\\fixture\\dir\\";
};

TEST_F(ExpandIncludes, EveryLineEndsWithALineFeed) {
    struct Case { std::string source, result; };
    const Case cases[] = {
        {"void main() {\n}", "void main() {\n}\n"},
        {"void main() {\n}\n", "void main() {\n}\n"},
        {"", ""},
        {"\n\n", "\n\n"},
        {"a\r\nb\r", "a\r\nb\r\n"},
    };
    LogCapture log;
    for (const Case& c : cases) EXPECT_EQ(expandIncludes(c.source, dir), c.result) << c.source;
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(ExpandIncludes, NestedIncludesResolveAgainstTheIncludingTextsFolder) {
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
    EXPECT_EQ(expandIncludes("#pragma include \"a.glsl\"\n"
                             "#pragma include \"A.glsl\"\n"
                             "#pragma include <\\fixture\\dir\\a.glsl>\n"
                             "end",
                             dir),
              "A\n\nA\n\nend\n");
    EXPECT_EQ(log.messages(OF_LOG_VERBOSE), std::vector<std::string>{"\\fixture\\dir\\a.glsl already included"});
    EXPECT_EQ(log.entries().front().module, "ofShader");
}

TEST_F(ExpandIncludes, AMissingIncludeIsReportedWithItsKeyAndStillRecorded) {
    LogCapture log;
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
    for (int i = 1; i <= 40; ++i)
        chain[dir + "t" + std::to_string(i) + ".glsl"] =
            "L" + std::to_string(i) + "\n#pragma include \"t" + std::to_string(i + 1) + ".glsl\"";
    ScopedShaderTexts texts(chain);
    LogCapture log;
    std::string expected;
    for (int i = 0; i <= 32; ++i) expected += "L" + std::to_string(i) + "\n";
    expected += std::string(33, '\n');   // the include at level 33 gives only its line feed
    EXPECT_EQ(expandIncludes("L0\n#pragma include \"t1.glsl\"", dir), expected);
    EXPECT_EQ(log.messages(OF_LOG_ERROR), std::vector<std::string>{limit});

    // A text that includes itself ends at the same limit, with one message.
    ScopedShaderTexts cycle({{dir + "self.glsl", "S\n#pragma include \"self.glsl\""}});
    log.clear();
    std::string result = expandIncludes("#pragma include \"self.glsl\"", dir);
    EXPECT_EQ(std::count(result.begin(), result.end(), 'S'), 32);
    EXPECT_EQ(log.messages(OF_LOG_ERROR), std::vector<std::string>{limit});
}

// ---- stage set-up and program loading on a real context ------------------------------

namespace {

// A compute stage that keeps one uniform alive, so the linked program shows which text
// the framework received.
std::string computeText(const std::string& uniform) {
    return " \n#version 430 core\nlayout(local_size_x = 1) in;\nuniform float " + uniform +
           ";\nlayout(std430, binding = 0) buffer Out { float v; };\nvoid main() {\n    v = " + uniform + ";\n}";
}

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
    std::string shaders() const { return data.path() + "shaders/"; }
};

TEST_F(ShaderStage, AFileThatGivesTextWinsWithoutNotice) {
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
    // Requested with capitals: the key, and the name in the notice, are lower case.
    const std::string path = shaders() + "IxIy.comp";
    ScopedShaderTexts texts({{normalizeShaderKey(path), computeText("fromRegistry")}});
    for (bool emptyFile : {false, true}) {
        if (emptyFile) writeFile(path, "");
        ofShader shader;
        LogCapture log;
        EXPECT_TRUE(setupShaderStage(shader, GL_COMPUTE_SHADER, path)) << emptyFile;
        ASSERT_TRUE(shader.linkProgram());
        EXPECT_GE(shader.getUniformLocation("fromRegistry"), 0);
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].level, OF_LOG_NOTICE);
        EXPECT_EQ(log.entries()[0].module, "");
        EXPECT_EQ(log.entries()[0].message, fallbackNotice("ixiy.comp"));
    }
}

TEST_F(ShaderStage, OnlyRegisteredTextsAreExpandedAgainstTheRegistry) {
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
    EXPECT_FALSE(setupShaderStage(shader, GL_COMPUTE_SHADER, shaders() + "file.comp"));
    EXPECT_TRUE(notices(log).empty());
}

TEST_F(ShaderStage, NoFileAndNoRegisteredTextIsLeftToTheFramework) {
    ofShader shader;
    LogCapture log;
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
    const std::string origin = data.path() + "owner.h";

    ofShader twoStages, threeStages, compute;
    LogCapture log;
    EXPECT_TRUE(loadShader(twoStages, origin, "shaders/pass.vert", "shaders/pass.frag", ""));
    EXPECT_GE(twoStages.getUniformLocation("tint"), 0);
    EXPECT_TRUE(loadShader(threeStages, origin, "shaders/pass.vert", "shaders/pass.frag", "shaders/points.geom"));
    EXPECT_TRUE(notices(log).empty());

    // A compute program from the registry alone.
    ScopedShaderTexts texts({{normalizeShaderKey(shaders() + "only.comp"), computeText("fromRegistry")}});
    EXPECT_TRUE(loadComputeShader(compute, origin, "shaders/only.comp"));
    EXPECT_GE(compute.getUniformLocation("fromRegistry"), 0);
    EXPECT_EQ(notices(log), std::vector<std::string>{fallbackNotice("only.comp")});

    // No stage text anywhere: the link reports the failure.
    ofShader broken;
    EXPECT_FALSE(loadComputeShader(broken, origin, "shaders/absent.comp"));
}
