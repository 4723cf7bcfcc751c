#include "core/common/errors.h"
#include "core/common/json.h"

#include <gtest/gtest.h>

#include <rapidjson/schema.h>

using namespace tarnis;

namespace {

std::string error_of(const std::string& text, std::uint64_t max_memory)
{
    try {
        json::parse(text, nullptr, max_memory);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "parsed";
}

std::string repeated(const std::string& open, const std::string& item, std::size_t n, const std::string& close)
{
    std::string text = open;
    for (std::size_t i = 0; i < n; ++i)
        text += (i ? "," : "") + item;
    return text + close;
}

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
        {"deep objects", nested_objects(1001),
         "The document is nested too deeply"},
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
    rapidjson::Document schema_json = json::parse(R"({"type": "object", "required": ["version"],
        "properties": {"n": {"type": "array", "items": {"type": "number"}}}})");
    rapidjson::SchemaDocument schema(schema_json);
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : {Case{R"({"version": "1", "n": [1, 2.5, NaN]})", true},
                          Case{R"({"n": [1]})", false}, Case{R"({"version": "1", "n": [1, "x", 3]})", false}}) {
        SCOPED_TRACE(c.text);
        rapidjson::SchemaValidator validator(schema);
        rapidjson::Document doc = json::parse(c.text, &validator);
        EXPECT_EQ(validator.IsValid(), c.valid);
        EXPECT_TRUE(doc.IsObject());
        EXPECT_TRUE(doc.HasMember("n"));
    }
}
