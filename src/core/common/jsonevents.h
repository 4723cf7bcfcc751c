#pragma once
// Reading a JSON document as a stream of events into any handler (a document, a model
// builder): the rules of json.h (own number conversion, bounded nesting and memory, schema
// validation during the parse) without building a document tree.

#include "core/common/json.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis::json {

/// A number of the document text, converted by our own locale-independent code.
struct Number {
    enum Kind { INT, UINT, INT64, UINT64, DOUBLE, TOO_BIG, INVALID } kind = INVALID;
    int i = 0;
    unsigned u = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    double d = 0.0;
};

/// Converts the text of a JSON number (also "NaN", "Infinity", "-Infinity"): integers stay
/// integers of the smallest fitting kind, decimals are rounded correctly; TOO_BIG for a
/// decimal beyond the range of double, INVALID for text that is no number.
Number convert_number(const char* text, std::size_t length);

/// The common plain decimal "[-]digits.digits" of at most 15 digits converted exactly (one
/// division of two exactly represented doubles); false for every other number, which
/// convert_number then takes.
inline bool plain_decimal(const char* p, std::size_t length, double& out)
{
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* end = p + length;
    const bool negative = p != end && *p == '-';
    p += negative ? 1 : 0;
    if (end - p > 16)
        return false;  // more than 15 digits and the point
    std::uint64_t mantissa = 0;
    const char* start = p;
    for (; p != end && static_cast<unsigned char>(*p - '0') <= 9; ++p)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p == start || p == end || *p != '.')
        return false;
    const char* fraction = ++p;
    for (; p != end && static_cast<unsigned char>(*p - '0') <= 9; ++p)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p != end || p == fraction)
        return false;
    const double v = static_cast<double>(mantissa) / powers[end - fraction];
    out = negative ? -v : v;
    return true;
}

/// A RapidJSON input stream over a document handed out in pieces by `source`, read in place
/// (kParseInsituFlag: texts are unescaped into the piece and handed out pointing into it).
/// Each call gives the next piece, followed in memory by a NUL byte and valid until the next
/// call; an empty piece ends the document. Pieces end between two tokens (no text or number
/// runs on into the next piece; after a line end, for instance). A leading UTF-8 byte order
/// mark is skipped and not counted in Tell().
class PieceStream {
public:
    using Ch = char;
    struct Piece {
        char* data = nullptr;
        std::size_t size = 0;
    };
    using Source = std::function<Piece()>;

    /// `source` must outlive the stream and its copies.
    explicit PieceStream(Source& source);

    // The NUL after each piece stops the reader's scans; only there is the next piece asked for.
    RAPIDJSON_FORCEINLINE Ch Peek()
    {
        const Ch c = *_current;
        if (RAPIDJSON_LIKELY(c != '\0') || _current != _end)
            return c;
        return next_piece();
    }
    RAPIDJSON_FORCEINLINE Ch Take()
    {
        const Ch c = Peek();
        if (RAPIDJSON_LIKELY(c != '\0') || _current != _end)
            ++_current;
        return c;
    }
    std::size_t Tell() const { return _count + static_cast<std::size_t>(_current - _begin); }

    /// Moves past blanks, tabs and line ends (the reader's SkipWhitespace, a block at a time).
    void skip_whitespace();

    // Writing in place, behind the reading position.
    Ch* PutBegin() { return _dst = _current; }
    void Put(Ch c) { *_dst++ = c; }
    void Flush() {}
    std::size_t PutEnd(Ch* begin) { return static_cast<std::size_t>(_dst - begin); }

private:
    Ch next_piece();  // the first byte of the next piece, NUL at the end of the document
    bool refill();

    Source* _source;
    char* _begin = nullptr;
    char* _current = nullptr;
    char* _end = nullptr;
    char* _dst = nullptr;
    std::size_t _count = 0;
    bool _eof = false;
};

/// Found by the reader through argument-dependent lookup, in place of its own loop.
inline void SkipWhitespace(PieceStream& stream)
{
    stream.skip_whitespace();
}

/// Forwards the reader's events to `Output` (and a schema validator) with the numbers
/// converted by convert_number, the nesting depth bounded by kMaxDepth and the memory a
/// document tree of the events would take bounded by `max_memory`. The items of arrays held by
/// members named in `unvalidated_items` are not fed to the validator. With
/// `stop_when_invalid` the parse stops where the validator finds the document invalid;
/// otherwise it goes on without feeding the validator any longer.
template <typename Output>
class Reading {
public:
    Reading(Output& output, rapidjson::SchemaValidator* validator, std::uint64_t max_memory,
            const std::vector<std::string>& unvalidated_items, bool stop_when_invalid = false)
        : _out(output),
          _validator(validator),
          _max_memory(max_memory),
          _unvalidated_items(unvalidated_items),
          _stop_when_invalid(stop_when_invalid)
    {
    }

