/*
 * Turns records into standalone JSON documents and gives checked access to the members of a parsed
 * one. A reader finds a member with required or optional, then passes it to an as_ function that
 * checks its type; the optional_ functions join both steps. A missing required member raises
 * KeyError and a wrong type ValueError, both carrying the member's name. string_value and
 * numbers_value go the other way and build values in the caller's allocator.
 */
#include "core/elements/jsonconvertible.h"

#include "core/common/errors.h"

namespace tarnis::core::elements {

rapidjson::Document JsonConvertible::to_json() const
{
    rapidjson::Document doc;
    // The value is built with the document's own allocator, so its strings and arrays live as long
    // as doc does.
    rapidjson::Value value = to_json(doc.GetAllocator());
    // The cast picks the assignment of Value, which moves the tree into the document's root and
    // leaves value null.
    static_cast<rapidjson::Value&>(doc) = value;
    return doc;
}

rapidjson::Value& JsonConvertible::remove_unused(rapidjson::Value& object)
{
    if (!object.IsObject())
        return object;
    // EraseMember keeps the order of the rest and returns the iterator after the erased member, so
    // only the other branch advances. Nulls inside nested objects stay.
    for (auto it = object.MemberBegin(); it != object.MemberEnd();) {
        if (it->value.IsNull())
            it = object.EraseMember(it);
        else
            ++it;
    }
    return object;
}

namespace json_members {

const rapidjson::Value& required(const rapidjson::Value& object, const char* name)
{
    if (!object.IsObject())
        throw ValueError(std::string("Expected an object holding '") + name + "'");
    auto it = object.FindMember(name);
    // A member holding null counts as present here; an as_ function given it then throws
    // ValueError, not KeyError.
    if (it == object.MemberEnd())
        throw KeyError(name);
    return it->value;
}

const rapidjson::Value* optional(const rapidjson::Value& object, const char* name)
{
    if (!object.IsObject())
        throw ValueError(std::string("Expected an object holding '") + name + "'");
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || it->value.IsNull())
        return nullptr;
    return &it->value;
}

namespace {

[[noreturn]] void wrong_type(const char* name, const char* expected)
{
    throw ValueError(std::string("Member '") + name + "' should be " + expected);
}

}  // namespace

double as_number(const rapidjson::Value& value, const char* name)
{
    if (!value.IsNumber())
        wrong_type(name, "a number");
    return value.GetDouble();
}

bool as_bool(const rapidjson::Value& value, const char* name)
{
    if (!value.IsBool())
        wrong_type(name, "a boolean");
    return value.GetBool();
}

std::string as_string(const rapidjson::Value& value, const char* name)
{
    if (!value.IsString())
        wrong_type(name, "a string");
    return std::string(value.GetString(), value.GetStringLength());
}

// The result is a view of value's elements, not a copy, so value must outlive it.
const rapidjson::Value::ConstArray as_array(const rapidjson::Value& value, const char* name)
{
    if (!value.IsArray())
        wrong_type(name, "an array");
    return value.GetArray();
}

std::vector<double> as_numbers(const rapidjson::Value& value, const char* name)
{
    auto array = as_array(value, name);
    std::vector<double> out;
    out.reserve(array.Size());
    for (const auto& item : array) {
        if (!item.IsNumber())
            wrong_type(name, "an array of numbers");
        out.push_back(item.GetDouble());
    }
    return out;
}

std::optional<double> optional_number(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* v = optional(object, name);
    return v ? std::optional<double>(as_number(*v, name)) : std::nullopt;
}

std::optional<bool> optional_bool(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* v = optional(object, name);
    return v ? std::optional<bool>(as_bool(*v, name)) : std::nullopt;
}

std::optional<std::string> optional_string(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* v = optional(object, name);
    return v ? std::optional<std::string>(as_string(*v, name)) : std::nullopt;
}

rapidjson::Value string_value(const std::string& text, JsonAllocator& allocator)
{
    // This constructor copies the characters into the allocator, so text may go away afterwards;
    // the explicit length keeps embedded zero characters.
    return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

rapidjson::Value numbers_value(const std::vector<double>& numbers, JsonAllocator& allocator)
{
    rapidjson::Value array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(numbers.size()), allocator);
    for (double d : numbers)
        array.PushBack(rapidjson::Value(d), allocator);
    return array;
}

}  // namespace json_members

}  // namespace tarnis::core::elements
