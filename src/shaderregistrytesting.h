// For tests only: extra texts that findEmbeddedShader also finds while an instance
// lives, so that loader cases can register fixtures of their own. The program never
// uses this; the built-in registry stays as the build made it and is searched first.
#pragma once

#include <initializer_list>
#include <map>
#include <string>

class ScopedShaderTexts {
public:
    // Keys are used exactly as given (pass normalised ones).
    explicit ScopedShaderTexts(std::map<std::string, std::string> texts);
    ScopedShaderTexts(std::initializer_list<std::pair<const std::string, std::string>> texts)
        : ScopedShaderTexts(std::map<std::string, std::string>(texts)) {}
    ~ScopedShaderTexts();
    ScopedShaderTexts(const ScopedShaderTexts&) = delete;
    ScopedShaderTexts& operator=(const ScopedShaderTexts&) = delete;

private:
    std::map<std::string, std::string> texts_;
    const std::map<std::string, std::string>* previous_;
};
