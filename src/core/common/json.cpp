#include "core/common/json.h"

#include "core/common/errors.h"
#include "core/common/files.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <locale.h>
#include <stdlib.h>

namespace tarnis::json {

namespace {

double c_locale_strtod(const std::string& text)
{
#ifdef _WIN32
    static _locale_t c_locale = _create_locale(LC_ALL, "C");
    return _strtod_l(text.c_str(), nullptr, c_locale);
#else
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c_locale);
#endif
}

// Decimal numbers with at most 15 significant digits and a decimal exponent within +-22 are
// converted exactly by one multiplication or division of two exactly represented doubles
// (Clinger's fast path); false for every other number and for integers (kept as integers).
bool fast_decimal(const char* p, const char* end, bool negative, double& out)
{
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t mantissa = 0;
    int digits = 0, exponent = 0;
    bool decimal = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (mantissa != 0 || *p != '0')
            ++digits;
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        if (digits > 15)
            return false;
    }
    if (p < end && *p == '.') {
        decimal = true;
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (mantissa != 0 || *p != '0')
                ++digits;
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            --exponent;
            if (digits > 15)
                return false;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        decimal = true;
        ++p;
        const bool minus = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        int e = 0;
        if (p == end)
            return false;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            e = e * 10 + (*p - '0');
            if (e > 1000)
                return false;
        }
        exponent += minus ? -e : e;
    }
    if (p != end || !decimal)
        return false;
    if (mantissa == 0) {
        out = negative ? -0.0 : 0.0;
        return true;
    }
    if (exponent < -22 || exponent > 22)
        return false;
    const double m = static_cast<double>(mantissa);
    const double v = exponent < 0 ? m / powers[-exponent] : m * powers[exponent];
    out = negative ? -v : v;
    return true;
}

// Forwards the reader's events to a document (and a schema validator) but converts numbers
// itself: RapidJSON 1.1's full-precision conversion gives wrong values (and undefined
// behaviour) for some inputs, such as zero significands with exponents ("0e244" gave 5.4e-79)
// and integers beyond 2^64. Also bounds the nesting depth and the memory the document takes.
class Reading {
public:
    Reading(rapidjson::Document& d, rapidjson::SchemaValidator* validator, std::uint64_t max_memory,
            const std::vector<std::string>& unvalidated_items)
        : _d(d), _validator(validator), _max_memory(max_memory), _unvalidated_items(unvalidated_items)
    {
    }

    bool Null()
    {
        return value(0) && feed([](auto& v) { return v.Null(); }) && _d.Null();
    }
    bool Bool(bool b)
    {
        return value(0) && feed([b](auto& v) { return v.Bool(b); }) && _d.Bool(b);
    }
    bool Int(int i)
    {
        return value(0) && feed([i](auto& v) { return v.Int(i); }) && _d.Int(i);
    }
    bool Uint(unsigned u)
    {
        return value(0) && feed([u](auto& v) { return v.Uint(u); }) && _d.Uint(u);
    }
    bool Int64(int64_t i)
    {
        return value(0) && feed([i](auto& v) { return v.Int64(i); }) && _d.Int64(i);
    }
    bool Uint64(uint64_t u)
    {
        return value(0) && feed([u](auto& v) { return v.Uint64(u); }) && _d.Uint64(u);
    }
    bool Double(double d)
    {
        return value(0) && feed([d](auto& v) { return v.Double(d); }) && _d.Double(d);
    }
    bool String(const char* str, rapidjson::SizeType length, bool copy)
    {
        return value(length + 1) && feed([&](auto& v) { return v.String(str, length, copy); }) &&
               _d.String(str, length, copy);
    }
    bool Key(const char* str, rapidjson::SizeType length, bool copy)
    {
        if (!value(length + 1) || !feed([&](auto& v) { return v.Key(str, length, copy); }))
            return false;
        const auto named = [&](const std::string& n) {
            return n.size() == length && n.compare(0, n.size(), str, length) == 0;
        };
        _unvalidated_next =
            _skip_depth == 0 && std::any_of(_unvalidated_items.begin(), _unvalidated_items.end(), named);
        return _d.Key(str, length, copy);
    }
    bool StartObject()
    {
        return open() && feed([](auto& v) { return v.StartObject(); }) && _d.StartObject();
    }
    bool EndObject(rapidjson::SizeType members)
    {
        --_depth;
        return feed([members](auto& v) { return v.EndObject(members); }) && _d.EndObject(members);
    }
    bool StartArray()
    {
        const bool unvalidated = _unvalidated_next;
        if (!open() || !feed([](auto& v) { return v.StartArray(); }))
            return false;
        if (unvalidated)
            _skip_depth = _depth;  // the items are not fed to the validator
        return _d.StartArray();
    }
    bool EndArray(rapidjson::SizeType elements)
    {
        if (_skip_depth == _depth)
            _skip_depth = 0;
        --_depth;
        return feed([elements](auto& v) { return v.EndArray(elements); }) && _d.EndArray(elements);
    }

    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        const char* end = str + length;
        const bool negative = length > 0 && str[0] == '-';
        const char* magnitude = negative ? str + 1 : str;
        if (magnitude < end && (*magnitude == 'N' || *magnitude == 'I'))
            return Double(*magnitude == 'N' ? std::numeric_limits<double>::quiet_NaN()
                          : negative        ? -std::numeric_limits<double>::infinity()
                                            : std::numeric_limits<double>::infinity());
        if (double fast = 0; fast_decimal(magnitude, end, negative, fast))
            return Double(fast);
        if (std::find_if(str, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
            if (negative) {
                int64_t i = 0;
                if (auto r = std::from_chars(str, end, i); r.ec == std::errc() && r.ptr == end)
                    return i >= std::numeric_limits<int>::min() ? Int(static_cast<int>(i)) : Int64(i);
            } else {
                uint64_t u = 0;
                if (auto r = std::from_chars(str, end, u); r.ec == std::errc() && r.ptr == end)
                    return u <= std::numeric_limits<unsigned>::max() ? Uint(static_cast<unsigned>(u)) : Uint64(u);
            }
        }
        double v = 0.0;
        auto r = std::from_chars(str, end, v);
        if (r.ec == std::errc::result_out_of_range) {
            // Out of range (also subnormal results): the C library in the "C" locale decides;
            // too big is an error, as for the reader itself.
            v = c_locale_strtod(std::string(str, length));
            if (std::isinf(v)) {
                too_big = true;
                return false;
            }
        } else if (r.ec != std::errc() || r.ptr != end) {
            return false;
        }
        return Double(v);
    }

