// Captures what the framework's logger receives while the object lives, one entry
// per message, so tests assert the exact line a failure produced.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ofLog.h"

namespace tamblor::test {

struct LogEntry {
    ofLogLevel level;
    std::string module;
    std::string message;
};

class LogCapture {
public:
    LogCapture();    // installs itself as the logger channel, verbose level
    ~LogCapture();   // restores the previous channel and level
    std::vector<LogEntry> entries() const;
    // Messages (module ignored) at exactly that level, in order.
    std::vector<std::string> messages(ofLogLevel level) const;
    bool contains(const std::string& text) const;   // in any message
    void clear();
private:
    struct Channel;
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<ofBaseLoggerChannel> previous_;
    ofLogLevel previousLevel_;
};

}  // namespace tamblor::test
