#include "SpoutSharedFrame.h"

namespace spout {

std::size_t bytesPerPixel(unsigned long dxgiFormat) {
    switch (dxgiFormat) {
    case kFormatRGBA16F: return 8;
    case kFormatBGRA8: return 4;
    default: return 0;
    }
}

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

}  // namespace spout
