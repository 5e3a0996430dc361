// The framework's logger: ofLog at a level, with or without a module name, as a stream
// (ofLogNotice("module") << "text") or printf-style (ofLogNotice("module", "%s\n", s)).
// Thread-safe: the capture thread and the network worker log too. A channel can be
// replaced, which is how tests capture the exact lines a failure prints.
#pragma once

#include <cstdarg>
#include <memory>
#include <sstream>
#include <string>

enum ofLogLevel {
    OF_LOG_VERBOSE = 0,
    OF_LOG_NOTICE,
    OF_LOG_WARNING,
    OF_LOG_ERROR,
    OF_LOG_FATAL_ERROR,
    OF_LOG_SILENT,
};

std::string ofGetLogLevelName(ofLogLevel level);

// Receives every message that passes the level filter, one whole message at a time.
class ofBaseLoggerChannel {
public:
    virtual ~ofBaseLoggerChannel() = default;
    virtual void log(ofLogLevel level, const std::string& module, const std::string& message) = 0;
};

// The default channel: "[level] module: message" on the console (standard error for
// warnings and errors, standard output otherwise).
class ofConsoleLoggerChannel : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override;
};

void ofSetLoggerChannel(std::shared_ptr<ofBaseLoggerChannel> channel);
std::shared_ptr<ofBaseLoggerChannel> ofGetLoggerChannel();
void ofSetLogLevel(ofLogLevel level);   // the default level is OF_LOG_NOTICE
ofLogLevel ofGetLogLevel();

// One message; the text collected through << is sent when the object is destroyed.
class ofLog {
public:
    ofLog();                                   // notice, no module
    explicit ofLog(ofLogLevel level);
    ofLog(ofLogLevel level, const std::string& message);
    ofLog(ofLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    ~ofLog();
    ofLog(const ofLog&) = delete;
    ofLog& operator=(const ofLog&) = delete;

    template <class T>
    ofLog& operator<<(const T& value) {
        message_ << value;
        return *this;
    }

protected:
    ofLog(ofLogLevel level, std::string module, bool);
    void setFormatted(const char* format, va_list args);
    ofLogLevel level_;
    std::string module_;
    std::ostringstream message_;
    bool printed_ = false;
};

// ofLogNotice(), ofLogNotice("module"), ofLogNotice("module", "format", ...) and the same
// for the other levels.
#define OF_DECLARE_LOG_CLASS(Name, Level)                                                     \
    class Name : public ofLog {                                                               \
    public:                                                                                   \
        Name() : ofLog(Level, std::string(), true) {}                                         \
        explicit Name(const std::string& module) : ofLog(Level, module, true) {}              \
        Name(const std::string& module, const char* format, ...)                              \
            __attribute__((format(printf, 3, 4)));                                            \
    };
OF_DECLARE_LOG_CLASS(ofLogVerbose, OF_LOG_VERBOSE)
OF_DECLARE_LOG_CLASS(ofLogNotice, OF_LOG_NOTICE)
OF_DECLARE_LOG_CLASS(ofLogWarning, OF_LOG_WARNING)
OF_DECLARE_LOG_CLASS(ofLogError, OF_LOG_ERROR)
OF_DECLARE_LOG_CLASS(ofLogFatalError, OF_LOG_FATAL_ERROR)
#undef OF_DECLARE_LOG_CLASS
