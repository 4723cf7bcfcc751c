#pragma once
// The text form of board documents: one-space indents, ": ", pure ASCII with \u escapes,
// NaN/Infinity tokens, no newline at the end, the system's line ends.

#include "core/common/json.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <memory>
#include <string>

namespace tarnis::core::elements {

/// Deepest nesting of arrays and objects accepted from outside documents.
constexpr std::size_t kMaxJsonDepth = json::kMaxDepth;

/// The document text of `value`, handed out piece by piece so that it is never held whole.
/// `value` must outlive the object.
class DocumentText {
public:
    explicit DocumentText(const rapidjson::Value& value, bool sort_members = false);
    ~DocumentText();
    DocumentText(const DocumentText&) = delete;
    DocumentText& operator=(const DocumentText&) = delete;

    /// The next up to `size` bytes of the text; 0 at its end. ValueError when a string is not
    /// valid UTF-8.
    std::size_t read(char* buffer, std::size_t size);

private:
    struct State;
    std::unique_ptr<State> _state;
};

/// The document text of `value`; with `sort_members` the members of every object are written
/// in the order of their names (byte order). ValueError when a string is not valid UTF-8.
std::string document_text(const rapidjson::Value& value, bool sort_members = false);

/// Nesting depth of arrays and objects (a scalar has depth 0), computed without recursion.
std::size_t json_depth(const rapidjson::Value& value);

/// ValueError "The document is nested too deeply" when json_depth(value) > kMaxJsonDepth.
/// Checked before any recursive handling of outside documents.
void ensure_json_depth(const rapidjson::Value& value);

}  // namespace tarnis::core::elements
