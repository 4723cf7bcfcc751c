#pragma once
// The JSON form shared by the board records: to_json / create_from_json and the helpers that
// read members with checks, so that a broken document gives an error naming the member.

#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnis::core::elements {

using JsonAllocator = rapidjson::Document::AllocatorType;

/// Base of every record with a JSON object form. Each derived record also has a static
/// `create_from_json(const rapidjson::Value&)` factory that throws KeyError naming a missing
/// required member and ValueError for a member of the wrong type.
class JsonConvertible {
public:
    virtual ~JsonConvertible() = default;

    /// The record's JSON object; strings and arrays are allocated with `allocator`.
    virtual rapidjson::Value to_json(JsonAllocator& allocator) const = 0;

    /// The record's JSON object as a document of its own.
    rapidjson::Document to_json() const;

    /// Deletes, in place, every member of `object` whose value is null; returns `object`.
    /// false, 0, empty strings and empty arrays stay. A non-object is returned unchanged.
    static rapidjson::Value& remove_unused(rapidjson::Value& object);

protected:
    JsonConvertible() = default;
    JsonConvertible(const JsonConvertible&) = default;
    JsonConvertible(JsonConvertible&&) = default;
    JsonConvertible& operator=(const JsonConvertible&) = default;
    JsonConvertible& operator=(JsonConvertible&&) = default;
};

namespace json_members {

/// The member `name` of `object`; KeyError(name) when it lacks it, ValueError when no object.
const rapidjson::Value& required(const rapidjson::Value& object, const char* name);
/// The member `name`, or nullptr when absent or null. ValueError when `object` is no object.
const rapidjson::Value* optional(const rapidjson::Value& object, const char* name);

double as_number(const rapidjson::Value& value, const char* name);
bool as_bool(const rapidjson::Value& value, const char* name);
std::string as_string(const rapidjson::Value& value, const char* name);
const rapidjson::Value::ConstArray as_array(const rapidjson::Value& value, const char* name);
std::vector<double> as_numbers(const rapidjson::Value& value, const char* name);

std::optional<double> optional_number(const rapidjson::Value& object, const char* name);
std::optional<bool> optional_bool(const rapidjson::Value& object, const char* name);
std::optional<std::string> optional_string(const rapidjson::Value& object, const char* name);

rapidjson::Value string_value(const std::string& text, JsonAllocator& allocator);
rapidjson::Value numbers_value(const std::vector<double>& numbers, JsonAllocator& allocator);

}  // namespace json_members

}  // namespace tarnis::core::elements
