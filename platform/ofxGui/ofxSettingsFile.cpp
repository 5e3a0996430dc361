#include "ofxSettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

std::string reasonOf(int error) { return std::generic_category().message(error); }

// A new file's mode comes from the umask, which cannot be read without setting it (and
// setting it, even back, races with other threads that create files).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            unsigned mask = 022;
            status >> std::oct >> mask;
            return mode_t(mask & 0777);
        }
        status.ignore(4096, '\n');
    }
    return 022;
}

// The file that a write to the path replaces: the path itself, or where the symbolic
// links there lead (a dangling link leads to the file it names, which is then created).
int resolveLinks(std::string path, std::string& target) {
    for (int hops = 0; hops < 40; ++hops) {   // the kernel's own bound on links in a path
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            target = path;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = path;
            return 0;
        }
        std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return errno;
        if (size_t(n) == link.size()) return ENAMETOOLONG;   // changed since lstat
        std::string to(link.data(), size_t(n));
        if (to.empty()) return ENOENT;
        size_t slash = path.rfind('/');
        path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    return ELOOP;
}

}  // namespace

std::string ofxReplaceSettingsFile(const std::string& path, const std::string& text) {
    std::string target;
    if (int error = resolveLinks(path, target)) return reasonOf(error);
    mode_t mode;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return reasonOf(EISDIR);
        if (!S_ISREG(st.st_mode)) return "not a regular file";
        mode = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = 0666 & ~currentUmask();
    } else {
        return reasonOf(errno);
    }

    // Beside the target, so that the rename stays within one file system.
    size_t slash = target.rfind('/');
    std::string temp =
        slash == std::string::npos ? "." + target : target.substr(0, slash + 1) + "." + target.substr(slash + 1);
    temp += ".XXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) return reasonOf(errno);
    int error = 0;
    if (fchmod(fd, mode) != 0) error = errno;
    for (size_t done = 0; !error && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else if (n == 0) error = EIO;
        else done += size_t(n);
    }
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        unlink(temp.c_str());
        return reasonOf(error);
    }
    return {};
}
