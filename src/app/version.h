/*
 * Holds the version as three compile-time numbers and builds the dotted text from them, so the two
 * cannot disagree.
 */
#pragma once
// The program's version record.

#include <string>

namespace tarnis::app {

struct Version {
    static constexpr int major = 1;
    static constexpr int minor = 1;
    static constexpr int release = 4;
    /// "1.1.4"
    static std::string full()
    {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release);
    }
};

}  // namespace tarnis::app
