/*
 * Turns sender names into segment names and /dev/shm paths, checks names before use, and explains
 * from a file's mode why whatever already stands at a segment's path cannot serve as one.
 */
#include "SpoutSharedFrame.h"

#include <sys/stat.h>

namespace spout {

std::size_t bytesPerPixel(unsigned long dxgiFormat) {
    switch (dxgiFormat) {
    case kFormatRGBA16F: return 8;
    case kFormatBGRA8: return 4;
    default: return 0;
    }
}

// The first failing check picks the reason, and *why is written only on failure. The longest name
// kept is 255 minus the six bytes of "spout.", so 249.
bool isValidSenderName(const std::string& name, std::string* why) {
    std::string reason;
    if (name.empty())
        reason = "the name is empty";
    else if (name.find('/') != std::string::npos)
        reason = "the name contains a slash";
    else if (name.find('\0') != std::string::npos)
        reason = "the name contains a NUL character";
    else if (name.size() > kMaxSenderNameLength)
        reason = "the name is longer than " + std::to_string(kMaxSenderNameLength) + " bytes";
    if (!reason.empty() && why) *why = reason;
    return reason.empty();
}

std::string segmentName(const std::string& senderName) { return kSegmentPrefix + senderName; }

std::string segmentPath(const std::string& segment) { return "/dev/shm" + segment; }

std::string notASegment(unsigned mode, const std::string& segment) {
    // Anything that is not regular, a directory, a link, a FIFO or a socket (character or block
    // special files) is reported as a device.
    const char* what = S_ISREG(mode)    ? nullptr
                       : S_ISDIR(mode)  ? "a directory"
                       : S_ISLNK(mode)  ? "a symbolic link"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a device";
    return what ? std::string(what) + " stands at the segment's name (" + segmentPath(segment) + ")" : "";
}

std::string notASegmentAt(const std::string& segment) {
    struct stat st;
    // lstat rather than stat, so a symbolic link is reported as itself instead of being followed;
    // any failure, nothing there included, gives "".
    if (lstat(segmentPath(segment).c_str(), &st) != 0) return "";
    return notASegment(st.st_mode, segment);
}

}  // namespace spout
