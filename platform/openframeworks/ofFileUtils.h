// Files and paths: ofBuffer, ofFile and ofFilePath.
// Paths may mix '/' and '\\' (shader keys use backslashes); both count as separators.
// A path is absolute when it starts with either separator, and files are opened with
// backslashes read as '/'. Nothing here throws: a
// missing or unreadable file reads as empty.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A whole file read only when it is a regular file no larger than the limit, with the
// reason when it is not read. Its type and size are known before it is opened, so a FIFO
// (which would block the open) or a device (which never ends) is never opened, and a
// file larger than the limit is never read.
struct ofFileText {
    enum Status { Read, Missing, TooLarge, Unreadable };
    Status status = Read;
    std::string text;      // Read: the whole file
    std::string reason;    // Unreadable: why, in the system's words ("Permission denied",
                           // "Is a directory", "not a regular file")
    uint64_t size = 0;     // TooLarge: the file's size
    unsigned type = 0;     // the file's type bits (S_IFMT of its mode), 0 when it could not be looked at
    uint64_t device = 0;   // Read: which file it was, the same for every path to it
    uint64_t inode = 0;
};
// The path is the system's (no data folder, no backslashes read as separators).
ofFileText ofReadFileText(const std::string& path, size_t limit);
// What a file of that type is, for a message: "a directory", "a FIFO", "a character
// device", ...
std::string ofFileTypeName(unsigned type);
// Where the first NUL byte of a text is, as "line L, offset N" (offset from 0), or ""
// when it holds none. GL takes a shader's text only up to its first NUL.
std::string ofFindNulByte(const std::string& text);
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
