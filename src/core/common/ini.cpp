/*
 * Turns INI text into an ordered list of sections and keys, answers lookups with a fallback to the
 * default section, and writes the list back as text. For parsing, the text is split into lines
 * that inih pulls one at a time through Parser::reader. The reader classifies a line before inih
 * sees it, and Parser::handler then stores the key with the help of that classification. The first
 * error stays in the Parser and ends the feed; parse() throws it only after inih has returned.
 */
#include "core/common/ini.h"

#include "core/common/errors.h"
#include "core/common/files.h"

#include <ini.h>

#include <QFile>
#include <QString>

#include <algorithm>
#include <cctype>
#include <set>

namespace tarnis::ini {

namespace {

// Stored keys and keys looked up both pass through here, so "Port" and "PORT" meet as "port".
// QString also lowers letters beyond ASCII, which a bytewise conversion of UTF-8 would not.
std::string lower_key(const char* name)
{
    return QString::fromUtf8(name).toLower().toUtf8().toStdString();
}

// Feeds inih one line at a time, so that every handler call is known to come from the line
// last fed. That lets the parser see what inih does not report: section headers (also of
// empty sections, for the duplicate check) and continuation lines.
struct Parser {
    std::vector<std::string> lines;
    // Index of the line to feed next. As reader advances it before calling classify(), it is also
    // the number of the current line, counted from 1, in error texts.
    size_t next = 0;
    std::string current;         // the line being parsed by inih
    bool continuation = false;   // that line continues the previous value
    // Set by a stored key and cleared by a section header, so an indented first key of a section
    // is not taken for a continuation.
    bool have_prev_key = false;  // mirrors inih's "previous name" state
    bool in_section = false;
    std::string error;

    // IniDocument::Section is private, so the parser collects into a type of its own and parse()
    // moves the contents over.
    struct Section {
        std::string name;
        IniDocument::Items items;
    };
    std::vector<Section> sections;

    // Keeps only the first error. A non-empty error also makes reader stop feeding lines.
    void fail(const std::string& text)
    {
        if (error.empty())
            error = text + " (line " + std::to_string(next) + ")";
    }

    // Classifies the line about to be parsed, with inih's rules.
    void classify(const std::string& raw)
    {
        continuation = false;
        std::string line = raw;
        // The mark is removed from this copy only; with it in place, a header on the first line
        // would not be seen to start with a bracket.
        if (next == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        size_t start = 0;
        while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start])))
            ++start;
        // Blank and comment lines leave have_prev_key alone, so an indented line after them still
        // continues the earlier value.
        if (start == line.size() || line[start] == ';' || line[start] == '#')
            return;
        // Tested before the header, as after a key an indented "[x]" is more value text and not a
        // section.
        if (have_prev_key && start > 0) {
            continuation = true;
            return;
        }
        if (line[start] != '[')
            return;
        size_t end = start + 1;
        while (end < line.size() && line[end] != ']')
            ++end;
        if (end >= line.size() || line[end] != ']')
            return;  // inih reports the malformed header
        // The text between the brackets is kept exactly, so "[ a ]" and "[a]" are different
        // sections.
        const std::string name = line.substr(start + 1, end - start - 1);
        if (std::any_of(sections.begin(), sections.end(), [&](const Section& s) { return s.name == name; }))
            fail("Section '" + name + "' already exists");
        sections.push_back({name, {}});
        have_prev_key = false;
        in_section = true;
    }

    // Works as a line source in the manner of fgets: null ends the input, after the last line or
    // once an error is set. The size num includes the closing NUL, hence the + 1 in the length
    // test.
    static char* reader(char* str, int num, void* stream)
    {
        auto* p = static_cast<Parser*>(stream);
        if (p->next >= p->lines.size() || !p->error.empty())
            return nullptr;
        const std::string& line = p->lines[p->next++];
        if (line.size() + 1 > static_cast<size_t>(num)) {
            p->fail("Line is too long");
            return nullptr;
        }
        // Has to run before the line is handed over, because handler reads the continuation flag
        // for this very line.
        p->classify(line);
        std::copy(line.begin(), line.end(), str);
        str[line.size()] = '\0';
        return str;
    }

    // Called by inih for a key and for a continuation line, where name repeats the previous key.
    // Returning 0 marks the line as failed, but the text in error is what gets reported.
    static int handler(void* user, const char*, const char* name, const char* value)
    {
        auto* p = static_cast<Parser*>(user);
        if (!p->in_section) {
            p->fail("Key outside any section");
            return 0;
        }
        auto& items = p->sections.back().items;
        const std::string key = lower_key(name);
        // For "a = 1" followed by "  b", the second call brings name "a" and value "b", and the
        // stored value becomes "1", a line break and "b". Without this branch the second call
        // would be refused as a duplicate key.
        if (p->continuation && !items.empty() && items.back().first == key) {
            items.back().second += "\n";
            items.back().second += value;
            return 1;
        }
        if (std::any_of(items.begin(), items.end(), [&](const auto& kv) { return kv.first == key; })) {
            p->fail("Key '" + key + "' already exists in section '" + p->sections.back().name + "'");
            return 0;
        }
        items.emplace_back(key, value);
        p->have_prev_key = true;
        return 1;
    }
};

}  // namespace

