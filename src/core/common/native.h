#pragma once
// Which file of a native library family serves the running platform.

#include <initializer_list>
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

/// Checks a native library file before it is loaded: it must be a regular file, and on ELF
/// systems a complete one (its headers and every loaded segment inside the file; a truncated
/// library would end the program with SIGBUS when loaded). OSError "Cannot load <what> <path>:
/// <reason>".
void check_native_library(const std::string& path, const char* what);

/// The first of `symbols` that `resolve` does not find, or nullptr when it finds them all.
template <typename Resolve>
const char* first_missing_symbol(std::initializer_list<const char*> symbols, Resolve resolve)
{
    for (const char* symbol : symbols)
        if (!resolve(symbol))
            return symbol;
    return nullptr;
}

}  // namespace tarnis
