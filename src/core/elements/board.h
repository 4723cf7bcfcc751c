#pragma once
// The board model: Board -> Element -> Pin -> Measurement -> (MeasurementSettings, IVCurve),
// and its JSON form, the board document.

#include "core/elements/jsonconvertible.h"
#include "core/elements/records.h"

#include <QImage>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnis::core::elements {

/// The document version written into every board document.
extern const char* const version;

/// An (x, y) pair of floats.
using Point2D = std::pair<double, double>;

/// One IV measurement of a test point.
struct Measurement : JsonConvertible {
    MeasurementSettings settings;
    IVCurve ivc;
    std::optional<std::string> comment;
    std::optional<bool> is_dynamic;    ///< carried over from older files; no other effect
    std::optional<bool> is_reference;  ///< true marks the pin's reference; absent = false
    /// True marks a further good sample of the pin, taken from another known-good board; readers
    /// that do not know the member see an ordinary non-reference measurement.
    std::optional<bool> is_sample;

    Measurement() = default;
    Measurement(MeasurementSettings settings, IVCurve ivc, std::optional<std::string> comment = std::nullopt,
                std::optional<bool> is_dynamic = std::nullopt, std::optional<bool> is_reference = std::nullopt);

    /// True when is_reference holds true.
    bool reference() const { return is_reference.value_or(false); }
    /// True when marked as a sample and not as the reference (a reference is never a sample).
    bool sample() const { return is_sample.value_or(false) && !reference(); }

    using JsonConvertible::to_json;
    rapidjson::Value to_json(JsonAllocator& allocator) const override;
    static Measurement create_from_json(const rapidjson::Value& object);

    bool operator==(const Measurement& o) const
    {
        return settings == o.settings && ivc == o.ivc && comment == o.comment && is_dynamic == o.is_dynamic &&
               is_reference == o.is_reference && is_sample == o.is_sample;
    }
    bool operator!=(const Measurement& o) const { return !(*this == o); }
};

/// A test point. Pins have identity: a board's elements and a measurement plan's series hold
/// the same pins through std::shared_ptr<Pin>.
struct Pin : JsonConvertible {
    double x = 0.0;                         ///< pixels of the board image, from the left edge
    double y = 0.0;                         ///< pixels of the board image, from the top edge, growing downwards
    std::vector<Measurement> measurements;  ///< in the order they were added
    std::optional<std::string> comment;

    Pin() = default;
    Pin(double x, double y, std::vector<Measurement> measurements = {},
        std::optional<std::string> comment = std::nullopt);

    /// The first measurement marked as reference, or nullptr when there is none. ValueError
    /// "Too many reference curves; can't choose" when three or more are marked.
    const Measurement* get_reference_measurement() const;
    Measurement* get_reference_measurement();

    /// Removes every reference measurement and appends `measurement` as the only one. ValueError
    /// "It must be reference measurement" (pin unchanged) when it is not marked as reference.
    void set_reference_measurement(Measurement measurement);

    /// Appends `measurement` as a further good sample (marked as sample, not as reference).
    void add_sample(Measurement measurement);
    /// The good samples of the point: the reference first, then the samples in list order; empty
    /// when the point has no reference.
    std::vector<const Measurement*> good_samples() const;
    /// Number of measurements marked as samples.
    std::size_t sample_count() const;

    using JsonConvertible::to_json;
    rapidjson::Value to_json(JsonAllocator& allocator) const override;
    static Pin create_from_json(const rapidjson::Value& object);

    bool operator==(const Pin& o) const
    {
        return x == o.x && y == o.y && measurements == o.measurements && comment == o.comment;
    }
    bool operator!=(const Pin& o) const { return !(*this == o); }
};

using PinPtr = std::shared_ptr<Pin>;

/// A component of the board. Copying an Element shares its pins; deep_copy() copies them.
struct Element : JsonConvertible {
    std::vector<PinPtr> pins;  ///< never holds nullptr
    std::optional<std::string> name;
    std::optional<std::string> package;
    std::optional<Point2D> center;
    std::optional<std::vector<Point2D>> bounding_zone;
    std::optional<double> rotation;
    std::optional<double> width;
    std::optional<double> height;

    Element() = default;
    explicit Element(std::vector<PinPtr> pins);

    /// A copy with new, equal pins.
    Element deep_copy() const;

    using JsonConvertible::to_json;
    rapidjson::Value to_json(JsonAllocator& allocator) const override;
    static Element create_from_json(const rapidjson::Value& object);

    /// Field-wise; pins are compared by value.
    bool operator==(const Element& o) const;
    bool operator!=(const Element& o) const { return !(*this == o); }
};

/// A board: its components and, optionally, its photograph (not part of the document).
/// Copying a Board shares its pins; deep_copy() copies them.
class Board : public JsonConvertible {
public:
    std::vector<Element> elements;
    QImage image;  ///< null when the board has no image

    Board() = default;
    explicit Board(std::vector<Element> elements, QImage image = {});

    bool has_image() const { return !image.isNull(); }

    /// A copy with new, equal pins.
    Board deep_copy() const;

    using JsonConvertible::to_json;
    /// {"elements": [...], "version": "1.1.1"}.
    rapidjson::Value to_json(JsonAllocator& allocator) const override;
    /// Builds a board from a board document (image left empty). A "version" other than ours
    /// only logs the warning "Module version ... does not match version of file ...".
    /// KeyError names a missing member; ValueError for wrong types and bad curves. No partial
    /// board is returned.
    static Board create_from_json(const rapidjson::Value& object);

    /// Elements compared by value, images by content.
    bool operator==(const Board& o) const;
    bool operator!=(const Board& o) const { return !(*this == o); }
};

}  // namespace tarnis::core::elements
