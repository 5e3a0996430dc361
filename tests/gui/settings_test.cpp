// Settings files written and read by panels, in a temporary data folder: the exact
// bytes, the rewrite rules, the round trip of every text form, the reading rules and
// bad files. No window is needed: panels touch the GUI only when drawn.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GLTestEnvironment.h"
#include "LogCapture.h"
#include "ofParameter.h"
#include "ofParameterGroup.h"
#include "ofxPanel.h"

namespace {

using tamblor::test::LogCapture;
using tamblor::test::TempDataFolder;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// A small group with one member of every kind.
struct Small {
    ofParameter<bool> flag{"Flag", true};
    ofParameter<int> count{"Count", -3, -10, 10};
    ofParameter<float> gain{"Gain", 0.25f, 0, 1};
    ofParameter<ofVec3f> box{"Box Size", ofVec3f(8, 5, 8)};
    ofParameter<std::string> host{"Host", "127.0.0.1"};
    ofParameter<int> maxLevel{"Max Level", 5, 1, 10};
    ofParameter<bool> hidden{"Hidden", true};
    ofParameterGroup inner, params;
    Small(const std::string& name = "Small") {
        inner.setName("Inner Group");
        inner.add(maxLevel);
        params.setName(name);
        params.add(flag);
        params.add(count);
        params.add(gain);
        params.add(box);
        params.add(host);
        params.add(inner);
        hidden.setSerializable(false);
        params.add(hidden);
    }
};

const char* kSmallFile =
    "<Small>\n"
    "\t<Flag>1</Flag>\n"
    "\t<Count>-3</Count>\n"
    "\t<Gain>0.25</Gain>\n"
    "\t<Box_Size>8, 5, 8</Box_Size>\n"
    "\t<Host>127.0.0.1</Host>\n"
    "\t<Inner_Group>\n"
    "\t\t<Max_Level>5</Max_Level>\n"
    "\t</Inner_Group>\n"
    "</Small>\n";

TEST(SettingsFile, ExactBytesOfAFreshFile) {
    TempDataFolder data;
    LogCapture log;
    Small s;
    ofxPanel panel;
    panel.setup(s.params, "small.xml");
    panel.saveToFile("small.xml");
    EXPECT_EQ(readFile(data.path() + "small.xml"), kSmallFile);
    // Writing reads the file first; a missing one is reported by name.
    EXPECT_TRUE(anyContains(log.messages(OF_LOG_ERROR), "small.xml")) << "missing file named";
}

// A rewrite over an existing file whose root is the group appends one empty element of
// the root's name, once; reading ignores it.
TEST(SettingsFile, RewriteAddsOneEmptyElementNamedLikeTheRoot) {
    for (std::string name : {"", "KKinectV2"}) {
        TempDataFolder data;
        LogCapture log;
        Small s(name);
        std::string root = name.empty() ? "group" : name;
        ofxPanel panel;
        panel.setup(s.params, "file.xml");
        panel.saveToFile("file.xml");
        std::string first = readFile(data.path() + "file.xml");
        EXPECT_EQ(count(first, "<" + root), 1u) << root;

        s.count = 7;
        panel.saveToFile("file.xml");
        std::string second = readFile(data.path() + "file.xml");
        std::string expected = first;
        expected.replace(expected.find("<Count>-3"), 9, "<Count>7");
        expected.insert(expected.rfind("</" + root + ">"), "\t<" + root + "/>\n");
        EXPECT_EQ(second, expected) << root;

        panel.saveToFile("file.xml");
        EXPECT_EQ(readFile(data.path() + "file.xml"), second) << "no further ones";

        s.count = 0;
        ofxPanel other;
        other.setup(s.params, "file.xml");
        other.loadFromFile("file.xml");
        EXPECT_EQ(s.count.get(), 7);
        EXPECT_TRUE(log.messages(OF_LOG_WARNING).empty());
    }
}

TEST(SettingsFile, RoundTripOfEveryTextForm) {
    TempDataFolder data;
    LogCapture log;
    Small s;
    ofParameter<float> tiny("Tiny", -1.5e-7f), big("Big", 123456.0f);
    ofParameter<std::string> blank("Blank", "   "), empty("Empty", ""), markup("Markup", "a <b> & \"c\" 'd'");
    ofParameter<int> low("Low", INT_MIN);
    for (ofAbstractParameter* p : std::vector<ofAbstractParameter*>{&tiny, &big, &blank, &empty, &markup, &low})
        s.params.add(*p);
    s.flag = false;
    s.count = 9;
    s.gain = 0.9f;
    s.box = ofVec3f(-1, 0.5f, 15);
    s.host = "10.0.0.2";
    s.maxLevel = 10;
    ofxPanel panel;
    panel.setup(s.params, "round.xml");
    panel.saveToFile("round.xml");

    std::vector<std::string> written;
    for (auto& m : s.params) written.push_back(m->toString());
    written.push_back(s.maxLevel.toString());
    s.flag = true;
    s.count = 0;
    s.gain = 0;
    s.box = ofVec3f();
    s.host = "";
    s.maxLevel = 1;
    tiny = 0;
    big = 0;
    blank = "x";
    empty = "x";
    markup = "";
    low = 0;
    panel.loadFromFile("round.xml");
    std::vector<std::string> read;
    for (auto& m : s.params) read.push_back(m->toString());
    read.push_back(s.maxLevel.toString());
    EXPECT_EQ(read, written);
    EXPECT_EQ(blank.get(), "   ");
    EXPECT_EQ(empty.get(), "");
    EXPECT_EQ(markup.get(), "a <b> & \"c\" 'd'");
    EXPECT_FALSE(s.flag.get());
    EXPECT_EQ(s.box.get(), ofVec3f(-1, 0.5f, 15));
    EXPECT_TRUE(log.messages(OF_LOG_WARNING).empty());
}

struct ChangeLog {
    std::vector<int> counts;
    void onCount(int& v) { counts.push_back(v); }
};

TEST(SettingsFile, ReadingRules) {
    TempDataFolder data;
    LogCapture log;
    Small s;
    ChangeLog changes;
    s.count.addListener(&changes, &ChangeLog::onCount);
    // The group as a child of another root, an unknown element, a bool as a word, a
    // missing element (Gain), a value for the member that is not serialisable.
    writeFile(data.path() + "rules.xml",
              "<settings>\n"
              "  <Other>keep me</Other>\n"
              "  <Small>\n"
              "    <Unknown>1</Unknown>\n"
              "    <Count>-3</Count>\n"
              "    <Flag>true</Flag>\n"
              "    <Hidden>0</Hidden>\n"
              "    <Inner_Group><Max_Level>2</Max_Level><Extra/></Inner_Group>\n"
              "  </Small>\n"
              "</settings>\n");
    s.gain = 0.5f;
    ofxPanel panel;
    panel.setup(s.params, "rules.xml");
    panel.loadFromFile("rules.xml");
    EXPECT_EQ(changes.counts, std::vector<int>{-3}) << "listeners run, also for an equal value";
    EXPECT_FALSE(s.flag.get()) << "a word does not convert: false";
    EXPECT_FLOAT_EQ(s.gain.get(), 0.5f) << "a missing element leaves the value";
    EXPECT_TRUE(s.hidden.get()) << "not serialisable: not read";
    EXPECT_EQ(s.maxLevel.get(), 2);
    EXPECT_TRUE(log.messages(OF_LOG_WARNING).empty());
    EXPECT_TRUE(log.messages(OF_LOG_ERROR).empty());

    // Writing keeps what it does not know, in its order, and appends what is missing.
    s.count = 4;
    panel.saveToFile("rules.xml");
    EXPECT_EQ(readFile(data.path() + "rules.xml"),
              "<settings>\n"
              "\t<Other>keep me</Other>\n"
              "\t<Small>\n"
              "\t\t<Unknown>1</Unknown>\n"
              "\t\t<Count>4</Count>\n"
              "\t\t<Flag>0</Flag>\n"
              "\t\t<Hidden>0</Hidden>\n"
              "\t\t<Inner_Group>\n"
              "\t\t\t<Max_Level>2</Max_Level>\n"
              "\t\t\t<Extra/>\n"
              "\t\t</Inner_Group>\n"
              "\t\t<Gain>0.5</Gain>\n"
              "\t\t<Box_Size>8, 5, 8</Box_Size>\n"
              "\t\t<Host>127.0.0.1</Host>\n"
              "\t</Small>\n"
              "</settings>\n");

    // A document without the group's element: a warning, nothing read.
    log.clear();
    writeFile(data.path() + "other.xml", "<Else><Count>1</Count></Else>");
    panel.loadFromFile("other.xml");
    EXPECT_EQ(s.count.get(), 4);
    EXPECT_EQ(log.messages(OF_LOG_WARNING).size(), 1u);
}

// Writing creates missing folders; a file that cannot be written is reported.
TEST(SettingsFile, WritingCreatesFoldersAndReportsFailures) {
    TempDataFolder data;
    LogCapture log;
    Small s;
    ofxPanel panel;
    panel.setup(s.params, "not/there/yet.xml");
    panel.saveToFile("not/there/yet.xml");
    EXPECT_EQ(readFile(data.path() + "not/there/yet.xml"), kSmallFile);

    log.clear();
    panel.saveToFile("not");   // a folder
    auto errors = log.messages(OF_LOG_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("could not be written"), std::string::npos);
}

// A file that went missing after a read leaves the panel's document as it was.
TEST(SettingsFile, MissingFileKeepsTheLastDocument) {
    TempDataFolder data;
    LogCapture log;
    Small s;
    writeFile(data.path() + "a.xml", "<Small><Unknown>u</Unknown><Count>2</Count></Small>");
    ofxPanel panel;
    panel.setup(s.params, "a.xml");
    panel.loadFromFile("a.xml");
    EXPECT_EQ(s.count.get(), 2);
    panel.saveToFile("b.xml");   // b.xml does not exist: the document of a.xml is written
    EXPECT_TRUE(anyContains(log.messages(OF_LOG_ERROR), "b.xml"));
    std::string b = readFile(data.path() + "b.xml");
    EXPECT_NE(b.find("<Unknown>u</Unknown>"), std::string::npos);
    EXPECT_NE(b.find("<Small/>"), std::string::npos);
}

// A well-formed file whose elements nest `depth` levels deep, Count set to 7 on the way.
std::string nestedFile(int depth) {
    std::string text = "<Small><Count>7</Count>";
    for (int i = 2; i <= depth; ++i) text += "<a>";
    for (int i = 2; i <= depth; ++i) text += "</a>";
    return text + "</Small>";
}

// Bad files: each is reported or converted, nothing crashes, and the panel goes on
// (an unparsable file is replaced by a fresh document at the next write).
TEST(SettingsFile, BadFiles) {
    struct Case {
        const char* what;
        std::string text;
        bool parseError;
        int count;          // Count after reading
        ofVec3f box;        // Box Size after reading
    };
    const ofVec3f box0(8, 5, 8);
    const std::vector<Case> cases = {
        {"not XML", "Half_Fps = 1\n", true, -3, box0},
        {"truncated", "<Small>\n\t<Count>7</Count>\n\t<Box_Si", true, -3, box0},
        {"empty file", "", true, -3, box0},
        // A settings file never pulls in other files.
        {"external entity",
         "<!DOCTYPE Small [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><Small><Host>&x;</Host></Small>", true, -3,
         box0},
        {"letters in an int", "<Small><Count>seven</Count></Small>", false, 0, box0},
        {"digits then letters", "<Small><Count>7x</Count></Small>", false, 7, box0},
        {"vector with two components", "<Small><Box_Size>1, 2</Box_Size></Small>", false, -3, ofVec3f(1, 2, 8)},
        {"huge int", "<Small><Count>123456789012345678901234567890</Count></Small>", false, INT_MAX, box0},
        // A component out of range ends the vector's reading: the rest keep their values.
        {"huge vector", "<Small><Box_Size>2, 1e999, 3</Box_Size></Small>", false, -3, ofVec3f(2, 5, 8)},
        {"huge text", "<Small><Count>" + std::string(1 << 20, '9') + "</Count></Small>", false, INT_MAX, box0},
        // Deeper than the walks over a document can go: refused whole, values kept.
        {"nested 100000 levels deep", nestedFile(100000), true, -3, box0},
        {"nested 256 levels deep, the deepest that is read", nestedFile(256), false, 7, box0},
        {"nested 257 levels deep", nestedFile(257), true, -3, box0},
    };
    for (const auto& c : cases) {
        TempDataFolder data;
        LogCapture log;
        Small s;
        writeFile(data.path() + "bad.xml", c.text);
        ofxPanel panel;
        panel.setup(s.params, "bad.xml");
        panel.loadFromFile("bad.xml");
        EXPECT_EQ(s.count.get(), c.count) << c.what;
        EXPECT_EQ(s.box.get(), c.box) << c.what;
        auto errors = log.messages(OF_LOG_ERROR);
        if (c.parseError) {
            ASSERT_EQ(errors.size(), 1u) << c.what;
            EXPECT_NE(errors[0].find("bad.xml"), std::string::npos) << c.what;
            EXPECT_NE(errors[0].find("parse"), std::string::npos) << c.what;
            EXPECT_EQ(log.messages(OF_LOG_WARNING).size(), 1u) << c.what << ": the emptied document";
        } else {
            EXPECT_TRUE(errors.empty()) << c.what;
        }
        // The panel goes on: a write succeeds and the file reads back.
        if (c.parseError) {
            panel.saveToFile("bad.xml");
            EXPECT_EQ(readFile(data.path() + "bad.xml"), kSmallFile) << c.what;
        }
    }
}

}  // namespace
