#pragma once
// INI documents with a default section, read with inih.
//
// Rules: keys of a section named "DEFAULT" count in every section; a section or a key given
// twice is a ValueError; key names are case-insensitive (kept in lower case), section names
// exact; values lose only their surrounding blanks (no inline comments: "1.0.0 ; old" is that
// whole text); keys keep their file order. Lines starting with ';' or '#' are comments,
// indented lines continue the previous value. Lines may be up to kMaxLineBytes long.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnis::ini {

class IniDocument {
public:
    using Items = std::vector<std::pair<std::string, std::string>>;

    /// Parses INI text; ValueError naming the line for malformed text and duplicates.
    static IniDocument parse(const std::string& text);
    /// Reads a UTF-8 regular file of at most files::kMaxSettingsFileBytes; OSError when it
    /// cannot be read.
    static IniDocument read_file(const std::string& path);

    /// Section names in file order, without DEFAULT.
    std::vector<std::string> sections() const;
    /// True for a section named exactly `section` (DEFAULT is not a section).
    bool has_section(const std::string& section) const;
    /// The value of `key` in `section`, else in DEFAULT; nothing when the section is missing.
    /// get("DEFAULT", key) reads the DEFAULT keys themselves.
    std::optional<std::string> get(const std::string& section, const std::string& key) const;
    /// The section's keys in file order followed by the DEFAULT keys it does not override.
    Items items(const std::string& section) const;
    /// The DEFAULT keys themselves, in file order.
    Items defaults() const;

    /// Sets a value, adding the section or key at the end when missing.
    void set(const std::string& section, const std::string& key, const std::string& value);
    /// Removes a key of the section itself; false when it had none.
    bool remove(const std::string& section, const std::string& key);
    /// The document as INI text (DEFAULT first), which parse() reads back equal.
    std::string to_text() const;

    static constexpr const char* kDefaultSection = "DEFAULT";
    /// Longest line read (comments too).
    static constexpr std::size_t kMaxLineBytes = 1u << 20;

private:
    struct Section {
        std::string name;
        Items items;
    };
    const Section* find(const std::string& name) const;

    std::vector<Section> _sections;  // including DEFAULT when present
};

}  // namespace tarnis::ini
