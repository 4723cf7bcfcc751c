#pragma once
// JSON reading shared by every reader of outside documents: UTF-8 text, full-precision numbers,
// NaN/Infinity accepted, iterative parsing (no recursion a hostile file can exhaust).

#include <rapidjson/document.h>

#include <string>

namespace tarnis::json {

/// Parse flags of every document the program reads.
constexpr unsigned kReadFlags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag |
                                rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

/// Parses UTF-8 text; ValueError "Invalid JSON: <reason> at offset N" on a syntax error.
rapidjson::Document parse(const std::string& text);

/// Reads a whole file as bytes; OSError "Cannot read file <path>: <reason>" when it cannot be read.
std::string read_file(const std::string& path);

/// read_file + parse; the ValueError names the file.
rapidjson::Document parse_file(const std::string& path);

/// Compact text of a value (for messages and tests).
std::string to_compact_text(const rapidjson::Value& value);

}  // namespace tarnis::json
