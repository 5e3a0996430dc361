/*
 * Keeps the logger's process-wide state, the channel and the level, in function-local statics
 * behind one mutex, and sends each ofLog message when the object is destroyed. The constructors
 * only collect text: streamed through operator<<, or formatted printf-style by setFormatted. The
 * destructor applies the level filter and copies the channel pointer under the state lock. It then
 * calls the channel under a second, write-only lock, so changing the level or channel never waits
 * for console output.
 */
#include "ofLog.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

namespace {
// Function-local statics are built on first use, so a log call made while other files' statics are
// being initialised still finds them ready.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ofBaseLoggerChannel>& channel() {
    static std::shared_ptr<ofBaseLoggerChannel> c = std::make_shared<ofConsoleLoggerChannel>();
    return c;
}
ofLogLevel& currentLevel() {
    static ofLogLevel level = OF_LOG_NOTICE;
    return level;
}
}  // namespace

std::string ofGetLogLevelName(ofLogLevel level) {
    switch (level) {
        case OF_LOG_VERBOSE: return "verbose";
        case OF_LOG_NOTICE: return "notice";
        case OF_LOG_WARNING: return "warning";
        case OF_LOG_ERROR: return "error";
        case OF_LOG_FATAL_ERROR: return "fatal";
        case OF_LOG_SILENT: return "silent";
    }
    return "";
}

void ofConsoleLoggerChannel::log(ofLogLevel level, const std::string& module, const std::string& message) {
    // The levels are ordered, so this sends warning, error and fatal lines to standard error.
    FILE* out = level >= OF_LOG_WARNING ? stderr : stdout;
    std::string line = "[" + ofGetLogLevelName(level) + "] ";
    if (!module.empty()) line += module + ": ";
    line += message;
    // A newline is added only when missing, so printf-style messages that already end in "\n" do
    // not get a blank line after them.
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

void ofSetLoggerChannel(std::shared_ptr<ofBaseLoggerChannel> c) {
    std::lock_guard<std::mutex> lock(logMutex());
    // A null channel brings back a console channel, so the destructor always has an object to
    // call.
    channel() = c ? std::move(c) : std::make_shared<ofConsoleLoggerChannel>();
}
std::shared_ptr<ofBaseLoggerChannel> ofGetLoggerChannel() {
    std::lock_guard<std::mutex> lock(logMutex());
    return channel();
}
void ofSetLogLevel(ofLogLevel level) {
    std::lock_guard<std::mutex> lock(logMutex());
    currentLevel() = level;
}
ofLogLevel ofGetLogLevel() {
    std::lock_guard<std::mutex> lock(logMutex());
    return currentLevel();
}

// Every public constructor delegates to the protected one with an empty module.
ofLog::ofLog() : ofLog(OF_LOG_NOTICE, std::string(), true) {}
ofLog::ofLog(ofLogLevel level) : ofLog(level, std::string(), true) {}
ofLog::ofLog(ofLogLevel level, const std::string& message) : ofLog(level, std::string(), true) {
    message_ << message;
}
ofLog::ofLog(ofLogLevel level, const char* format, ...) : ofLog(level, std::string(), true) {
    va_list args;
    va_start(args, format);
    setFormatted(format, args);
    va_end(args);
}
ofLog::ofLog(ofLogLevel level, std::string module, bool) : level_(level), module_(std::move(module)) {}

void ofLog::setFormatted(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // The first pass with a null buffer only measures the text. It uses a copy because a va_list
    // can be read only once. For "%d px" with 640, n is 6 and the buffer holds 7 bytes with the
    // terminating null.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // On a format error the message stays empty but is still sent unless filtered.
    if (n < 0) return;
    std::vector<char> buffer(size_t(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    message_ << buffer.data();
}

ofLog::~ofLog() {
    std::shared_ptr<ofBaseLoggerChannel> c;
    {
        std::lock_guard<std::mutex> lock(logMutex());
        // A message passes when its level is at least the current one: a warning (2) passes at
        // notice (1), and verbose (0) does not. The explicit SILENT test also drops messages
        // logged at level SILENT itself.
        if (level_ < currentLevel() || currentLevel() == OF_LOG_SILENT) return;
        // The copied shared_ptr keeps this channel alive even if ofSetLoggerChannel replaces it
        // before log runs.
        c = channel();
    }
    // One channel call at a time, so lines from several threads never interleave.
    static std::mutex writeMutex;
    std::lock_guard<std::mutex> lock(writeMutex);
    c->log(level_, module_, message_.str());
}

#define OF_DEFINE_LOG_FORMAT(Name, Level)                                          \
    Name::Name(const std::string& module, const char* format, ...)                 \
        : ofLog(Level, module, true) {                                             \
        va_list args;                                                              \
        va_start(args, format);                                                    \
        setFormatted(format, args);                                                \
        va_end(args);                                                              \
    }
// Each line defines the printf-style constructor of one level class, with the same va_list
// handling as ofLog's own.
OF_DEFINE_LOG_FORMAT(ofLogVerbose, OF_LOG_VERBOSE)
OF_DEFINE_LOG_FORMAT(ofLogNotice, OF_LOG_NOTICE)
OF_DEFINE_LOG_FORMAT(ofLogWarning, OF_LOG_WARNING)
OF_DEFINE_LOG_FORMAT(ofLogError, OF_LOG_ERROR)
OF_DEFINE_LOG_FORMAT(ofLogFatalError, OF_LOG_FATAL_ERROR)