    bool too_big = false;
    bool too_deep = false;
    bool too_large = false;

private:
    // Every value takes 16 bytes in the document, texts their length besides.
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
        if (_validator && _valid && _skip_depth == 0)
            _valid = event(*_validator);
        return true;
    }

    rapidjson::Document& _d;
    rapidjson::SchemaValidator* _validator;
    bool _valid = true;
    std::size_t _depth = 0;
    std::uint64_t _memory = 0;
    std::uint64_t _max_memory;
    const std::vector<std::string>& _unvalidated_items;
    bool _unvalidated_next = false;
    std::size_t _skip_depth = 0;
};

template <unsigned flags, typename Stream>
rapidjson::Document parse_stream(Stream& stream, rapidjson::SchemaValidator* validator, std::uint64_t max_memory,
                                 const std::vector<std::string>& unvalidated_items)
{
    rapidjson::Document doc;
    rapidjson::ParseResult result;
    Reading reading(doc, validator, max_memory, unvalidated_items);
    auto generate = [&](rapidjson::Document&) {
        rapidjson::Reader reader;
        result = reader.Parse<kReadFlags | rapidjson::kParseNumbersAsStringsFlag | flags>(stream, reading);
        return !result.IsError();
    };
    doc.Populate(generate);
    if (result.IsError()) {
        if (reading.too_deep)
            throw ValueError("The document is nested too deeply");
        if (reading.too_large)
            throw ValueError("The document is too large: it would take more than " +
                             (max_memory >= (1u << 20) ? std::to_string(max_memory >> 20) + " MiB"
                                                       : std::to_string(max_memory) + " bytes") +
                             " of memory");
        throw ValueError(
            std::string("Invalid JSON: ") +
            rapidjson::GetParseError_En(reading.too_big ? rapidjson::kParseErrorNumberTooBig : result.Code()) +
            " at offset " + std::to_string(result.Offset()));
    }
    return doc;
}

}  // namespace

rapidjson::Document parse(std::string_view text, rapidjson::SchemaValidator* validator, std::uint64_t max_memory,
                          const std::vector<std::string>& unvalidated_items)
{
    rapidjson::MemoryStream memory(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);  // skips a BOM
    return parse_stream<0>(input, validator, max_memory, unvalidated_items);
}

rapidjson::Document parse_in_place(std::string& text, rapidjson::SchemaValidator* validator, std::uint64_t max_memory,
                                   const std::vector<std::string>& unvalidated_items)
{
    char* start = text.data();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start += 3;
    rapidjson::InsituStringStream input(start);
    rapidjson::Document doc =
        parse_stream<rapidjson::kParseInsituFlag>(input, validator, max_memory, unvalidated_items);
    return doc;
}

std::string read_file(const std::string& path, std::uint64_t max_bytes, const char* what)
{
    return files::read_regular_file(path, max_bytes, what);
}

rapidjson::Document parse_file(const std::string& path, std::uint64_t max_bytes, const char* what)
{
    std::string text = read_file(path, max_bytes, what);
    // A UTF-8 byte order mark is not JSON but some editors write it (the reader skips it).
    try {
        return parse(std::string_view(text), nullptr);
    } catch (const ValueError& e) {
        throw ValueError(std::string(e.what()) + " in " + path);
    }
}

std::string to_compact_text(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteNanAndInfFlag>
        writer(buf);
    value.Accept(writer);
    return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace tarnis::json
