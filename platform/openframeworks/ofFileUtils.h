// Files and paths: ofBuffer, ofFile and ofFilePath.
// Paths may mix '/' and '\\' (shader keys use backslashes); both count as separators.
// A path is absolute when it starts with either separator, and files are opened with
// backslashes read as '/'. Nothing here throws: a
// missing or unreadable file reads as empty.
#pragma once

#include <string>
#include <vector>

class ofBuffer {
public:
    ofBuffer() = default;
    ofBuffer(const char* data, size_t size) : data_(data, data + size) {}
    explicit ofBuffer(const std::string& text) : data_(text.begin(), text.end()) {}
    const char* getData() const { return data_.data(); }
    char* getData() { return data_.data(); }
    size_t size() const { return data_.size(); }
    std::string getText() const { return std::string(data_.begin(), data_.end()); }
    operator std::string() const { return getText(); }
    void set(const char* data, size_t size) { data_.assign(data, data + size); }
    void clear() { data_.clear(); }
private:
    std::vector<char> data_;
};

ofBuffer ofBufferFromFile(const std::string& path, bool binary = true);
bool ofBufferToFile(const std::string& path, const ofBuffer& buffer, bool binary = true);

class ofFile {
public:
    enum Mode { Reference, ReadOnly, WriteOnly, ReadWrite, Append };
    ofFile() = default;
    // A relative path is resolved against the data folder.
    explicit ofFile(const std::string& path, Mode mode = ReadOnly, bool binary = true);
    bool open(const std::string& path, Mode mode = ReadOnly, bool binary = true);
    bool exists() const;
    bool isFile() const;
    bool isDirectory() const;
    bool canRead() const;
    std::string path() const { return path_; }
    std::string getAbsolutePath() const { return path_; }
    std::string getEnclosingDirectory() const;   // ends with a separator
    std::string getFileName() const;
    std::string getExtension() const;
    uint64_t getSize() const;
    ofBuffer readToBuffer() const;               // empty when missing or unreadable
    bool writeFromBuffer(const ofBuffer& buffer);

    static bool doesFileExist(const std::string& path, bool relativeToData = true);
    static bool removeFile(const std::string& path, bool relativeToData = true);
private:
    std::string path_;
    Mode mode_ = Reference;
    bool binary_ = true;
};

namespace ofFilePath {
bool isSeparator(char c);
bool isAbsolute(const std::string& path);
std::string getEnclosingDirectory(const std::string& path, bool relativeToData = true);
std::string getFileName(const std::string& path, bool relativeToData = true);
std::string getBaseName(const std::string& path);
std::string getFileExt(const std::string& path);
// An absolute path stays unchanged; a relative one is taken inside the data folder.
std::string getAbsolutePath(const std::string& path, bool relativeToData = true);
std::string join(const std::string& folder, const std::string& name);
std::string addTrailingSlash(const std::string& path);
std::string getCurrentWorkingDirectory();
std::string getCurrentExeDir();
}  // namespace ofFilePath
