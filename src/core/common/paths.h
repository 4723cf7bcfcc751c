#pragma once
// Where the program finds its files.

#include <string>

namespace tarnis {

/// Folder of the running executable (absolute, no trailing separator). Data that ships with a
/// component (schemas, default options, native libraries) is found relative to it. Tests may
/// point it elsewhere with the environment variable TARNIS_DIST_DIR.
std::string executable_dir();

/// executable_dir() joined with a relative path.
std::string dist_path(const std::string& relative);

}  // namespace tarnis
