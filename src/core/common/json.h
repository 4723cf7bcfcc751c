#pragma once
// JSON reading shared by every reader of outside documents: UTF-8 text, full-precision numbers,
// NaN/Infinity accepted, iterative parsing (no recursion a hostile file can exhaust), bounded
// nesting and memory, and schema validation during the same parse.

#include <rapidjson/document.h>
#include <rapidjson/schema.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis::json {

/// Parse flags of every document the program reads.
constexpr unsigned kReadFlags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag |
                                rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

/// Deepest nesting of arrays and objects accepted from outside documents.
constexpr std::size_t kMaxDepth = 1000;

/// Most memory a parsed document may take (16 bytes per value plus its texts). A board of
/// 50,000 points takes about 350 MiB; a document of nothing but zeros takes 8 bytes per byte of
/// text, so the bound stops such a document long before the memory runs out.
constexpr std::uint64_t kMaxDocumentMemory = 1ull << 30;

/// Parses UTF-8 text; ValueError "Invalid JSON: <reason> at offset N" on a syntax error,
/// "The document is nested too deeply" beyond kMaxDepth and "The document is too large: ..."
/// beyond `max_memory`. With a `validator` every event is also fed to it until it finds the
/// document invalid (the caller asks validator->IsValid()); the parse itself goes on. The items
/// of arrays held by members named in `unvalidated_items` are not fed to the validator (for
/// arrays whose schema has no rule for its items and whose items the caller checks itself);
/// the arrays themselves are.
rapidjson::Document parse(std::string_view text, rapidjson::SchemaValidator* validator = nullptr,
                          std::uint64_t max_memory = kMaxDocumentMemory,
                          const std::vector<std::string>& unvalidated_items = {});

/// parse() on text that is changed in place: the document's texts point into `text`, which
/// must outlive it (and hold no NUL byte; the parse ends at one). Faster: nothing is copied.
rapidjson::Document parse_in_place(std::string& text, rapidjson::SchemaValidator* validator = nullptr,
                                   std::uint64_t max_memory = kMaxDocumentMemory,
                                   const std::vector<std::string>& unvalidated_items = {});

/// Reads a whole regular file of at most `max_bytes` as bytes; OSError "Cannot read <what>
/// <path>: <reason>" when it cannot be read, is no regular file or is larger.
std::string read_file(const std::string& path, std::uint64_t max_bytes = 16ull << 20, const char* what = "file");

/// read_file + parse (a leading UTF-8 byte order mark is skipped); the ValueError names the file.
rapidjson::Document parse_file(const std::string& path, std::uint64_t max_bytes = 16ull << 20,
                               const char* what = "file");

/// Compact text of a value (for messages and tests).
std::string to_compact_text(const rapidjson::Value& value);

}  // namespace tarnis::json
