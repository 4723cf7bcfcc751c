#pragma once
// Board documents read in one pass: the board is built from the parser's events, with the
// schema validated during the same parse, and no document tree in between.

#include "core/elements/board.h"

#include <rapidjson/schema.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::core::filemanager {

/// A board built from its document, with the document's "version".
struct BuiltBoard {
    elements::Board board;
    std::string version;
};

/// A document handed out in pieces: each call fills up to `size` bytes of `buffer` and returns
/// how many, 0 at the end; it must not throw.
using DocumentPieces = std::function<std::size_t(char* buffer, std::size_t size)>;

/// Builds the board of a board document (UTF-8, a leading byte order mark skipped) as
/// elements::Board::create_from_json builds it from the parsed document, feeding `validator`
/// (unless null; the items of the arrays named in `unvalidated_items` spared) during the same
/// parse. None when the document is anything but a valid board document: invalid for the
/// validator, a member missing, repeated, of another type or refused by the model (settings,
/// curves), no "version" (a Zeph document) — the caller then reads it the general way, which
/// names the fault. ValueError as json::parse for syntax errors, nesting and size bounds.
/// The text is read in place: afterwards it holds the unescaped texts, no longer the document.
std::optional<BuiltBoard> build_board(std::string& text, rapidjson::SchemaValidator* validator,
                                      const std::vector<std::string>& unvalidated_items = {});
/// The same, reading the document from `pieces` ahead of the parser in a thread of its own.
std::optional<BuiltBoard> build_board(const DocumentPieces& pieces, rapidjson::SchemaValidator* validator,
                                      const std::vector<std::string>& unvalidated_items = {});

}  // namespace tarnis::core::filemanager
