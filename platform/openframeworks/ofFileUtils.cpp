/*
 * Provides path-string helpers that treat '/' and '\\' alike, ofFile, and a bounded whole-file
 * read. ofFile keeps a resolved path and a mode, and each call works on that path through stat,
 * access or a stream opened for that call only, so nothing stays open between calls. open()
 * resolves a relative path into the data folder and rewrites backslashes before it is stored.
 * ofReadFileText checks the type by path, opens without blocking, checks again through the
 * descriptor, and then reads in 64 KiB chunks measured against the limit.
 */
#include "ofFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "ofUtils.h"

namespace ofFilePath {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAbsolute(const std::string& path) { return !path.empty() && isSeparator(path[0]); }

// Returns the later of the two separators: in "a\\b/c" that is the '/', and in "a/b\\c" the '\\'.
// It returns npos when the path has neither.
static size_t lastSeparator(const std::string& path) {
    size_t a = path.find_last_of('/'), b = path.find_last_of('\\');
    if (a == std::string::npos) return b;
    if (b == std::string::npos) return a;
    return std::max(a, b);
}

std::string getAbsolutePath(const std::string& path, bool relativeToData) {
    if (isAbsolute(path)) return path;
    // The working directory ends with a separator, so plain concatenation works: "/home/x/" +
    // "a.txt".
    return relativeToData ? ofToDataPath(path) : getCurrentWorkingDirectory() + path;
}

// The trailing separator is kept: "/d/e/f.png" gives "/d/e/". The result is empty when the
// absolute path has no separator.
std::string getEnclosingDirectory(const std::string& path, bool relativeToData) {
    std::string abs = getAbsolutePath(path, relativeToData);
    size_t s = lastSeparator(abs);
    return s == std::string::npos ? std::string() : abs.substr(0, s + 1);
}

// The flag is ignored. "dir/" gives "", and a name with no separator comes back whole.
std::string getFileName(const std::string& path, bool) {
    size_t s = lastSeparator(path);
    return s == std::string::npos ? path : path.substr(s + 1);
}

// Only the file name is searched, so "a.b/c" has no extension. "x.tar.gz" gives "gz" and "x."
// gives "".
std::string getFileExt(const std::string& path) {
    std::string name = getFileName(path);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// "x.tar.gz" gives "x.tar", and ".hidden" gives "".
std::string getBaseName(const std::string& path) {
    std::string name = getFileName(path);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string addTrailingSlash(const std::string& path) {
    if (path.empty() || isSeparator(path.back())) return path;
    return path + "/";
}

// join("", "b") gives "b"; join("a", "b") and join("a/", "b") both give "a/b".
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (isSeparator(folder.back())) return folder + name;
    return folder + "/" + name;
}

std::string getCurrentWorkingDirectory() {
    char buffer[PATH_MAX];
    // If getcwd fails, for example because the path does not fit in PATH_MAX, "./" is returned.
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
    // Reference, WriteOnly and Append succeed whether or not the file exists; ReadOnly and
    // ReadWrite need it to exist.
    return mode == Reference || mode == WriteOnly || mode == Append || exists();
}

bool ofFile::exists() const {
    struct stat st;
    // An empty path means open() was never called, and it counts as missing without asking the
    // system.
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
    // Gives 0 both for an empty file and for one that cannot be looked at.
    return stat(path_.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

ofBuffer ofFile::readToBuffer() const {
    // A missing file, a directory or any other non-regular file gives an empty buffer, as does a
    // failed open.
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
    // The stream state after the write turns a short or failed write into false.
    return bool(out);
}

bool ofFile::doesFileExist(const std::string& path, bool relativeToData) {
    struct stat st;
    std::string abs = ofFilePath::getAbsolutePath(path, relativeToData);
    // Backslashes are rewritten as in open(), so this agrees with ofFile::exists() for the same
    // path.
    for (char& c : abs)
        if (c == '\\') c = '/';
    return stat(abs.c_str(), &st) == 0;
}

bool ofFile::removeFile(const std::string& path, bool relativeToData) {
    return std::remove(ofFilePath::getAbsolutePath(path, relativeToData).c_str()) == 0;
}

ofBuffer ofBufferFromFile(const std::string& path, bool binary) {
    // Through ofFile, so a relative path is looked for in the data folder, and a missing file
    // gives an empty buffer.
    return ofFile(path, ofFile::ReadOnly, binary).readToBuffer();
}

bool ofBufferToFile(const std::string& path, const ofBuffer& buffer, bool binary) {
    ofFile f(path, ofFile::WriteOnly, binary);
    return f.writeFromBuffer(buffer);
}

ofFileText ofReadFileText(const std::string& path, size_t limit) {
    ofFileText result;
    // ENOENT becomes Missing and any other error becomes Unreadable, with the system's message;
    // the text is always emptied.
    auto fail = [&](int error) {
        result.status = error == ENOENT ? ofFileText::Missing : ofFileText::Unreadable;
        result.reason = std::generic_category().message(error);
        result.text.clear();
        return result;
    };
    // Looked at before it is opened: opening a device can have effects of its own.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return fail(errno);
    // The type is recorded even when the file is refused, so a caller can name it with
    // ofFileTypeName.
    result.type = unsigned(st.st_mode & S_IFMT);
    auto refuse = [&]() {
        // A directory is reported with the EISDIR message; any other non-regular type gets "not a
        // regular file".
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        result.status = ofFileText::Unreadable;
        result.reason = "not a regular file";
        return result;
    };
    if (!S_ISREG(st.st_mode)) return refuse();
    // Non-blocking all the same: the name may have become a FIFO since it was looked at.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(errno);
    // Closes the descriptor on every return from here on, the early failures included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // The name may have been replaced between stat and open, so type and size are taken again from
    // what was actually opened.
    if (fstat(fd, &st) != 0) return fail(errno);
    result.type = unsigned(st.st_mode & S_IFMT);
    if (!S_ISREG(st.st_mode)) return refuse();
    auto tooLarge = [&](uint64_t size) {
        result.status = ofFileText::TooLarge;
        result.size = size;
        result.text.clear();
        return result;
    };
    // The limit is checked before anything is read: a 10 MB file against a 1 MB limit is TooLarge
    // with size 10 MB.
    if (uint64_t(st.st_size) > limit) return tooLarge(uint64_t(st.st_size));
    // Device and inode come from fstat, so they name the file that was read, whichever path led to
    // it.
    result.device = uint64_t(st.st_dev);
    result.inode = uint64_t(st.st_ino);
    result.text.reserve(size_t(st.st_size));
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A read interrupted by a signal before any data is simply retried.
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        result.text.append(chunk, size_t(n));
        if (result.text.size() > limit) return tooLarge(result.text.size());   // it grew after fstat
    }
    return result;
}

std::string ofFileTypeName(unsigned type) {
    // The argument is st_mode & S_IFMT, as stored in ofFileText::type; 0 or any unlisted value
    // gives "of an unknown type".
    switch (type) {
        case S_IFREG: return "a regular file";
        case S_IFDIR: return "a directory";
        case S_IFIFO: return "a FIFO";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        case S_IFSOCK: return "a socket";
        case S_IFLNK: return "a symbolic link";
        default: return "of an unknown type";
    }
}

std::string ofFindNulByte(const std::string& text) {
    const size_t at = text.find('\0');
    if (at == std::string::npos) return "";
    const size_t line = 1 + size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
    return "line " + std::to_string(line) + ", offset " + std::to_string(at);
}
