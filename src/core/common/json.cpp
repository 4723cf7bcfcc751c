/*
 * Builds RapidJSON documents from text in memory or from a file, converts number text to typed
 * values, and writes values back as compact text. The parse functions differ in the stream and
 * flags they give to parse_stream(), where parse_events feeds the new document. PieceStream
 * presents text that arrives in pieces as one run of characters, fetching the next piece when the
 * current one is used up. Number conversion tries a cheap exact method first and falls back to
 * general ones.
 */
#include "core/common/json.h"

#include "core/common/jsonevents.h"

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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <locale.h>
#include <stdlib.h>

namespace tarnis::json {

namespace {

// Plain strtod follows the process locale, where the decimal sign may be a comma. The "C" locale
// is created on first use and kept for later calls.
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
    // 10^22 is the largest power of ten that a double holds exactly, so the table ends there.
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Digits before and after the point collect in one integer: "12.5e3" gives mantissa 125 and
    // exponent -1 + 3 = 2, hence 125 * 100 = 12500.
    std::uint64_t mantissa = 0;
    int digits = 0, exponent = 0;
    bool decimal = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        // Leading zeros do not count as digits, so "0.001" has one digit and exponent -3.
        if (mantissa != 0 || *p != '0')
            ++digits;
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        // Fifteen digits stay below 2^53, so the mantissa converts to double exactly. Stopping at
        // the sixteenth also keeps the integer far from overflow.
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
            // Stops before e can overflow on a long run of digits; such a number is left to the
            // general conversion.
            if (e > 1000)
                return false;
        }
        exponent += minus ? -e : e;
    }
    if (p != end || !decimal)
        return false;
    // Zero stays zero whatever its exponent, so this comes before the range test. The sign of
    // "-0.0" is kept.
    if (mantissa == 0) {
        out = negative ? -0.0 : 0.0;
        return true;
    }
    if (exponent < -22 || exponent > 22)
        return false;
    const double m = static_cast<double>(mantissa);
    // A negative exponent divides, because 100 is exact as a double and 0.01 is not: "1.25"
    // becomes 125 / 100 and is rounded only once.
    const double v = exponent < 0 ? m / powers[-exponent] : m * powers[exponent];
    out = negative ? -v : v;
    return true;
}

}  // namespace

// RapidJSON 1.1's full-precision conversion gives wrong values (and undefined behaviour) for
// some inputs, such as zero significands with exponents ("0e244" gave 5.4e-79) and integers
// beyond 2^64: numbers are converted here.
Number convert_number(const char* str, std::size_t length)
{
    // The attempts run in a fixed order: named values, the fast path, integers, and from_chars for
    // what is left. The kind starts as DOUBLE and is changed only where another one applies.
    Number n;
    const char* end = str + length;
    const bool negative = length > 0 && str[0] == '-';
    const char* magnitude = negative ? str + 1 : str;
    n.kind = Number::DOUBLE;
    if (magnitude < end && (*magnitude == 'N' || *magnitude == 'I')) {
        n.d = *magnitude == 'N' ? std::numeric_limits<double>::quiet_NaN()
              : negative        ? -std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::infinity();
        return n;
    }
    if (fast_decimal(magnitude, end, negative, n.d))
        return n;
    // Text without a point or exponent becomes an integer if one fits: "5" is UINT, "-5" INT and
    // "4294967296" UINT64. One that fits none, such as 18446744073709551616, falls through and
    // becomes a double.
    if (std::find_if(str, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
        if (negative) {
            int64_t i = 0;
            if (auto r = std::from_chars(str, end, i); r.ec == std::errc() && r.ptr == end) {
                // Only the lower bound needs a test, as a number with a minus sign is at most 0.
                if (i >= std::numeric_limits<int>::min()) {
                    n.kind = Number::INT;
                    n.i = static_cast<int>(i);
                } else {
                    n.kind = Number::INT64;
                    n.i64 = i;
                }
                return n;
            }
        } else {
            uint64_t u = 0;
            if (auto r = std::from_chars(str, end, u); r.ec == std::errc() && r.ptr == end) {
                if (u <= std::numeric_limits<unsigned>::max()) {
                    n.kind = Number::UINT;
                    n.u = static_cast<unsigned>(u);
                } else {
                    n.kind = Number::UINT64;
                    n.u64 = u;
                }
                return n;
            }
        }
    }
    auto r = std::from_chars(str, end, n.d);
    // from_chars reports too large and too small alike. strtod tells them apart: "1e999" gives
    // infinity and so TOO_BIG, while "1e-999" gives 0 and stays a DOUBLE.
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range (also subnormal results): the C library in the "C" locale decides;
        // too big is an error, as for the reader itself.
        n.d = c_locale_strtod(std::string(str, length));
        if (std::isinf(n.d))
            n.kind = Number::TOO_BIG;
    } else if (r.ec != std::errc() || r.ptr != end) {
        // Characters left over count as failure too, so "1x" is not read as 1.
        n.kind = Number::INVALID;
    }
    return n;
}

