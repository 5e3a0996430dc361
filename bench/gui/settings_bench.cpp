// Settings files at sizes up to the 1 MiB limit, in a temporary data folder: a load of one
// long comment, a load of many indented siblings, and S (load, write, save) on them, each
// at four sizes with the fitted complexity (linear: time in proportion to the size), and
// the refusal of an 8 MiB file and of a file nested 150,000 levels deep.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "GLTestEnvironment.h"
#include "ofLog.h"
#include "ofParameter.h"
#include "ofParameterGroup.h"
#include "ofxSettingsDocument.h"

namespace {

using tamblor::test::TempDataFolder;

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file of `bytes` bytes, about.
std::string commentFile(size_t bytes) { return "<group><!--" + std::string(bytes - 40, 'c') + "--><Port>1</Port></group>\n"; }
std::string siblingsFile(size_t bytes) {
    std::string text = "<group>\n";
    while (text.size() + 20 < bytes) text += "\t<a>1</a>\n";
    return text + "</group>\n";
}

struct Group {
    ofParameter<std::string> host{"Host", "127.0.0.1"};
    ofParameter<std::string> port{"Port", "50051"};
    ofParameterGroup params;
    Group() {
        params.setName("group");
        params.add(host);
        params.add(port);
    }
};

template <std::string (*make)(size_t), bool save>
void BM_Settings(benchmark::State& state) {
    TempDataFolder data;
    ofSetLogLevel(OF_LOG_FATAL_ERROR);
    const size_t bytes = size_t(state.range(0)) << 10;
    writeFile(data.path() + "in.xml", make(bytes));
    Group g;
    for (auto _ : state) {
        ofxSettingsDocument doc;
        if (!doc.load("in.xml")) state.SkipWithError("the file was not read");
        if (save && !(doc.write(g.params) && doc.save("out.xml"))) state.SkipWithError("the file was not saved");
    }
    state.SetComplexityN(int64_t(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    ofSetLogLevel(OF_LOG_NOTICE);
}
#define SIZES ->Arg(128)->Arg(256)->Arg(512)->Arg(1020)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)
BENCHMARK_TEMPLATE(BM_Settings, commentFile, false)->Name("load/one_comment_KiB") SIZES;
BENCHMARK_TEMPLATE(BM_Settings, siblingsFile, false)->Name("load/indented_siblings_KiB") SIZES;
BENCHMARK_TEMPLATE(BM_Settings, siblingsFile, true)->Name("load_write_save/indented_siblings_KiB") SIZES;

// Files that are refused: too large (by its size, unread) and too deep (at level 257).
void BM_Refused(benchmark::State& state, const std::string& text) {
    TempDataFolder data;
    ofSetLogLevel(OF_LOG_FATAL_ERROR);
    writeFile(data.path() + "in.xml", text);
    for (auto _ : state) {
        ofxSettingsDocument doc;
        if (doc.load("in.xml")) state.SkipWithError("the file was read");
    }
    ofSetLogLevel(OF_LOG_NOTICE);
}
BENCHMARK_CAPTURE(BM_Refused, too_large_8MiB, commentFile(8 << 20))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Refused, nested_150000_levels, [] {
    std::string a, b;
    for (int i = 0; i < 150000; ++i) a += "<a>", b += "</a>";
    return a + b;
}())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
