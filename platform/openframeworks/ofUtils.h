// Small utilities: text conversion, the data folder and time.
#pragma once

#include <iomanip>
#include <sstream>
#include <string>

// The default stream form (six significant digits for floats).
template <class T>
std::string ofToString(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Fixed notation with exactly `precision` digits after the point (29.97 at 1 gives "30.0").
template <class T>
std::string ofToString(const T& value, int precision) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(precision) << value;
    return out.str();
}

// Conversion from text through the type's stream operator; text that does not convert
// leaves the value's default (0, false, ...).
template <class T>
T ofFromString(const std::string& text) {
    T value{};
    std::istringstream in(text);
    in >> value;
    return value;
}
template <>
inline std::string ofFromString<std::string>(const std::string& text) { return text; }

int ofToInt(const std::string& text);
float ofToFloat(const std::string& text);
bool ofToBool(const std::string& text);   // "true"/"1" give true (case-insensitive)

// The data folder: "data/" beside the executable unless tests set another root.
// A relative path is taken inside it; an absolute path stays as it is.
std::string ofToDataPath(const std::string& path, bool absolute = false);
void ofSetDataPathRoot(const std::string& root);
std::string ofGetDataPathRoot();
std::string ofGetExecutableDir();   // ends with '/'

float ofGetElapsedTimef();
uint64_t ofGetElapsedTimeMillis();
uint64_t ofGetElapsedTimeMicros();
void ofSleepMillis(int millis);

std::string ofToLower(const std::string& text);
std::string ofToUpper(const std::string& text);
