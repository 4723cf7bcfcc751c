/*
 * Turns an older board document into the current one by editing a deep copy from the top down:
 * root, elements, pins, curves, settings. Each level checks that it has an object, looks up its
 * required members, moves values into their new places and then erases the old ones. Values are
 * moved rather than copied, so a converted curve leaves nulls behind until its pin drops it. The
 * newer layout first gets two member names changed in the caller's document and then takes the
 * same path. Errors leave as exceptions, and the half-edited copy is discarded with them.
 */
#include "core/utils/zeph.h"

#include "core/common/errors.h"
#include "core/elements/jsontext.h"

#include <vector>

namespace tarnis::core::utils {

namespace {

using rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

// Empty in the sense of the older product's files: null, false, 0, "", [] and {}.
bool truthy(const Value& v)
{
    switch (v.GetType()) {
        case rapidjson::kNullType:
        case rapidjson::kFalseType:
            return false;
        case rapidjson::kTrueType:
            return true;
        case rapidjson::kNumberType:
            return v.GetDouble() != 0.0;
        case rapidjson::kStringType:
            return v.GetStringLength() != 0;
        case rapidjson::kArrayType:
            return !v.Empty();
        case rapidjson::kObjectType:
            return !v.ObjectEmpty();
    }
    return false;
}

Value& object_of(Value& v, const char* what)
{
    if (!v.IsObject())
        throw ValueError(std::string("Expected ") + what + " object");
    return v;
}

// The reference points into the object's member storage. It holds only until a member is added to
// or erased from that same object, so callers finish with it before changing the object.
Value& required(Value& object, const char* name)
{
    auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        throw KeyError(name);
    return it->value;
}

// The returned array is a handle on the same elements, not a copy, so a loop over it edits the
// document in place.
Value::Array array_of(Value& v, const char* name)
{
    if (!v.IsArray())
        throw ValueError(std::string("Member '") + name + "' should be an array");
    return v.GetArray();
}

void remove(Value& object, const char* name)
{
    // EraseMember keeps the order of the remaining members, which RemoveMember would not. A
    // missing member is not an error.
    auto it = object.FindMember(name);
    if (it != object.MemberEnd())
        object.EraseMember(it);
}

// Sets object[name] = value, in place when the member exists, else appended.
void set_member(Value& object, const char* name, Value value, Allocator& a)
{
    // Both the assignment and AddMember move the value, as RapidJSON does. Only the name is copied
    // into the allocator, so it need not outlive the call.
    auto it = object.FindMember(name);
    if (it != object.MemberEnd())
        it->value = value;
    else
        object.AddMember(Value(name, a), value, a);
}

void convert_settings(Value& settings, Allocator& a)
{
    object_of(settings, "a settings");
    const Value& flags = required(settings, "flags");
    double resistance = 0.0;
    // Flags that are no number, or a number other than 1, 2 or 3, give a resistance of 0.0. Flags
    // 2 gives 4750.0.
    if (flags.IsNumber()) {
        double f = flags.GetDouble();
        resistance = f == 3 ? 475.0 : f == 2 ? 4750.0 : f == 1 ? 47500.0 : 0.0;
    }
    set_member(settings, "internal_resistance", Value(resistance), a);
    // The value is taken out before the old member is erased, since a reference into the settings
    // would not survive the erasing and appending that follow.
    Value frequency;
    frequency = required(settings, "desc_frequency");  // moves the value out
    remove(settings, "desc_frequency");
    set_member(settings, "sampling_rate", std::move(frequency), a);
    // Flags can go only now that the resistance is worked out. Both spellings of the point counts
    // are listed because the renaming for the newer layout does not enter arrays, and the settings
    // lie inside the elements and pins arrays.
    for (const char* name :
         {"flags", "reserved", "n_charge_points", "n_points", "max_current", "number_points", "number_charge_points"})
        remove(settings, name);
}

Value convert_curve(Value& curve, bool is_reference, bool is_dynamic, Allocator& a)
{
    object_of(curve, "a curve");
    // All three members are looked up before anything is moved. The references stay valid through
    // convert_settings, which changes the members of the settings but not those of the curve.
    Value& settings = required(curve, "measure_settings");
    Value& current = required(curve, "current");
    Value& voltage = required(curve, "voltage");
    convert_settings(settings, a);
    // Building a new object drops any other member of the old curve. The two marks are written
    // only when true, so a missing mark means false.
    Value out(rapidjson::kObjectType);
    out.AddMember("measurement_settings", settings, a);
    if (is_reference)
        out.AddMember("is_reference", true, a);
    if (is_dynamic)
        out.AddMember("is_dynamic", true, a);
    out.AddMember("currents", current, a);
    out.AddMember("voltages", voltage, a);
    return out;
}

void convert_pin(Value& pin, bool force_reference, Allocator& a)
{
    object_of(pin, "a pin");
    auto dynamic_it = pin.FindMember("is_dynamic");
    const bool is_dynamic = dynamic_it != pin.MemberEnd() && truthy(dynamic_it->value);
    // The measured curve is required even when the pin has a reference curve.
    Value& ivc = required(pin, "ivc");
    auto ref_it = pin.FindMember("reference_ivc");
    const bool has_reference = ref_it != pin.MemberEnd() && truthy(ref_it->value);

    // The reference comes first, then the measured curve. With force_reference set, the measured
    // curve is marked only if there is no separate reference, so a pin never gets two reference
    // curves.
    Value curves(rapidjson::kArrayType);
    if (has_reference)
        curves.PushBack(convert_curve(ref_it->value, true, is_dynamic, a), a);
    curves.PushBack(convert_curve(ivc, force_reference && !has_reference, is_dynamic, a), a);
    // This may move the pin's members and so invalidate ivc and ref_it, which is why both curves
    // are converted before it.
    set_member(pin, "iv_curves", std::move(curves), a);
    for (const char* name : {"score", "reference_ivc", "is_dynamic", "cluster_id", "ivc"})
        remove(pin, name);
}

void convert_element(Value& element, bool force_reference, Allocator& a)
{
    object_of(element, "an element");
    for (Value& pin : array_of(required(element, "pins"), "pins"))
        convert_pin(pin, force_reference, a);
    // Only elements that were not set by hand get the mark. For manual ones the member is left out
    // instead of being written as false.
    if (!truthy(required(element, "is_manual")))
        set_member(element, "set_automatically", Value(true), a);
    for (const char* name :
         {"is_manual", "side_indexes", "probability", "manual_name", "w_pins", "h_pins", "width", "height"})
        remove(element, name);
    // Looked up after the removals above, which shift the members and would invalidate an earlier
    // iterator.
    auto zone = element.FindMember("bounding_zone");
    if (zone != element.MemberEnd() && !truthy(zone->value))
        element.EraseMember(zone);
}

// In `object` and every object reached through object members: member `from` renamed to `to`,
// replacing the value of an existing `to`.
void rename_everywhere(Value& root, const char* from, const char* to, Allocator& a)
{
    // An explicit stack replaces recursion. Handling one object changes only its own member list,
    // so pointers to its siblings waiting here stay valid.
    std::vector<Value*> todo{&root};
    while (!todo.empty()) {
        Value* object = todo.back();
        todo.pop_back();
        if (!object->IsObject())
            continue;
        auto it = object->FindMember(from);
        if (it != object->MemberEnd()) {
            Value moved;
            moved = it->value;
            object->EraseMember(it);
            set_member(*object, to, std::move(moved), a);
        }
        // Children are collected after the rename, which may move the members.
        for (auto child = object->MemberBegin(); child != object->MemberEnd(); ++child)
            if (child->value.IsObject())
                todo.push_back(&child->value);
    }
}

}  // namespace

rapidjson::Document convert_zeph(const rapidjson::Value& source_json, const std::string& version, bool force_reference)
{
    // Comes before the copy, which recurses through the document and could exhaust the stack on
    // deep nesting.
    elements::ensure_json_depth(source_json);
    if (!source_json.IsObject())
        throw ValueError("Expected a board document object");
    rapidjson::Document out;
    out.CopyFrom(source_json, out.GetAllocator());
    Allocator& a = out.GetAllocator();
    for (Value& element : array_of(required(out, "elements"), "elements"))
        convert_element(element, force_reference, a);
    if (!out.HasMember("version"))
        out.AddMember("version", Value(version.c_str(), static_cast<rapidjson::SizeType>(version.size()), a), a);
    return out;
}

rapidjson::Document convert_zeph_2(rapidjson::Value& source_json, rapidjson::Document::AllocatorType& allocator,
                                   const std::string& version, bool force_reference)
{
    // Refuses a document nested too deeply before anything in it is renamed. Errors found later,
    // by convert_zeph, leave the caller's document with the new names.
    elements::ensure_json_depth(source_json);
    rename_everywhere(source_json, "number_points", "n_points", allocator);
    rename_everywhere(source_json, "number_charge_points", "n_charge_points", allocator);
    return convert_zeph(source_json, version, force_reference);
}

rapidjson::Document convert_zeph_2(rapidjson::Document& source_json, const std::string& version, bool force_reference)
{
    return convert_zeph_2(source_json, source_json.GetAllocator(), version, force_reference);
}

}  // namespace tarnis::core::utils