    bool Null()
    {
        return value(0) && feed([](auto& v) { return v.Null(); }) && _out.Null();
    }
    bool Bool(bool b)
    {
        return value(0) && feed([b](auto& v) { return v.Bool(b); }) && _out.Bool(b);
    }
    bool Int(int i)
    {
        return value(0) && feed([i](auto& v) { return v.Int(i); }) && _out.Int(i);
    }
    bool Uint(unsigned u)
    {
        return value(0) && feed([u](auto& v) { return v.Uint(u); }) && _out.Uint(u);
    }
    bool Int64(int64_t i)
    {
        return value(0) && feed([i](auto& v) { return v.Int64(i); }) && _out.Int64(i);
    }
    bool Uint64(uint64_t u)
    {
        return value(0) && feed([u](auto& v) { return v.Uint64(u); }) && _out.Uint64(u);
    }
    bool Double(double d)
    {
        return value(0) && feed([d](auto& v) { return v.Double(d); }) && _out.Double(d);
    }
    bool String(const char* str, rapidjson::SizeType length, bool copy)
    {
        return value(length + 1) && feed([&](auto& v) { return v.String(str, length, copy); }) &&
               _out.String(str, length, copy);
    }
    bool Key(const char* str, rapidjson::SizeType length, bool copy)
    {
        if (!value(length + 1) || !feed([&](auto& v) { return v.Key(str, length, copy); }))
            return false;
        if (_skip_depth == 0 && !_unvalidated_items.empty()) {
            const auto named = [&](const std::string& n) {
                return n.size() == length && n.compare(0, n.size(), str, length) == 0;
            };
            _unvalidated_next = std::any_of(_unvalidated_items.begin(), _unvalidated_items.end(), named);
        }
        return _out.Key(str, length, copy);
    }
    bool StartObject()
    {
        return open() && feed([](auto& v) { return v.StartObject(); }) && _out.StartObject();
    }
    bool EndObject(rapidjson::SizeType members)
    {
        --_depth;
        return feed([members](auto& v) { return v.EndObject(members); }) && _out.EndObject(members);
    }
    bool StartArray()
    {
        const bool unvalidated = _unvalidated_next;
        if (!open() || !feed([](auto& v) { return v.StartArray(); }))
            return false;
        if (unvalidated)
            _skip_depth = _depth;  // the items are not fed to the validator
        return _out.StartArray();
    }
    bool EndArray(rapidjson::SizeType elements)
    {
        if (_skip_depth == _depth)
            _skip_depth = 0;
        --_depth;
        return feed([elements](auto& v) { return v.EndArray(elements); }) && _out.EndArray(elements);
    }

    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        if (double d = 0; plain_decimal(str, length, d))
            return Double(d);
        const Number n = convert_number(str, length);
        switch (n.kind) {
            case Number::INT:
                return Int(n.i);
            case Number::UINT:
                return Uint(n.u);
            case Number::INT64:
                return Int64(n.i64);
            case Number::UINT64:
                return Uint64(n.u64);
            case Number::DOUBLE:
                return Double(n.d);
            case Number::TOO_BIG:
                too_big = true;
                return false;
            case Number::INVALID:
                break;
        }
        bad_number = true;
        return false;
    }

    bool too_big = false;
    bool too_deep = false;
    bool too_large = false;
    bool bad_number = false;
    bool invalid = false;  ///< the validator stopped the parse (stop_when_invalid)

private:
    // Every value takes 16 bytes in a document tree, texts their length besides.
    bool value(std::uint64_t text_bytes)
    {
        _memory += 16 + text_bytes;
        if (_memory > _max_memory) {
            too_large = true;
            return false;
        }
        return true;
    }
    bool open()
    {
        if (++_depth > kMaxDepth) {
            too_deep = true;
            return false;
        }
        return value(0);
    }
    template <typename F>
    bool feed(F event)
    {
        _unvalidated_next = false;
        if (_validator && _valid && _skip_depth == 0) {
            _valid = event(*_validator);
            if (!_valid && _stop_when_invalid) {
                invalid = true;
                return false;
            }
        }
        return true;
    }

    Output& _out;
    rapidjson::SchemaValidator* _validator;
    bool _valid = true;
    std::size_t _depth = 0;
    std::uint64_t _memory = 0;
    std::uint64_t _max_memory;
    const std::vector<std::string>& _unvalidated_items;
    bool _stop_when_invalid;
    bool _unvalidated_next = false;
    std::size_t _skip_depth = 0;
};

/// Raises the ValueError of a failed parse: "The document is nested too deeply", "The
/// document is too large: ..." or "Invalid JSON: <reason> at offset N".
[[noreturn]] void throw_parse_error(const rapidjson::ParseResult& result, bool too_deep, bool too_large, bool too_big,
                                    std::uint64_t max_memory);

/// How a parse into a handler ended.
enum class Parsed { COMPLETE, STOPPED };

/// Parses `stream` into `output` through Reading (see there). COMPLETE when the whole document
/// was read; STOPPED when `output` refused an event or, with `stop_when_invalid`, the validator
/// found the document invalid. ValueError (throw_parse_error) for syntax errors and bounds.
template <unsigned flags, typename Stream, typename Output>
Parsed parse_events(Stream& stream, Output& output, rapidjson::SchemaValidator* validator,
                    std::uint64_t max_memory = kMaxDocumentMemory,
                    const std::vector<std::string>& unvalidated_items = {}, bool stop_when_invalid = false)
{
    Reading<Output> reading(output, validator, max_memory, unvalidated_items, stop_when_invalid);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        reader.Parse<kReadFlags | rapidjson::kParseNumbersAsStringsFlag | flags>(stream, reading);
    if (!result.IsError())
        return Parsed::COMPLETE;
    if (result.Code() == rapidjson::kParseErrorTermination && !reading.too_deep && !reading.too_large &&
        !reading.too_big && !reading.bad_number)
        return Parsed::STOPPED;
    throw_parse_error(result, reading.too_deep, reading.too_large, reading.too_big, max_memory);
}

}  // namespace tarnis::json

namespace rapidjson {
// The reader works on local copies of the stream (which its in-place reading of numbers needs).
template <>
struct StreamTraits<tarnis::json::PieceStream> {
    enum { copyOptimization = 1 };
};
}  // namespace rapidjson
