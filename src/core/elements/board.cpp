/*
 * Converts boards to JSON and back and holds the rules for the measurements of a pin. Both
 * directions walk the same tree: a board hands each element its part, an element its pins, a pin
 * its measurements. Elements hold their pins through shared pointers, so a plain copy shares them
 * and deep_copy is needed for an independent one. The JSON values take their memory from the
 * allocator passed down, which must live as long as the result.
 */
#include "core/elements/board.h"

#include "core/common/errors.h"
#include "core/common/logging.h"

namespace tarnis::core::elements {

// Written into each saved board and compared when one is loaded.
const char* const version = "1.1.1";

namespace jm = json_members;

namespace {

// The name serves only the error message. Whole numbers are accepted and converted, so [1, 2.5]
// gives (1.0, 2.5), while [1, 2, 3] is refused. The size is tested first, so the two items are
// known to exist when they are looked at.
Point2D as_point(const rapidjson::Value& value, const char* name)
{
    auto array = jm::as_array(value, name);
    if (array.Size() != 2 || !array[0].IsNumber() || !array[1].IsNumber())
        throw ValueError(std::string("Member '") + name + "' should hold [x, y] pairs of numbers");
    return {array[0].GetDouble(), array[1].GetDouble()};
}

rapidjson::Value point_value(const Point2D& p, JsonAllocator& allocator)
{
    rapidjson::Value array(rapidjson::kArrayType);
    array.PushBack(p.first, allocator).PushBack(p.second, allocator);
    return array;
}

}  // namespace

// --- Measurement -------------------------------------------------------------------------

Measurement::Measurement(MeasurementSettings settings_, IVCurve ivc_, std::optional<std::string> comment_,
                         std::optional<bool> is_dynamic_, std::optional<bool> is_reference_)
    : settings(std::move(settings_)),
      ivc(std::move(ivc_)),
      comment(std::move(comment_)),
      is_dynamic(is_dynamic_),
      is_reference(is_reference_)
{
}

// The curve's voltages and currents are stored directly in this object, not in one of their own.
// Optional fields are left out when unset, so that "not set" and "false" stay different after
// loading.
rapidjson::Value Measurement::to_json(JsonAllocator& allocator) const
{
    rapidjson::Value o(rapidjson::kObjectType);
    o.AddMember("measurement_settings", settings.to_json(allocator), allocator);
    o.AddMember("voltages", jm::numbers_value(ivc.voltages, allocator), allocator);
    o.AddMember("currents", jm::numbers_value(ivc.currents, allocator), allocator);
    if (comment)
        o.AddMember("comment", jm::string_value(*comment, allocator), allocator);
    if (is_dynamic)
        o.AddMember("is_dynamic", *is_dynamic, allocator);
    if (is_reference)
        o.AddMember("is_reference", *is_reference, allocator);
    if (is_sample)
        o.AddMember("is_sample", *is_sample, allocator);
    return o;
}

Measurement Measurement::create_from_json(const rapidjson::Value& object)
{
    Measurement m;
    m.settings = MeasurementSettings::create_from_json(jm::required(object, "measurement_settings"));
    // The curve gets the whole object, because its arrays lie beside the settings.
    m.ivc = IVCurve::create_from_json(object);
    m.comment = jm::optional_string(object, "comment");
    m.is_dynamic = jm::optional_bool(object, "is_dynamic");
    m.is_reference = jm::optional_bool(object, "is_reference");
    m.is_sample = jm::optional_bool(object, "is_sample");
    return m;
}

// --- Pin ---------------------------------------------------------------------------------

Pin::Pin(double x_, double y_, std::vector<Measurement> measurements_, std::optional<std::string> comment_)
    : x(x_), y(y_), measurements(std::move(measurements_)), comment(std::move(comment_))
{
}

// Returns null when the pin has no reference. The pointer leads into the measurements vector, so
// it is no longer valid once set_reference_measurement or add_sample has changed that vector.
const Measurement* Pin::get_reference_measurement() const
{
    const Measurement* first = nullptr;
    int count = 0;
    for (const Measurement& m : measurements) {
        if (!m.reference())
            continue;
        if (!first)
            first = &m;
        ++count;
    }
    // Two references are tolerated (the first wins); three or more are an error.
    if (count > 2)
        throw ValueError("Too many reference curves; can't choose");
    return first;
}

Measurement* Pin::get_reference_measurement()
{
    // Removing const is allowed here, because this overload is only called on a pin that is not
    // const.
    return const_cast<Measurement*>(static_cast<const Pin*>(this)->get_reference_measurement());
}

// Replaces all references of the pin, not just the first, so it also resolves a pin with too many
// of them. The other measurements keep their order and the new reference goes last.
void Pin::set_reference_measurement(Measurement measurement)
{
    // Checked before anything is moved, so a refused measurement leaves the pin as it was.
    if (!measurement.reference())
        throw ValueError("It must be reference measurement");
    std::vector<Measurement> kept;
    // Room for all the old measurements and the new one, so the vector doesn't grow on the way.
    kept.reserve(measurements.size() + 1);
    for (Measurement& m : measurements)
        if (!m.reference())
            kept.push_back(std::move(m));
    kept.push_back(std::move(measurement));
    measurements = std::move(kept);
}

// The flags the caller set are overridden: is_reference is cleared and is_sample is set. Appending
// may move the vector's contents, which invalidates pointers obtained earlier.
void Pin::add_sample(Measurement measurement)
{
    measurement.is_reference.reset();
    measurement.is_sample = true;
    measurements.push_back(std::move(measurement));
}

// The reference comes first, then the samples in stored order. Without a reference the list is
// empty even if there are samples, and with more than two references the ValueError of
// get_reference_measurement passes through. The pointers lead into the measurements vector.
std::vector<const Measurement*> Pin::good_samples() const
{
    std::vector<const Measurement*> good;
    const Measurement* reference = get_reference_measurement();
    if (!reference)
        return good;
    good.push_back(reference);
    for (const Measurement& m : measurements)
        if (m.sample())
            good.push_back(&m);
    return good;
}

// Doesn't depend on a reference: a pin with three samples and no reference gives 3 here, while
// good_samples gives an empty list.
std::size_t Pin::sample_count() const
{
    std::size_t n = 0;
    for (const Measurement& m : measurements)
        n += m.sample() ? 1 : 0;
    return n;
}

rapidjson::Value Pin::to_json(JsonAllocator& allocator) const
{
    rapidjson::Value o(rapidjson::kObjectType);
    if (comment)
        o.AddMember("comment", jm::string_value(*comment, allocator), allocator);
    o.AddMember("x", x, allocator);
    o.AddMember("y", y, allocator);
    rapidjson::Value curves(rapidjson::kArrayType);
    curves.Reserve(static_cast<rapidjson::SizeType>(measurements.size()), allocator);
    for (const Measurement& m : measurements)
        curves.PushBack(m.to_json(allocator), allocator);
    // AddMember moves the array into the object and leaves curves null, so it has to be filled
    // before this call.
    o.AddMember("iv_curves", curves, allocator);
    return o;
}

Pin Pin::create_from_json(const rapidjson::Value& object)
{
    Pin p;
    p.comment = jm::optional_string(object, "comment");
    p.x = jm::as_number(jm::required(object, "x"), "x");
    p.y = jm::as_number(jm::required(object, "y"), "y");
    auto curves = jm::as_array(jm::required(object, "iv_curves"), "iv_curves");
    p.measurements.reserve(curves.Size());
    for (const auto& item : curves)
        p.measurements.push_back(Measurement::create_from_json(item));
    return p;
}

// --- Element -----------------------------------------------------------------------------

Element::Element(std::vector<PinPtr> pins_) : pins(std::move(pins_)) {}

// The plain copy still points to the same pins, so each pointer is then replaced by one to a new
// pin. No pointer in pins may be null, since each is dereferenced.
Element Element::deep_copy() const
{
    Element copy = *this;
    for (PinPtr& pin : copy.pins)
        pin = std::make_shared<Pin>(*pin);
    return copy;
}

rapidjson::Value Element::to_json(JsonAllocator& allocator) const
{
    rapidjson::Value o(rapidjson::kObjectType);
    if (name)
        o.AddMember("name", jm::string_value(*name, allocator), allocator);
    rapidjson::Value pin_array(rapidjson::kArrayType);
    pin_array.Reserve(static_cast<rapidjson::SizeType>(pins.size()), allocator);
    for (const PinPtr& pin : pins)
        pin_array.PushBack(pin->to_json(allocator), allocator);
    o.AddMember("pins", pin_array, allocator);
    if (package)
        o.AddMember("package", jm::string_value(*package, allocator), allocator);
    if (center)
        o.AddMember("center", point_value(*center, allocator), allocator);
    // The zone becomes an array of pairs, such as [[0, 0], [10, 0], [10, 5]].
    if (bounding_zone) {
        rapidjson::Value zone(rapidjson::kArrayType);
        for (const Point2D& p : *bounding_zone)
            zone.PushBack(point_value(p, allocator), allocator);
        o.AddMember("bounding_zone", zone, allocator);
    }
    if (rotation)
        o.AddMember("rotation", *rotation, allocator);
    if (width)
        o.AddMember("width", *width, allocator);
    if (height)
        o.AddMember("height", *height, allocator);
    return o;
}

Element Element::create_from_json(const rapidjson::Value& object)
{
    Element e;
    e.name = jm::optional_string(object, "name");
    auto pin_array = jm::as_array(jm::required(object, "pins"), "pins");
    e.pins.reserve(pin_array.Size());
    for (const auto& item : pin_array)
        e.pins.push_back(std::make_shared<Pin>(Pin::create_from_json(item)));
    e.package = jm::optional_string(object, "package");
    if (const rapidjson::Value* v = jm::optional(object, "center"))
        e.center = as_point(*v, "center");
    // A zone that is present but empty is stored as an empty list, not as unset, and the two
    // compare as different.
    if (const rapidjson::Value* v = jm::optional(object, "bounding_zone")) {
        std::vector<Point2D> zone;
        for (const auto& item : jm::as_array(*v, "bounding_zone"))
            zone.push_back(as_point(item, "bounding_zone"));
        e.bounding_zone = std::move(zone);
    }
    e.rotation = jm::optional_number(object, "rotation");
    e.width = jm::optional_number(object, "width");
    e.height = jm::optional_number(object, "height");
    return e;
}

// Pins are compared in order, so the same pins in another order make the elements unequal.
bool Element::operator==(const Element& o) const
{
    if (pins.size() != o.pins.size())
        return false;
    for (size_t i = 0; i < pins.size(); ++i)
        if (pins[i] != o.pins[i] && *pins[i] != *o.pins[i])
            return false;
    return name == o.name && package == o.package && center == o.center && bounding_zone == o.bounding_zone &&
           rotation == o.rotation && width == o.width && height == o.height;
}

// --- Board -------------------------------------------------------------------------------

Board::Board(std::vector<Element> elements_, QImage image_) : elements(std::move(elements_)), image(std::move(image_))
{
}

// The elements are copied deeply so that changing a pin in one board doesn't show in the other.
// The image can simply be assigned, because QImage shares its pixels only until one side is
// modified.
Board Board::deep_copy() const
{
    Board copy;
    copy.elements.reserve(elements.size());
    for (const Element& e : elements)
        copy.elements.push_back(e.deep_copy());
    copy.image = image;
    return copy;
}

// The image is not part of the JSON and has to be stored separately by whoever needs it.
rapidjson::Value Board::to_json(JsonAllocator& allocator) const
{
    rapidjson::Value o(rapidjson::kObjectType);
    rapidjson::Value element_array(rapidjson::kArrayType);
    element_array.Reserve(static_cast<rapidjson::SizeType>(elements.size()), allocator);
    for (const Element& e : elements)
        element_array.PushBack(e.to_json(allocator), allocator);
    o.AddMember("elements", element_array, allocator);
    // StringRef keeps the pointer without copying the text, which works because version points to
    // a literal that lasts as long as the program.
    o.AddMember("version", rapidjson::StringRef(version), allocator);
    return o;
}

// A different version only causes a warning and loading goes on. The returned board has an empty
// image.
Board Board::create_from_json(const rapidjson::Value& object)
{
    std::string file_version = jm::as_string(jm::required(object, "version"), "version");
    // file_version is a std::string, so this compares the characters and not two pointers.
    if (file_version != version)
        qCWarning(lcBoard, "Module version %s does not match version of file %s", version, file_version.c_str());
    Board board;
    auto element_array = jm::as_array(jm::required(object, "elements"), "elements");
    board.elements.reserve(element_array.Size());
    for (const auto& item : element_array)
        board.elements.push_back(Element::create_from_json(item));
    return board;
}

// Unlike the JSON form, equality includes the image, so a board loaded from JSON differs from its
// original if that had an image.
bool Board::operator==(const Board& o) const
{
    return elements == o.elements && image == o.image;
}

}  // namespace tarnis::core::elements
