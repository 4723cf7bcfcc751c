#include "core/common/json.h"

#include "core/common/errors.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace tarnis::json {

namespace {

// RapidJSON's full-precision reader computes garbage for a real number whose digits are all
// zeros but that does not take its fast path ("0e244" gives 5.4e-79, "0.0e-30" 1.2e-240).
// Such numbers are rewritten as "0.0" or "-0.0" padded with blanks: the value is the same
// zero and the text keeps its length (error offsets stay right).
struct ZeroSpan {
    size_t start, length;
    bool negative;
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::vector<ZeroSpan> spans_of_zeros(const std::string& text)
{
    std::vector<ZeroSpan> spans;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < n && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            ++i;
            continue;
        }
        if (c != '-' && !is_digit(c)) {
            ++i;
            continue;
        }
        // A number token: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
        const size_t start = i;
        const bool negative = c == '-';
        if (negative)
            ++i;
        bool zeros = i < n && text[i] == '0' && !(i + 1 < n && is_digit(text[i + 1]));
        bool real = false, valid = i < n && is_digit(text[i]);
        while (i < n && is_digit(text[i]))
            ++i;
        if (i < n && text[i] == '.') {
            real = true;
            ++i;
            valid = valid && i < n && is_digit(text[i]);
            for (; i < n && is_digit(text[i]); ++i)
                zeros = zeros && text[i] == '0';
        }
        if (i < n && (text[i] == 'e' || text[i] == 'E')) {
            real = true;
            ++i;
            if (i < n && (text[i] == '+' || text[i] == '-'))
                ++i;
            valid = valid && i < n && is_digit(text[i]);
            while (i < n && is_digit(text[i]))
                ++i;
        }
        const size_t length = i - start;
        // Tokens no longer than "0.0" take the fast path; longer ones keep a blank after the
        // replacement, so it cannot run into what follows.
        const size_t canonical = negative ? 4 : 3;
        if (valid && real && zeros && length > canonical)
            spans.push_back({start, length, negative});
        if (i == start)
            ++i;
    }
    return spans;
}

}  // namespace

rapidjson::Document parse(const std::string& text_)
{
    std::string fixed;
    const std::vector<ZeroSpan> zeros = spans_of_zeros(text_);
    if (!zeros.empty()) {
        fixed = text_;
        for (const ZeroSpan& z : zeros) {
            std::string zero = z.negative ? "-0.0" : "0.0";
            zero.resize(z.length, ' ');
            fixed.replace(z.start, z.length, zero);
        }
    }
    const std::string& text = zeros.empty() ? text_ : fixed;
    rapidjson::Document doc;
    doc.Parse<kReadFlags>(text.data(), text.size());
    if (doc.HasParseError())
        throw ValueError(std::string("Invalid JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) +
                         " at offset " + std::to_string(doc.GetErrorOffset()));
    return doc;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw OSError("Cannot read file " + path + ": " + std::strerror(errno));
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        throw OSError("Cannot read file " + path);
    return buf.str();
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
