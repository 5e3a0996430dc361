/*
 * Swaps the framework's logger channel for one that stores every message in a mutex-guarded list,
 * and restores the previous channel and level at destruction, so captures nest. Readers copy the
 * list under the lock, so another thread can keep logging meanwhile.
 */
#include "LogCapture.h"

namespace tamblor::test {

struct LogCapture::Channel : public ofBaseLoggerChannel {
    mutable std::mutex mutex;
    std::vector<LogEntry> entries;
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back({level, module, message});
    }
};

LogCapture::LogCapture() : channel_(std::make_shared<Channel>()) {
    previous_ = ofGetLoggerChannel();
    previousLevel_ = ofGetLogLevel();
    ofSetLoggerChannel(channel_);
    // Verbose, so no message is dropped by level before it reaches the channel.
    ofSetLogLevel(OF_LOG_VERBOSE);
}

LogCapture::~LogCapture() {
    ofSetLoggerChannel(previous_);
    ofSetLogLevel(previousLevel_);
}

std::vector<LogEntry> LogCapture::entries() const {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    // A copy, so messages() and contains() scan it without holding the lock.
    return channel_->entries;
}

std::vector<std::string> LogCapture::messages(ofLogLevel level) const {
    std::vector<std::string> out;
    for (auto& e : entries())
        if (e.level == level) out.push_back(e.message);
    return out;
}

bool LogCapture::contains(const std::string& text) const {
    for (auto& e : entries())
        if (e.message.find(text) != std::string::npos) return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(channel_->mutex);
    channel_->entries.clear();
}

}  // namespace tamblor::test
