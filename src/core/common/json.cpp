#include "core/common/json.h"

#include "core/common/errors.h"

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
#include <limits>
#include <cstring>
#include <fstream>
#include <sstream>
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

// Forwards the reader's events to a document but converts numbers itself: RapidJSON 1.1's
// full-precision conversion gives wrong values (and undefined behaviour) for some inputs, such as
// zero significands with exponents ("0e244" gave 5.4e-79) and integers beyond 2^64.
class NumberConverter {
public:
    explicit NumberConverter(rapidjson::Document& d) : _d(d) {}

    bool Null() { return _d.Null(); }
    bool Bool(bool b) { return _d.Bool(b); }
    bool Int(int i) { return _d.Int(i); }
    bool Uint(unsigned u) { return _d.Uint(u); }
    bool Int64(int64_t i) { return _d.Int64(i); }
    bool Uint64(uint64_t u) { return _d.Uint64(u); }
    bool Double(double v) { return _d.Double(v); }
    bool String(const char* str, rapidjson::SizeType length, bool copy) { return _d.String(str, length, copy); }
    bool StartObject() { return _d.StartObject(); }
    bool Key(const char* str, rapidjson::SizeType length, bool copy) { return _d.Key(str, length, copy); }
    bool EndObject(rapidjson::SizeType members) { return _d.EndObject(members); }
    bool StartArray() { return _d.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return _d.EndArray(elements); }

    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        const char* end = str + length;
        const bool negative = length > 0 && str[0] == '-';
        const char* magnitude = negative ? str + 1 : str;
        if (magnitude < end && (*magnitude == 'N' || *magnitude == 'I'))
            return _d.Double(*magnitude == 'N' ? std::numeric_limits<double>::quiet_NaN()
                                               : negative ? -std::numeric_limits<double>::infinity()
                                                          : std::numeric_limits<double>::infinity());
        if (std::find_if(str, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
            if (negative) {
                int64_t i = 0;
                if (auto r = std::from_chars(str, end, i); r.ec == std::errc() && r.ptr == end)
                    return i >= std::numeric_limits<int>::min() ? _d.Int(static_cast<int>(i)) : _d.Int64(i);
            } else {
                uint64_t u = 0;
                if (auto r = std::from_chars(str, end, u); r.ec == std::errc() && r.ptr == end)
                    return u <= std::numeric_limits<unsigned>::max() ? _d.Uint(static_cast<unsigned>(u))
                                                                     : _d.Uint64(u);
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
        return _d.Double(v);
    }

    bool too_big = false;

private:
    rapidjson::Document& _d;
};

}  // namespace

rapidjson::Document parse(const std::string& text)
{
    rapidjson::Document doc;
    rapidjson::ParseResult result;
    bool too_big = false;
    auto generate = [&](rapidjson::Document& handler) {
        NumberConverter converter(handler);
        rapidjson::Reader reader;
        rapidjson::MemoryStream memory(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
        result = reader.Parse<kReadFlags | rapidjson::kParseNumbersAsStringsFlag>(input, converter);
        too_big = converter.too_big;
        return !result.IsError();
    };
    doc.Populate(generate);
    if (result.IsError())
        throw ValueError(std::string("Invalid JSON: ") +
                         rapidjson::GetParseError_En(too_big ? rapidjson::kParseErrorNumberTooBig : result.Code()) +
                         " at offset " + std::to_string(result.Offset()));
    return doc;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw OSError("Cannot read file " + path + ": " + std::strerror(errno));
    const std::streamoff size = in.tellg();
    std::string text;
    if (size > 0) {
        text.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(text.data(), size);
        if (in.gcount() != size)
            throw OSError("Cannot read file " + path);
    } else {
        // Sizeless files (pipes, /proc): read to the end.
        in.clear();
        in.seekg(0);
        std::ostringstream buf;
        buf << in.rdbuf();
        text = buf.str();
    }
    if (in.bad())
        throw OSError("Cannot read file " + path);
    return text;
}

rapidjson::Document parse_file(const std::string& path)
{
    std::string text = read_file(path);
    // A UTF-8 byte order mark is not JSON but some editors write it.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    try {
        return parse(text);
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
