// Settings files written and read by panels, in a temporary data folder: the exact
// bytes, the rewrite rules, the round trip of every text form, the reading rules, bad
// and hostile files, and saves that fail. No window is needed: panels touch the GUI only
// when drawn.
#include <gtest/gtest.h>

#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Runs `body` in a child process after `prepare` (a limit, or another user) and brings
// back the text it returns; "child failed" when the child did not end as it should.
std::string inChild(const std::function<void()>& prepare, const std::function<std::string()>& body) {
    int out[2];
    if (pipe(out) != 0) return "child failed";
    pid_t child = fork();
    if (child < 0) return "child failed";
    if (child == 0) {
        close(out[0]);
        prepare();
        const std::string text = body();
        ssize_t written = write(out[1], text.data(), text.size());
        _exit(written == ssize_t(text.size()) ? 0 : 1);
    }
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

// For the cases about permissions: root reads and writes every file whatever its mode,
// so a child run as root becomes the unprivileged user nobody first.
void asUnprivilegedUser() {
    if (geteuid() != 0) return;
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
}

// The last error the body logged, or "no error".
std::string lastError(const LogCapture& log) {
    auto errors = log.messages(OF_LOG_ERROR);
    return errors.empty() ? "no error" : errors.back();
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

// What S on a panel of `file` logs last, in a child process after `prepare`.
std::string saveInChild(const std::function<void()>& prepare, const std::string& file) {
    return inChild(prepare, [&file] {
        LogCapture log;
        Small s;
        ofxPanel panel;
        panel.setup(s.params, file);
        panel.saveToFile(file);
        return lastError(log);
    });
}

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

// S where no file is writes the values and nothing else, whatever an earlier read or save
// left in the panel's document: neither the elements of a file read before nor the empty
// element of the root's name that a rewrite adds. A save over the new file then adds that
// one element, as over any file.
TEST(SettingsFile, ASaveWhereNoFileIsWritesTheValuesAlone) {
    std::string fresh = kSmallFile;
    fresh.replace(fresh.find("<Count>-3"), 9, "<Count>2");
    using Before = std::function<void(Small&, ofxPanel&, const std::string& folder)>;
    auto savedThenRemoved = [](bool thenLoad) -> Before {
        return [thenLoad](Small& s, ofxPanel& panel, const std::string& folder) {
            s.count = 2;
            panel.saveToFile("b.xml");
            panel.saveToFile("b.xml");
            std::remove((folder + "b.xml").c_str());
            if (thenLoad) panel.loadFromFile("b.xml");
        };
    };
    struct Case {
        const char* what;
        Before before;
    };
    const Case cases[] = {
        {"after reading another file",
         [](Small&, ofxPanel& panel, const std::string& folder) {
             writeFile(folder + "a.xml", "<Small><Unknown>u</Unknown><Count>2</Count></Small>");
             panel.loadFromFile("a.xml");
         }},
        {"after S, the file removed, and L", savedThenRemoved(true)},
        {"after S and the file removed", savedThenRemoved(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDataFolder data;
        LogCapture log;
        Small s;
        ofxPanel panel;
        panel.setup(s.params, "b.xml");
        c.before(s, panel, data.path());
        EXPECT_EQ(s.count.get(), 2);
        panel.saveToFile("b.xml");
        EXPECT_TRUE(anyContains(log.messages(OF_LOG_ERROR), "b.xml")) << "the missing file is named";
        EXPECT_EQ(readFile(data.path() + "b.xml"), fresh);
        panel.saveToFile("b.xml");
        std::string rewritten = fresh;
        rewritten.insert(rewritten.rfind("</Small>"), "\t<Small/>\n");
        EXPECT_EQ(readFile(data.path() + "b.xml"), rewritten);
    }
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
        // 1 MiB exactly, the largest file that is read.
        {"huge text", "<Small><Count>" + std::string((1 << 20) - 30, '9') + "</Count></Small>", false, INT_MAX, box0},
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

// ---- Hostile files ----------------------------------------------------------------------

// What a case puts at the file's path.
using Make = std::function<void(const std::string& path)>;
Make text(const std::string& t) {
    return [t](const std::string& path) { writeFile(path, t); };
}

std::string repeated(const std::string& piece, size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// `n` empty elements of distinct names.
std::string distinctNames(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<n" + std::to_string(i) + "/>";
    return s;
}

// `n` distinct attributes.
std::string attributes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=\"\"";
    return s;
}

// A regular file's bytes, or what else is there (read, a FIFO would wait for a writer).
std::string whatIsAt(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISREG(st.st_mode)) return readFile(path);
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISLNK(st.st_mode)) return "a link";
    return "something else";
}

std::string withPath(std::string line, const std::string& path) {
    size_t at = line.find('@');
    if (at != std::string::npos) line.replace(at, 1, path);
    return line;
}

// Files made to hurt. Loading each logs the one line given ("@" stands for the file's
// path), or none; Count is 7 where the file is read and keeps -3 where it is refused.
// Then S: either it logs the one line given and leaves what is at the name as it was,
// or it writes a file that reads back and keeps `kept` (a fresh file where the load
// emptied the document).
TEST(SettingsFile, HostileFiles) {
    const size_t limit = ofxSettingsDocument::kMaxFileSize;
    const std::string head = "<Small><Count>7</Count>";
    const std::string tooLarge = head + "<!--" + std::string(limit, 'c') + "--></Small>";
    const std::string doctype = "could not be parsed: it has a document type declaration (<!DOCTYPE ...>)";
    struct Case {
        const char* what;
        Make make;
        std::string loadLine;        // after `settings file "bad.xml" `
        int count;
        std::string saveLine = {};   // after `settings file "bad.xml" `
        std::string kept = {};
    };
    const std::vector<Case> cases = {
        {"larger than 1 MiB", text(tooLarge),
         "is too large to be read (@): " + std::to_string(tooLarge.size()) + " bytes, more than 1048576 (1 MiB)", -3},
        {"a comment just under the limit", text(head + "<!--" + std::string(limit - 2048, 'c') + "--></Small>"), "", 7,
         "", "\t<!--ccc"},
        {"DOCTYPE with an external DTD",
         text("<!DOCTYPE Small SYSTEM \"x.dtd\"><Small><Count>7</Count><Host>&foo;</Host></Small>"),
         doctype, -3},
        {"DOCTYPE declaring an entity",
         text("<!DOCTYPE Small [<!ENTITY foo \"10.0.0.9\">]><Small><Count>7</Count><Host>&foo;</Host></Small>"),
         doctype, -3},
        {"DOCTYPE of nested entities",
         text("<!DOCTYPE Small [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><Small><Count>7</Count><Host>&c;</Host></Small>"),
         doctype, -3},
        {"DOCTYPE after a declaration and a comment",
         text("<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE Small>\n<Small><Count>7</Count></Small>"),
         doctype, -3},
        {"an entity without a DTD", text("<Small><Count>7</Count><Host>&foo;</Host></Small>"),
         "could not be parsed: Undefined entity in line 1 column 29", -3},
        // Poco's name pool held 509 names and threw when full: at the load from 508 on,
        // at the write that filled it below that.
        {"497 distinct names", text(head + distinctNames(497) + "</Small>"), "", 7, "", "\t<n496/>\n"},
        {"505 distinct names", text(head + distinctNames(505) + "</Small>"), "", 7, "", "\t<n504/>\n"},
        {"60000 distinct names", text(head + distinctNames(60000) + "</Small>"), "", 7, "", "\t<n59999/>\n"},
        {"nested 100000 levels deep", text(nestedFile(100000)),
         "could not be parsed: its elements nest deeper than 256 levels", -3},
        {"256 attributes", text("<Small" + attributes(256) + "><Count>7</Count></Small>"), "", 7, "", " a255=\"\""},
        {"257 attributes", text("<Small" + attributes(257) + "><Count>7</Count></Small>"),
         "could not be parsed: an element has more than 256 attributes in line 1 column 0", -3},
        {"100000 indented siblings",
         text("<Small>\n\t<Count>7</Count>\n" + repeated("\t<a>1</a>\n", 100000) + "</Small>\n"), "", 7, "",
         "\t<a>1</a>\n\t<a>1</a>\n"},
        {"100000 comments around the root", text(repeated("<!---->", 100000) + head + "</Small>"), "", 7, "",
         "<!---->\n<!---->\n"},
        {"a value among 50000 comments",
         text("<Small><Count>7</Count><Host>" + repeated("a<!---->", 50000) + "</Host></Small>"), "", 7, "",
         "\t<Host>" + std::string(50000, 'a') + "<!---->\n\t\t<!---->\n"},   // the pieces read as one value
        {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
         "could not be read (@): Is a directory", -3, "could not be written (@): Is a directory"},
        {"a symbolic link to itself", [](const std::string& p) { ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0); },
         "could not be read (@): Too many levels of symbolic links", -3,
         "could not be written (@): Too many levels of symbolic links"},
        // Opened for reading, a FIFO waits for a writer: the frame loop would stop.
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "could not be read (@): not a regular file", -3, "could not be written (@): not a regular file"},
    };
    for (const auto& c : cases) {
        TempDataFolder data;
        const std::string path = data.path() + "bad.xml";
        const std::string file = "settings file \"bad.xml\" ";
        c.make(path);
        const std::string before = whatIsAt(path);
        Small s;
        ofxPanel panel;
        panel.setup(s.params, "bad.xml");
        {
            LogCapture log;
            panel.loadFromFile("bad.xml");
            auto errors = log.messages(OF_LOG_ERROR);
            if (c.loadLine.empty()) {
                EXPECT_TRUE(errors.empty()) << c.what << ": " << (errors.empty() ? "" : errors[0]);
            } else {
                ASSERT_EQ(errors.size(), 1u) << c.what;
                EXPECT_EQ(errors[0], withPath(file + c.loadLine, path)) << c.what;
            }
            EXPECT_EQ(s.count.get(), c.count) << c.what;
            EXPECT_EQ(s.box.get(), ofVec3f(8, 5, 8)) << c.what;
        }
        // S loads the file again (the same line), writes and saves.
        LogCapture log;
        panel.saveToFile("bad.xml");
        std::vector<std::string> expected;
        if (!c.loadLine.empty()) expected.push_back(withPath(file + c.loadLine, path));
        if (!c.saveLine.empty()) expected.push_back(withPath(file + c.saveLine, path));
        EXPECT_EQ(log.messages(OF_LOG_ERROR), expected) << c.what;
        if (!c.saveLine.empty()) {
            EXPECT_EQ(whatIsAt(path), before) << c.what << ": what is at the name stays";
            continue;
        }
        std::string saved = readFile(path);
        if (c.kept.empty()) EXPECT_EQ(saved, kSmallFile) << c.what << ": a fresh file";
        else EXPECT_NE(saved.find(c.kept), std::string::npos) << c.what << ": the file's own content stays";
        Small back;
        back.count = 0;
        ofxPanel reader;
        reader.setup(back.params, "bad.xml");
        log.clear();
        reader.loadFromFile("bad.xml");
        EXPECT_TRUE(log.messages(OF_LOG_ERROR).empty()) << c.what;
        EXPECT_EQ(back.count.get(), c.count) << c.what << ": the saved file reads back";
    }
}

// A file the program may not read names the reason, and changes nothing.
TEST(SettingsFile, AnUnreadableFileSaysWhy) {
    TempDataFolder data;
    chmod(data.path().c_str(), 0755);   // the child may be another user
    writeFile(data.path() + "locked.xml", "<Small><Count>7</Count></Small>");
    chmod((data.path() + "locked.xml").c_str(), 0);
    const std::string said = inChild(asUnprivilegedUser, [] {
        LogCapture log;
        Small s;
        ofxPanel panel;
        panel.setup(s.params, "locked.xml");
        panel.loadFromFile("locked.xml");
        return lastError(log) + " | Count " + std::to_string(s.count.get());
    });
    EXPECT_EQ(said, "settings file \"locked.xml\" could not be read (" + data.path() +
                        "locked.xml): Permission denied | Count -3");
}

// A rewrite that would take the file past the size limit is refused: the file could not
// be read back. The file stays as it was.
TEST(SettingsFile, ARewritePastTheLimitIsRefused) {
    TempDataFolder data;
    const std::string path = data.path() + "full.xml";
    const std::string head = "<Small><Count>7</Count><!--", tail = "--></Small>";
    const size_t fill = ofxSettingsDocument::kMaxFileSize - head.size() - tail.size();
    const std::string full = head + std::string(fill, 'c') + tail;
    writeFile(path, full);
    LogCapture log;
    Small s;
    ofxPanel panel;
    panel.setup(s.params, "full.xml");
    panel.loadFromFile("full.xml");
    EXPECT_EQ(s.count.get(), 7) << "1 MiB exactly is read";
    EXPECT_TRUE(log.messages(OF_LOG_ERROR).empty());
    panel.saveToFile("full.xml");
    auto errors = log.messages(OF_LOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    const std::string expected =
        "settings file \"full.xml\" could not be written (" + path + "): the settings would be ";
    EXPECT_EQ(errors[0].substr(0, expected.size()), expected) << errors[0];
    EXPECT_NE(errors[0].find(" bytes, more than 1048576 (1 MiB)"), std::string::npos) << errors[0];
    EXPECT_EQ(readFile(path), full);
}

// ---- Saves that fail, and what a save replaces ---------------------------------------------

// The names in the folder, but for the ones given.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A save that fails part of the way (here: the file size limit of the process, which
// stops a write after 100 bytes as a full disk would) leaves the old file whole, names
// the system's reason, and leaves no new file behind. In a child process, whose limit
// ends with it.
TEST(SettingsFile, ASaveThatFailsMidWriteLeavesTheOldFileWhole) {
    TempDataFolder data;
    const std::string path = data.path() + "base.xml";
    const std::string old = "<Small>\n\t<Count>7</Count>\n\t<Unknown>kept</Unknown>\n</Small>\n";
    writeFile(path, old);
    const auto limitFileSize = [] {
        signal(SIGXFSZ, SIG_IGN);   // a write past the limit then fails with EFBIG
        struct rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    const std::string line = saveInChild(limitFileSize, "base.xml");
    EXPECT_EQ(line, "settings file \"base.xml\" could not be written (" + path + "): File too large");
    EXPECT_EQ(readFile(path), old) << "the old file, byte for byte";
    EXPECT_EQ(folderNames(data.path()), std::vector<std::string>{"base.xml"}) << "no new file left behind";
}

TEST(SettingsFile, ASaveIntoAFolderThatMayNotBeWrittenSaysWhy) {
    TempDataFolder data;
    chmod(data.path().c_str(), 0755);   // the child may be another user
    std::filesystem::create_directory(data.path() + "locked");
    const std::string path = data.path() + "locked/base.xml";
    writeFile(path, "<Small/>");
    chmod((data.path() + "locked").c_str(), 0555);
    const std::string line = saveInChild(asUnprivilegedUser, "locked/base.xml");
    chmod((data.path() + "locked").c_str(), 0755);
    EXPECT_EQ(line, "settings file \"locked/base.xml\" could not be written (" + path + "): Permission denied");
    EXPECT_EQ(readFile(path), "<Small/>");
}

// A save replaces the file that a symbolic link points to (the link stays a link), keeps
// a replaced file's permission bits, and gives a new file the mode the umask allows.
TEST(SettingsFile, ASaveReplacesWhatALinkPointsToAndKeepsTheMode) {
    TempDataFolder data;
    Small s;
    ofxPanel panel;
    panel.setup(s.params, "link.xml");
    writeFile(data.path() + "real.xml", "<Small><Count>7</Count></Small>");
    chmod((data.path() + "real.xml").c_str(), 0640);
    ASSERT_EQ(symlink("real.xml", (data.path() + "link.xml").c_str()), 0);
    LogCapture log;
    panel.loadFromFile("link.xml");
    s.count = 9;
    panel.saveToFile("link.xml");
    EXPECT_TRUE(log.messages(OF_LOG_ERROR).empty());
    struct stat st;
    ASSERT_EQ(lstat((data.path() + "link.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is still a link";
    ASSERT_EQ(stat((data.path() + "real.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(readFile(data.path() + "real.xml").find("<Count>9</Count>"), std::string::npos);

    mode_t mask = umask(0);
    umask(mask);
    panel.saveToFile("fresh.xml");
    ASSERT_EQ(stat((data.path() + "fresh.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(folderNames(data.path()), (std::vector<std::string>{"fresh.xml", "link.xml", "real.xml"}));
}

// A write whose new names would not fit the document's name pool moves the document to a
// larger pool first; everything the file held survives, in its place.
TEST(SettingsFile, AWriteOfManyNewNamesKeepsEveryNodeOfTheFile) {
    TempDataFolder data;
    LogCapture log;
    writeFile(data.path() + "many.xml",
              "<!--before--><?app keep?><Wide mode=\"x\"><Old>o<![CDATA[<c>]]></Old><!--in--></Wide><!--after-->");
    ofParameterGroup wide;
    wide.setName("Wide");
    std::vector<ofParameter<int>> members(1000);
    for (int i = 0; i < 1000; ++i) wide.add(members[i].set("m" + std::to_string(i), i));
    ofxPanel panel;
    panel.setup(wide, "many.xml");
    panel.saveToFile("many.xml");
    EXPECT_TRUE(log.messages(OF_LOG_ERROR).empty());
    std::string expected =
        "<!--before-->\n<?app keep?>\n\n<Wide mode=\"x\">\n\t<Old>o<![CDATA[<c>]]></Old>\n\t<!--in-->\n\t<Wide/>\n";
    for (int i = 0; i < 1000; ++i) {
        std::string n = std::to_string(i);
        expected += "\t<m" + n + ">" + n + "</m" + n + ">\n";
    }
    expected += "</Wide>\n\n<!--after-->";
    EXPECT_EQ(readFile(data.path() + "many.xml"), expected);
}

}  // namespace