// Starts on a static NUL with the three pointers equal, so the first refill() counts zero bytes
// and a source without pieces still leaves a readable end character.
PieceStream::PieceStream(Source& source) : _source(&source)
{
    static char nothing = '\0';
    _begin = _current = _end = &nothing;
    refill();
    if (_end - _current >= 3 && std::memcmp(_current, "\xEF\xBB\xBF", 3) == 0) {
        _current += 3;
        // Moving _begin as well keeps the three bytes of the mark out of _count.
        _begin = _current;
    }
}

// After the last piece _current stays equal to _end and the byte there is read. The source
// therefore has to keep its last piece, and the NUL behind it, alive after signalling the end.
PieceStream::Ch PieceStream::next_piece()
{
    while (_current == _end && refill()) {
    }
    return *_current;
}

// An empty piece is the source's end signal; after it the source is not called again.
bool PieceStream::refill()
{
    if (_eof)
        return false;
    // Adds what was consumed of the old piece before _begin moves on, so _count becomes the offset
    // at which the next piece starts.
    _count += static_cast<std::size_t>(_current - _begin);
    const Piece piece = (*_source)();
    if (piece.size == 0) {
        _eof = true;
        _begin = _current;  // stays on the NUL after the last piece
        return false;
    }
    _begin = _current = piece.data;
    _end = _begin + piece.size;
    return true;
}

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

// Blanks may run across pieces, so the scan starts again after a successful refill() and ends at
// the first other character or at the end of the input.
void PieceStream::skip_whitespace()
{
    for (;;) {
        char* p = _current;
#ifdef __SSE2__
        const __m128i blank = _mm_set1_epi8(' '), line = _mm_set1_epi8('\n'), ret = _mm_set1_epi8('\r'),
                      tab = _mm_set1_epi8('\t');
        // Goes on only while 16 bytes remain, so the load does not read past the piece; the loop
        // further down handles the rest.
        while (_end - p >= 16) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i white = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(s, blank), _mm_cmpeq_epi8(s, line)),
                                               _mm_or_si128(_mm_cmpeq_epi8(s, ret), _mm_cmpeq_epi8(s, tab)));
            // One bit per byte, set where the byte is not blank. If three blanks precede a brace,
            // the lowest set bit is 3 and _current moves on by three.
            const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(white)) & 0xFFFFu;
            if (other != 0) {
                _current = p + __builtin_ctz(other);
                return;
            }
            p += 16;
        }
#endif
        while (p != _end && is_blank(*p))
            ++p;
        // Stored before refill(), which works out the consumed bytes from _current.
        _current = p;
        if (p != _end || !refill())
            return;
    }
}

// The flags win over result.Code(): depth first, then memory, then an oversized number. Each path
// throws, so control does not come back to the caller. A limit of 536870912 is printed as "512
// MiB".
void throw_parse_error(const rapidjson::ParseResult& result, bool too_deep, bool too_large, bool too_big,
                       std::uint64_t max_memory)
{
    if (too_deep)
        throw ValueError("The document is nested too deeply");
    if (too_large)
        throw ValueError("The document is too large: it would take more than " +
                         (max_memory >= (1u << 20) ? std::to_string(max_memory >> 20) + " MiB"
                                                   : std::to_string(max_memory) + " bytes") +
                         " of memory");
    throw ValueError(std::string("Invalid JSON: ") +
                     rapidjson::GetParseError_En(too_big ? rapidjson::kParseErrorNumberTooBig : result.Code()) +
                     " at offset " + std::to_string(result.Offset()));
}

namespace {

template <unsigned flags, typename Stream>
rapidjson::Document parse_stream(Stream& stream, rapidjson::SchemaValidator* validator, std::uint64_t max_memory,
                                 const std::vector<std::string>& unvalidated_items)
{
    rapidjson::Document doc;
    // Populate() passes its document to this function as the event handler and, when true comes
    // back, takes the value built there as the root.
    auto generate = [&](rapidjson::Document& handler) {
        return parse_events<flags>(stream, handler, validator, max_memory, unvalidated_items) == Parsed::COMPLETE;
    };
    doc.Populate(generate);  // a document takes every event: parse_events completes or throws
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

// With the in-situ flag strings are decoded inside text and the document points at them. The
// caller must keep text alive and unchanged as long as the document is used, and it no longer
// holds the original JSON afterwards.
rapidjson::Document parse_in_place(std::string& text, rapidjson::SchemaValidator* validator, std::uint64_t max_memory,
                                   const std::vector<std::string>& unvalidated_items)
{
    char* start = text.data();
    // Text shorter than three bytes simply compares unequal. The stream below takes no length and
    // relies on the NUL that std::string keeps at its end.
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
    // Read outside the try block, because the OSError already names the path; only parse errors
    // get it added.
    std::string text = read_file(path, max_bytes, what);
    // A UTF-8 byte order mark is not JSON but some editors write it (the reader skips it).
    try {
        // An in-situ parse would leave the returned document pointing into text, which is
        // destroyed on return.
        return parse(std::string_view(text), nullptr);
    } catch (const ValueError& e) {
        throw ValueError(std::string(e.what()) + " in " + path);
    }
}

std::string to_compact_text(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buf;
    // The flag lets NaN and infinities be written as NaN and Infinity, which convert_number()
    // accepts by their first letter. Without it the writer refuses such a value and the output
    // would stop there.
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteNanAndInfFlag>
        writer(buf);
    value.Accept(writer);
    return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace tarnis::json
