#include "ofFileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ofUtils.h"

namespace ofFilePath {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAbsolute(const std::string& path) { return !path.empty() && isSeparator(path[0]); }

static size_t lastSeparator(const std::string& path) {
    size_t a = path.find_last_of('/'), b = path.find_last_of('\\');
    if (a == std::string::npos) return b;
    if (b == std::string::npos) return a;
    return std::max(a, b);
}

std::string getAbsolutePath(const std::string& path, bool relativeToData) {
    if (isAbsolute(path)) return path;
    return relativeToData ? ofToDataPath(path) : getCurrentWorkingDirectory() + path;
}

std::string getEnclosingDirectory(const std::string& path, bool relativeToData) {
    std::string abs = getAbsolutePath(path, relativeToData);
    size_t s = lastSeparator(abs);
    return s == std::string::npos ? std::string() : abs.substr(0, s + 1);
}

std::string getFileName(const std::string& path, bool) {
    size_t s = lastSeparator(path);
    return s == std::string::npos ? path : path.substr(s + 1);
}

std::string getFileExt(const std::string& path) {
    std::string name = getFileName(path);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string getBaseName(const std::string& path) {
    std::string name = getFileName(path);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string addTrailingSlash(const std::string& path) {
    if (path.empty() || isSeparator(path.back())) return path;
    return path + "/";
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (isSeparator(folder.back())) return folder + name;
    return folder + "/" + name;
}

std::string getCurrentWorkingDirectory() {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof(buffer))) return "./";
    return addTrailingSlash(buffer);
}

std::string getCurrentExeDir() { return ofGetExecutableDir(); }

}  // namespace ofFilePath

ofFile::ofFile(const std::string& path, Mode mode, bool binary) { open(path, mode, binary); }

bool ofFile::open(const std::string& path, Mode mode, bool binary) {
    // A backslash separates folders here too (shader keys are written with them).
    path_ = ofFilePath::getAbsolutePath(path);
    for (char& c : path_)
        if (c == '\\') c = '/';
    mode_ = mode;
    binary_ = binary;
    return mode == Reference || mode == WriteOnly || mode == Append || exists();
}

bool ofFile::exists() const {
    struct stat st;
    return !path_.empty() && stat(path_.c_str(), &st) == 0;
}
bool ofFile::isFile() const {
    struct stat st;
    return stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool ofFile::isDirectory() const {
    struct stat st;
    return stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool ofFile::canRead() const { return access(path_.c_str(), R_OK) == 0; }
std::string ofFile::getEnclosingDirectory() const { return ofFilePath::getEnclosingDirectory(path_); }
std::string ofFile::getFileName() const { return ofFilePath::getFileName(path_); }
std::string ofFile::getExtension() const { return ofFilePath::getFileExt(path_); }
uint64_t ofFile::getSize() const {
    struct stat st;
    return stat(path_.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

ofBuffer ofFile::readToBuffer() const {
    if (!isFile()) return ofBuffer();
    std::ifstream in(path_, std::ios::in | std::ios::binary);
    if (!in) return ofBuffer();
    std::ostringstream s;
    s << in.rdbuf();
    return ofBuffer(s.str());
}

bool ofFile::writeFromBuffer(const ofBuffer& buffer) {
    std::ofstream out(path_, std::ios::out | std::ios::binary |
                                 (mode_ == Append ? std::ios::app : std::ios::trunc));
    if (!out) return false;
    out.write(buffer.getData(), std::streamsize(buffer.size()));
    return bool(out);
}

bool ofFile::doesFileExist(const std::string& path, bool relativeToData) {
    struct stat st;
    std::string abs = ofFilePath::getAbsolutePath(path, relativeToData);
    for (char& c : abs)
        if (c == '\\') c = '/';
    return stat(abs.c_str(), &st) == 0;
}

bool ofFile::removeFile(const std::string& path, bool relativeToData) {
    return std::remove(ofFilePath::getAbsolutePath(path, relativeToData).c_str()) == 0;
}

ofBuffer ofBufferFromFile(const std::string& path, bool binary) {
    return ofFile(path, ofFile::ReadOnly, binary).readToBuffer();
}

bool ofBufferToFile(const std::string& path, const ofBuffer& buffer, bool binary) {
    ofFile f(path, ofFile::WriteOnly, binary);
    return f.writeFromBuffer(buffer);
}
