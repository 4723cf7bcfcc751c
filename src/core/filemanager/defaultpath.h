#pragma once
// Numbered file paths (board_0.uzf, board_1.uzf, ...) in a default folder.

#include "core/common/errors.h"

#include <optional>
#include <string>

namespace tarnis::core::filemanager {

/// The default folder is missing or cannot be created.
class DefaultPathError : public OSError {
public:
    using OSError::OSError;
    const char* kind() const noexcept override { return "DefaultPathError"; }
};

/// Hands out numbered paths <prefix>_<n>.<postfix> in <device>/<subdir>. A name counts when it
/// starts with that pattern (board_7.uzf.bak counts as 7).
class DefaultPathManager {
public:
    DefaultPathManager(std::string device, std::string subdir = {}, std::string prefix = "board",
                       std::string postfix = "uzf");

    /// True when the root is an existing folder.
    bool is_default_path_available() const;
    /// The path for the next file: one number above the highest present, or 0.
    /// DefaultPathError when the root is missing or the folder cannot be created.
    std::string save_file_path() const;
    /// The path of the file with the highest number, or none. Errors as save_file_path.
    std::optional<std::string> open_file_path() const;

private:
    struct Last {
        std::string name;
        std::string number;  // decimal digits, any length
    };
    std::optional<Last> last_file() const;

    std::string _device;
    std::string _subdirs;
    std::string _directory;
    std::string _prefix;
    std::string _postfix;
};

}  // namespace tarnis::core::filemanager
