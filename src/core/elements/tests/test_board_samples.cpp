// Further good samples at a point: stored as measurements marked "is_sample", which a reader that
// knows only the reference flag sees as ordinary measurements beside the same reference.

#include "core/common/json.h"
#include "core/elements/board.h"

#include "support/testing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tarnis;
using namespace tarnis::core::elements;

namespace {

std::string fixture_text()
{
    std::ifstream in(tarnis::testing::data_path("boards/veze_samples.json"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The document as a reader that knows only the existing members takes it: unknown members are
// ignored, which is the same as reading it with them removed.
rapidjson::Document without_sample_members(const std::string& text)
{
    rapidjson::Document doc = json::parse(text);
    for (auto& element : doc["elements"].GetArray())
        for (auto& pin : element["pins"].GetArray())
            for (auto& m : pin["iv_curves"].GetArray())
                m.RemoveMember("is_sample");
    return doc;
}

Measurement curve(double scale)
{
    return Measurement(MeasurementSettings(10000, 475.0, 5.0, 100), IVCurve({0.1 * scale, -0.2}, {1.0, -1.5}));
}

std::vector<IVCurve> curves_of(const std::vector<const Measurement*>& measurements)
{
    std::vector<IVCurve> curves;
    for (const Measurement* m : measurements)
        curves.push_back(m->ivc);
    return curves;
}

}  // namespace

TEST(BoardSamples, FixtureReadsReferenceThenSamples)
{
    const Board board = Board::create_from_json(json::parse(fixture_text()));
    ASSERT_EQ(board.elements.size(), 1u);
    const auto& pins = board.elements[0].pins;
    ASSERT_EQ(pins.size(), 3u);
    struct Case {
        std::size_t samples;
        std::vector<std::size_t> good;  // indexes of the reference and the samples
    };
    const Case cases[] = {{2, {0, 1, 2}}, {1, {1, 2}}, {1, {}}};  // the last point has no reference
    for (std::size_t i = 0; i < pins.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pins[i]->sample_count(), cases[i].samples);
        std::vector<IVCurve> expected;
        for (std::size_t k : cases[i].good)
            expected.push_back(pins[i]->measurements[k].ivc);
        EXPECT_EQ(curves_of(pins[i]->good_samples()), expected);
    }
}

TEST(BoardSamples, OlderReaderKeepsTheOneReference)
{
    const Board with = Board::create_from_json(json::parse(fixture_text()));
    const Board old = Board::create_from_json(without_sample_members(fixture_text()));
    const auto& new_pins = with.elements[0].pins;
    const auto& old_pins = old.elements[0].pins;
    ASSERT_EQ(new_pins.size(), old_pins.size());
    for (std::size_t i = 0; i < new_pins.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(old_pins[i]->measurements.size(), new_pins[i]->measurements.size());
        const Measurement* old_reference = old_pins[i]->get_reference_measurement();
        const Measurement* new_reference = new_pins[i]->get_reference_measurement();
        ASSERT_EQ(old_reference == nullptr, new_reference == nullptr);
        if (old_reference) {
            EXPECT_EQ(old_reference->ivc, new_reference->ivc);
        }
        EXPECT_EQ(old_pins[i]->sample_count(), 0u);
        for (const Measurement& m : old_pins[i]->measurements)
            EXPECT_FALSE(m.sample());
    }
}

TEST(BoardSamples, WrittenAfterTheReferenceAndReadBack)
{
    Measurement reference = curve(1);
    reference.is_reference = true;
    Pin pin(1, 2);
    pin.set_reference_measurement(reference);
    Measurement marked = curve(2);
    marked.is_reference = true;  // a sample is never a reference, whatever it carried
    pin.add_sample(marked);
    pin.add_sample(curve(3));
    EXPECT_EQ(pin.sample_count(), 2u);
    ASSERT_NE(pin.get_reference_measurement(), nullptr);
    EXPECT_EQ(pin.get_reference_measurement()->ivc, curve(1).ivc);
    EXPECT_EQ(curves_of(pin.good_samples()), (std::vector<IVCurve>{curve(1).ivc, curve(2).ivc, curve(3).ivc}));

    const std::string text = json::to_compact_text(pin.to_json());
    EXPECT_NE(text.find(R"("is_reference":true},{)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("currents":[0.2,-0.2],"is_sample":true})"), std::string::npos) << text;
    EXPECT_EQ(Pin::create_from_json(json::parse(text)), pin);

    // a new reference replaces the old one and keeps the samples
    Measurement again = curve(4);
    again.is_reference = true;
    pin.set_reference_measurement(again);
    EXPECT_EQ(curves_of(pin.good_samples()), (std::vector<IVCurve>{curve(4).ivc, curve(2).ivc, curve(3).ivc}));

    // both flags: the reference wins, and an old reader agrees
    Measurement both = curve(5);
    both.is_reference = true;
    both.is_sample = true;
    EXPECT_FALSE(both.sample());
}
