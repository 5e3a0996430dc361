// The shader loader: builds an ofShader program from stage files named relative to the
// folder of the owner's header (its origin). A stage file that gives text is used as it
// is; otherwise the registered copy of embeddedShaders is used, with a notice, and its
// include lines are expanded against the registry (never against files).
// Files read at run time are edited by hand, so a broken one never costs the program:
// - a file that gives no shader text (missing, empty, a directory or anything else that
//   is not a regular file, unreadable, holding a NUL byte) is passed over for the
//   registered copy, with one line saying what the file is ("Can't find" when missing);
// - a file larger than ofShader::maxSourceSize (1 MiB) is refused unread, and counts as
//   a text that failed;
// - a program is built aside and replaces the owner's only once every stage compiled and
//   it linked. When it fails and the owner holds a linked program (F5), the owner keeps
//   it, with one line ending in "kept the running program"; when the owner holds none
//   (the first load), the failed stages are taken from the registry, so the program
//   works. A stage with neither file nor registered copy stays as the framework leaves it.
// Callers need not look at the results. Main thread only, with the GL context current;
// keeps no state between calls.
#pragma once

#include <string>
#include <vector>

#include "ofConstants.h"

class ofShader;

// The work-group edge of every compute program of the system: each defines
// WORK_GROUP_SIZE 32 and a local size of 32 x 32 x 1.
constexpr int WORK_GROUP_SIZE = 32;

// Forward slashes become backslashes and 'A'..'Z' become lower case; nothing else changes.
std::string normalizeShaderKey(std::string path);

// The registered text under exactly that key, or nullptr.
const char* findEmbeddedShader(std::string key);

// Sets up one stage (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER or
// GL_COMPUTE_SHADER) from the file at path, or from the registry when the file gives no
// text or is refused. Returns the framework's compile result.
bool setupShaderStage(ofShader& shader, GLenum type, std::string path);

// Stage paths are relative to the folder of origin (e.g. "shaders/pass.vert"); an empty
// path means no such stage. Every given stage is set up and the program linked aside;
// the shader takes it as said above. Returns whether the shader took a program that
// linked.
bool loadShader(ofShader& shader, std::string origin, std::string vert, std::string frag, std::string geom);
bool loadComputeShader(ofShader& shader, std::string origin, std::string comp);

// Replaces each include line with the registered text it names (followed by an empty
// line). Include names resolve against sourceDirectory (ending in a backslash). Nesting
// stops beyond 32 levels; a missing include or one already recorded is dropped.
std::string expandIncludes(std::string source, std::string sourceDirectory);
// The recursive form: included holds the keys recorded so far in this expansion.
std::string expandIncludes(std::string source, std::vector<std::string>& included, int level,
                           std::string sourceDirectory);

// Whether line is "#pragma include <name>" (or "name", 'name', or any token of two or
// more characters); name becomes the token without its first and last characters, or ""
// when the line is no include line.
bool matchPragmaInclude(std::string line, std::string& name);