IniDocument IniDocument::parse(const std::string& text)
{
    // The library's settings (global, set for every parse): lines up to kMaxLineBytes in a heap
    // buffer, and no inline comments, so that a value keeps everything but its surrounding blanks.
    ini_use_stack = false;
    ini_allow_realloc = false;
    // The 3 extra bytes hold a carriage return, a newline and the closing NUL after a line of
    // kMaxLineBytes.
    ini_initial_alloc = static_cast<int>(kMaxLineBytes + 3);
    ini_max_line = static_cast<int>(kMaxLineBytes + 3);
    ini_allow_inline_comments = false;
    Parser p;
    size_t pos = 0;
    while (pos < text.size()) {
        // A piece keeps its newline, and a last line without one is kept too. Empty text gives no
        // lines and so a document without sections.
        const size_t nl = text.find('\n', pos);
        const size_t end = nl == std::string::npos ? text.size() : nl + 1;
        p.lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    const int result = ini_parse_stream(&Parser::reader, &p, &Parser::handler, &p);
    // Looked at before inih's result because it names the cause; a handler that returned 0 makes
    // the result positive as well.
    if (!p.error.empty())
        throw ValueError(p.error);
    // A positive result is the number of the first line inih rejected, a negative one a failure
    // not tied to a line.
    if (result > 0)
        throw ValueError("Malformed INI text (line " + std::to_string(result) + ")");
    if (result < 0)
        throw ValueError("INI text could not be parsed");
    IniDocument doc;
    for (auto& s : p.sections)
        doc._sections.push_back({std::move(s.name), std::move(s.items)});
    return doc;
}

IniDocument IniDocument::read_file(const std::string& path)
{
    return parse(files::read_regular_file(path, files::kMaxSettingsFileBytes, "settings file"));
}

// The result points into _sections, so it must not be kept across a set() that may add a section.
const IniDocument::Section* IniDocument::find(const std::string& name) const
{
    for (const auto& s : _sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

std::vector<std::string> IniDocument::sections() const
{
    std::vector<std::string> names;
    for (const auto& s : _sections)
        if (s.name != kDefaultSection)
            names.push_back(s.name);
    return names;
}

bool IniDocument::has_section(const std::string& section) const
{
    return section != kDefaultSection && find(section) != nullptr;
}

// With x = 1 in DEFAULT and x = 2 in section "a", get("a", "x") gives 2, and 1 once the section's
// own key is removed. A key with an empty value counts as present and hides the default.
std::optional<std::string> IniDocument::get(const std::string& section, const std::string& key) const
{
    // DEFAULT is no section of its own, but its keys are read like one's.
    const Section* s = find(section);
    if (!s)
        return std::nullopt;
    const std::string k = lower_key(key.c_str());
    for (const auto& [name, value] : s->items)
        if (name == k)
            return value;
    if (const Section* d = find(kDefaultSection))
        for (const auto& [name, value] : d->items)
            if (name == k)
                return value;
    return std::nullopt;
}

// Own keys are copied first and only absent names are added, which gives the section precedence.
// DEFAULT itself, like a missing section, gives an empty list; defaults() reads it.
IniDocument::Items IniDocument::items(const std::string& section) const
{
    Items out;
    const Section* s = section == kDefaultSection ? nullptr : find(section);
    if (!s)
        return out;
    out = s->items;
    if (const Section* d = find(kDefaultSection))
        for (const auto& kv : d->items)
            if (std::none_of(out.begin(), out.end(), [&](const auto& o) { return o.first == kv.first; }))
                out.push_back(kv);
    return out;
}

IniDocument::Items IniDocument::defaults() const
{
    const Section* d = find(kDefaultSection);
    return d ? d->items : Items{};
}

// An existing key is overwritten in place and keeps its position. Setting a key in DEFAULT changes
// the fallback for the other sections.
void IniDocument::set(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string k = lower_key(key.c_str());
    auto it = std::find_if(_sections.begin(), _sections.end(), [&](const Section& s) { return s.name == section; });
    // The iterator is taken from insert(), since growing the vector invalidates the old end().
    if (it == _sections.end())
        it = _sections.insert(_sections.end(), Section{section, {}});
    for (auto& kv : it->items)
        if (kv.first == k) {
            kv.second = value;
            return;
        }
    it->items.emplace_back(k, value);
}

// The section stays even when its last key goes, and a DEFAULT key of the same name shows through
// again.
bool IniDocument::remove(const std::string& section, const std::string& key)
{
    const std::string k = lower_key(key.c_str());
    auto it = std::find_if(_sections.begin(), _sections.end(), [&](const Section& s) { return s.name == section; });
    if (it == _sections.end())
        return false;
    const auto before = it->items.size();
    it->items.erase(std::remove_if(it->items.begin(), it->items.end(), [&](const auto& kv) { return kv.first == k; }),
                    it->items.end());
    return it->items.size() != before;
}

std::string IniDocument::to_text() const
{
    std::string out;
    auto write = [&out](const Section& s) {
        if (!out.empty())
            out += "\n";
        out += "[" + s.name + "]\n";
        for (const auto& [k, v] : s.items) {
            std::string value = v;
            // The tab makes the next line indented, so that parse() takes it for a continuation.
            // The search resumes at p + 2, behind the line break and the tab just inserted.
            for (size_t p = value.find('\n'); p != std::string::npos; p = value.find('\n', p + 2))
                value.insert(p + 1, "\t");
            out += k + " = " + value + "\n";
        }
    };
    if (const Section* d = find(kDefaultSection))
        write(*d);
    for (const auto& s : _sections)
        if (s.name != kDefaultSection)
            write(s);
    return out;
}

}  // namespace tarnis::ini
