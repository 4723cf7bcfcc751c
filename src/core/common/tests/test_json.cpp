/*
 * Checks the JSON parser's limits, its validation against a schema, and the accuracy of its
 * numbers. The limit tests build large or deeply nested texts with small helpers and compare the
 * exact error message. The schema test attaches a rapidjson validator to the parse and looks at
 * its verdict and at the document separately. The number tests compare the results with strtod and
 * compare the in-place parse with the copying one.
 */
#include "core/common/errors.h"
#include "core/common/json.h"

#include <gtest/gtest.h>

#include <rapidjson/schema.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

using namespace tarnis;

namespace {

// Success comes back as the word "parsed", so one table can hold both refused and accepted texts.
// Exceptions other than ValueError pass through and fail the test.
std::string error_of(const std::string& text, std::uint64_t max_memory)
{
    try {
        json::parse(text, nullptr, max_memory);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "parsed";
}

// Puts commas between the items only: "[", "0", 3 and "]" give "[0,0,0]".
std::string repeated(const std::string& open, const std::string& item, std::size_t n, const std::string& close)
{
    std::string text = open;
    for (std::size_t i = 0; i < n; ++i)
        text += (i ? "," : "") + item;
    return text + close;
}

// A depth of 2 gives {"a":{"a":1}}.
std::string nested_objects(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
}

}  // namespace

// A document of zeros takes 8 bytes of memory per byte of text: the bound stops it with one
// line instead of a crash when the allocation fails.
TEST(JsonBounds, MemoryAndDepthAreBounded)
{
    // The bound is 1048576 bytes. A rapidjson value takes 16 bytes on common 64-bit platforms, so
    // 70000 zeros need 1120000 and are refused, though their text is only about 140000 bytes long.
    // The 10000 numbers of the accepted case need about 160000. The long text and the long key
    // pass the bound by their own 1100000 characters.
    const std::uint64_t bound = 1 << 20;
    struct Case {
        std::string name, text, error;
    };
    const Case cases[] = {
        {"zeros", repeated("{\"voltages\": [", "0", 70000, "]}"),
         "The document is too large: it would take more than 1 MiB of memory"},
        {"long text", "[\"" + std::string(1100000, 'a') + "\"]",
         "The document is too large: it would take more than 1 MiB of memory"},
        {"long key", "{\"" + std::string(1100000, 'k') + "\": 1}",
         "The document is too large: it would take more than 1 MiB of memory"},
        {"deep", std::string(1001, '[') + std::string(1001, ']'), "The document is nested too deeply"},
        {"deep objects", nested_objects(1001), "The document is nested too deeply"},
        {"within the bounds", repeated("[", "0.125", 10000, "]"), "parsed"},
        {"as deep as allowed", std::string(1000, '[') + std::string(1000, ']'), "parsed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = error_of(c.text, bound);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    // The default bound takes a large board (a million numbers) easily.
    EXPECT_NO_THROW(json::parse(repeated("[", "-0.00123456789", 1000000, "]")));
}

// Validation runs during the one parse; an invalid document is still parsed whole.
TEST(JsonBounds, ValidatesDuringTheParse)
{
    // "version" is required but has no type, so a number will do for it. "n" may be absent, but if
    // present it has to be an array of numbers.
    rapidjson::Document schema_json = json::parse(R"({"type": "object", "required": ["version"],
        "properties": {"n": {"type": "array", "items": {"type": "number"}}}})");
    rapidjson::SchemaDocument schema(schema_json);
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : {Case{R"({"version": "1", "n": [1, 2.5, NaN]})", true}, Case{R"({"n": [1]})", false},
                          Case{R"({"version": "1", "n": [1, "x", 3]})", false}}) {
        SCOPED_TRACE(c.text);
        // A validator keeps its verdict once it has found an error, so each case needs a new one.
        rapidjson::SchemaValidator validator(schema);
        rapidjson::Document doc = json::parse(c.text, &validator);
        EXPECT_EQ(validator.IsValid(), c.valid);
        EXPECT_TRUE(doc.IsObject());
        EXPECT_TRUE(doc.HasMember("n"));
    }
    // The items of arrays named as unvalidated are not seen by the validator; the arrays are.
    const std::vector<std::string> unvalidated{"n"};
    // The string and the nested array inside "n" now pass, but 5 in place of the array is still
    // reported, because only the items are hidden from the validator.
    for (const Case& c : {Case{R"({"version": "1", "n": [1, "x", [2]]})", true},
                          Case{R"({"version": "1", "n": 5})", false}, Case{R"({"version": 1, "n": []})", true}}) {
        SCOPED_TRACE(c.text);
        rapidjson::SchemaValidator validator(schema);
        rapidjson::Document doc = json::parse(c.text, &validator, json::kMaxDocumentMemory, unvalidated);
        EXPECT_EQ(validator.IsValid(), c.valid);
        EXPECT_TRUE(doc.HasMember("n"));
    }
}

// Numbers read on the quick path equal those of the C library, bit for bit.
TEST(JsonNumbers, QuickPathMatchesTheCLibrary)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937_64 rng(11);
    // These sit on the edges of double precision: 1e22 is the largest power of ten a double holds
    // exactly and 1e23 is not exact, 9007199254740993 is 2^53 + 1 and must be rounded, and the two
    // long exponents are the smallest and largest positive finite doubles. The zeros check that
    // the sign survives.
    std::vector<std::string> texts = {"0.1",
                                      "-0.0",
                                      "0e244",
                                      "-0e-5",
                                      "1e22",
                                      "1e23",
                                      "123456789012345.6",
                                      "1234567890.12345",
                                      "9007199254740993.0",
                                      "0.000000000000000000000001",
                                      "4.9406564584124654e-324",
                                      "1.7976931348623157e308",
                                      "2.5E-3",
                                      "-7.25e+2"};
    for (int i = 0; i < 20000; ++i) {
        char buf[64];
        // The shift leaves 53 random bits, the full precision of a double, scaled by a power of
        // two from -100 to 19.
        const double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 100);
        std::snprintf(buf, sizeof buf, "%.*g", 1 + static_cast<int>(rng() % 17), (rng() % 2 ? -v : v));
        std::string t = buf;
        // "%g" can print a whole number such as 123. Adding ".0" keeps it from being read as an
        // integer, which would miss the path under test.
        if (t.find_first_of(".e") == std::string::npos)
            t += ".0";
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        rapidjson::Document doc = json::parse("[" + t + "]");
        const double expected = std::strtod(t.c_str(), nullptr);
        const double read = doc[0].GetDouble();
        // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
        ASSERT_EQ(std::memcmp(&read, &expected, sizeof expected), 0) << t << " read as " << read;
    }
}

// The in-place parse reads the same documents as the copying one, a byte order mark included.
TEST(JsonNumbers, InPlaceParseReadsTheSame)
{
    // Each text is a modifiable copy, because parsing in place may overwrite it. It also has to
    // outlive the document, whose strings can point into it. The number 18446744073709551616 is
    // 2^64, one more than an unsigned 64-bit integer can hold.
    for (std::string text : {std::string("\xEF\xBB\xBF{\"a\": [1, -0.5, 1e300, NaN], \"b\": \"\\u0416\\n\"}"),
                             std::string("{\"k\\\"ey\": {\"x\": 18446744073709551616, \"y\": 0e244}}"),
                             std::string("[\"\xD0\x96\", true, null, -9223372036854775808]")}) {
        SCOPED_TRACE(text);
        const std::string copy = text;
        const rapidjson::Document expected = json::parse(copy);
        const rapidjson::Document read = json::parse_in_place(text);
        EXPECT_EQ(json::to_compact_text(read), json::to_compact_text(expected));
    }
    std::string broken = "{\"a\": [1, 2}";
    EXPECT_THROW(json::parse_in_place(broken), ValueError);
}
