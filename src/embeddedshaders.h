// The shader registry: the text of every stage file of the application's and the
// optical-flow add-on's shaders/ folders, compiled into the program so that it runs
// where the source tree is absent. The build generates its definition (src/shaders.cmake);
// keys are normalizeShaderKey of each file's absolute path at build time.
// Complete before main, never changed afterwards; read it through findEmbeddedShader.
#pragma once

#include <map>
#include <string>

extern const std::map<std::string, const char*> embeddedShaders;
