/*
 * Keeps one process-wide data root behind a mutex, which ofToDataPath puts before relative paths,
 * and measures elapsed time from one steady_clock instant taken at static initialisation.
 */
#include "ofUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

#include "ofFileUtils.h"

namespace {
// Function-local statics are built on first use, so callers from other files' static initialisers
// find them ready.
std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}
std::string& dataRoot() {
    static std::string root;   // empty: data/ beside the executable
    return root;
}
const auto startTime = std::chrono::steady_clock::now();
}  // namespace

int ofToInt(const std::string& text) { return ofFromString<int>(text); }
float ofToFloat(const std::string& text) { return ofFromString<float>(text); }
bool ofToBool(const std::string& text) {
    std::string t = ofToLower(text);
    return t == "true" || t == "1";
}

// readlink does not end the buffer with a zero, hence the explicit length n; the part up to the
// last slash is kept, so /opt/app/bin/run gives /opt/app/bin/.
std::string ofGetExecutableDir() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return "./";
    std::string path(buffer, size_t(n));
    return path.substr(0, path.find_last_of('/') + 1);
}

void ofSetDataPathRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(rootMutex());
    // The slash is added so that plain concatenation works: /tmp/d becomes /tmp/d/; an empty root
    // brings the default back.
    dataRoot() = root.empty() ? root : ofFilePath::addTrailingSlash(root);
}

std::string ofGetDataPathRoot() {
    std::lock_guard<std::mutex> lock(rootMutex());
    return dataRoot().empty() ? ofGetExecutableDir() + "data/" : dataRoot();
}

std::string ofToDataPath(const std::string& path, bool /*absolute*/) {
    if (ofFilePath::isAbsolute(path)) return path;
    return ofGetDataPathRoot() + path;
}

float ofGetElapsedTimef() {
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - startTime).count();
}
uint64_t ofGetElapsedTimeMillis() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime).count());
}
uint64_t ofGetElapsedTimeMicros() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - startTime).count());
}
void ofSleepMillis(int millis) { std::this_thread::sleep_for(std::chrono::milliseconds(millis)); }

std::string ofToLower(const std::string& text) {
    std::string out = text;
    // Only ASCII letters change; other bytes, such as UTF-8 sequences, pass through as they are.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}
std::string ofToUpper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}
