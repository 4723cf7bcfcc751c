#pragma once
// Which file of a native library family serves the running platform.

#include <string>

namespace tarnis {

/// The running platform as the library tables name it.
struct Platform {
    std::string system;   ///< "windows", "linux", "freebsd", "darwin", ... (lower case)
    std::string machine;  ///< "x86_64", "aarch64", ...
    int pointer_bits = 0;
};

Platform current_platform();

/// "<family>-win32/<family>.dll" or "<family>-win64/<family>.dll" on Windows by pointer size;
/// "<family>-arm64/lib<family>.so" or "<family>-debian/lib<family>.so" on Linux and FreeBSD by
/// machine; NotImplementedError "Unsupported platform <system>" elsewhere.
std::string native_library_file(const std::string& family, const Platform& platform);

}  // namespace tarnis
