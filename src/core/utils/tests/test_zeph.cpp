/*
 * Exercises the conversion by feeding small JSON texts through it and comparing the compact text
 * that comes out, so member order is checked along with the values. The helpers nest: a settings
 * text goes into a curve, a curve into a pin, and a pin into a document with a single element. The
 * tests go from pins and their curves to elements and the root, then the resistance mapping, the
 * errors, and last the layout that needs members renamed first. No state is shared between tests
 * apart from constant texts.
 */
#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/utils/zeph.h"

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::core::utils::convert_zeph;
using tarnis::core::utils::convert_zeph_2;

namespace {

// Holds members that the conversion drops, renames and leaves alone, so a single text covers all
// three. Flags 2 becomes the 4750.0 and desc_frequency the 10000 of kConvertedSettings.
const char* kSettings = R"({"flags":2,"desc_frequency":10000,"max_voltage":5.0,"probe_signal_frequency":100,
    "reserved":0,"max_current":1,"n_points":100,"n_charge_points":5})";

// The value c becomes the first current, which lets a test tell the reference curve from the
// measured one in the output. The member "extra" is there to be dropped, because the converted
// curve is built from chosen members only.
std::string curve(double c, const std::string& settings = kSettings)
{
    return R"({"measure_settings":)" + settings + R"(,"current":[)" + std::to_string(c) +
           R"(,1],"voltage":[0,1],"extra":1})";
}

// The pin text may be any JSON, so a test can leave out members on purpose. An element_extra
// without "is_manual" makes the conversion fail, as that member is required.
std::string doc(const std::string& pin, const std::string& element_extra = R"("is_manual":true)")
{
    return R"({"elements":[{"pins":[)" + pin + "]," + element_extra + "}]}";
}

std::string converted(const std::string& text, bool force = false)
{
    return json::to_compact_text(convert_zeph(json::parse(text), "1.1.0", force));
}

// Members that survive keep their place and the two new ones are appended, hence this order. The
// expected texts below depend on it.
const std::string kConvertedSettings =
    R"({"max_voltage":5.0,"probe_signal_frequency":100,"internal_resistance":4750.0,"sampling_rate":10000})";

}  // namespace

TEST(ZephConversion, PinsBecomeMeasurementLists)
{
    struct Case {
        std::string pin;
        bool force;
        std::string iv_curves;
    } cases[] = {
        // Measured curve only: reference exactly when forced.
        {R"({"x":1,"y":2,"ivc":)" + curve(0.5) + "}", false,
         R"([{"measurement_settings":)" + kConvertedSettings + R"(,"currents":[0.5,1],"voltages":[0,1]}])"},
        {R"({"x":1,"y":2,"ivc":)" + curve(0.5) + "}", true,
         R"([{"measurement_settings":)" + kConvertedSettings +
             R"(,"is_reference":true,"currents":[0.5,1],"voltages":[0,1]}])"},
        // A separate reference comes first; the measured curve is never marked.
        {R"({"x":1,"y":2,"reference_ivc":)" + curve(0.25) + R"(,"ivc":)" + curve(0.5) + "}", true,
         R"([{"measurement_settings":)" + kConvertedSettings +
             R"(,"is_reference":true,"currents":[0.25,1],"voltages":[0,1]},{"measurement_settings":)" +
             kConvertedSettings + R"(,"currents":[0.5,1],"voltages":[0,1]}])"},
        // An empty reference counts as none.
        {R"({"x":1,"y":2,"reference_ivc":null,"ivc":)" + curve(0.5) + "}", true,
         R"([{"measurement_settings":)" + kConvertedSettings +
             R"(,"is_reference":true,"currents":[0.5,1],"voltages":[0,1]}])"},
        // Dynamic pins give dynamic measurements.
        {R"({"x":1,"y":2,"is_dynamic":true,"reference_ivc":)" + curve(0.25) + R"(,"ivc":)" + curve(0.5) + "}", false,
         R"([{"measurement_settings":)" + kConvertedSettings +
             R"(,"is_reference":true,"is_dynamic":true,"currents":[0.25,1],"voltages":[0,1]},{"measurement_settings":)" +
             kConvertedSettings + R"(,"is_dynamic":true,"currents":[0.5,1],"voltages":[0,1]}])"},
    };
    // The whole document is compared, so a leftover "ivc", "reference_ivc" or "is_dynamic" in the
    // pin would fail the case as much as a wrong curve.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        EXPECT_EQ(converted(doc(c.pin), c.force),
                  R"({"elements":[{"pins":[{"x":1,"y":2,"iv_curves":)" + c.iv_curves + R"(}]}],"version":"1.1.0"})");
    }
}

TEST(ZephConversion, ElementsAndRoot)
{
    // Score and cluster_id have to go while comment stays, and iv_curves is appended after it.
    const std::string pin = R"({"x":0,"y":0,"score":1,"cluster_id":2,"comment":"c","ivc":)" + curve(0) + "}";
    std::string text = converted(doc(pin, R"("is_manual":false,"name":"R1","width":3,"height":4,"w_pins":1,)"
                                          R"("h_pins":1,"side_indexes":[],"probability":1,"manual_name":"x",)"
                                          R"("bounding_zone":[],"rotation":90)"));
    EXPECT_EQ(text.find("width"), std::string::npos);
    EXPECT_EQ(text.find("bounding_zone"), std::string::npos);
    EXPECT_EQ(text.find("score"), std::string::npos);
    // The closing brace in the expected text shows that set_automatically is the last member of
    // the element. It appears because is_manual is false here, and name and rotation pass through
    // untouched.
    EXPECT_NE(text.find(R"("name":"R1","rotation":90,"set_automatically":true})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"x":0,"y":0,"comment":"c","iv_curves")"), std::string::npos) << text;

    // The opposite case: a manual element gets no set_automatically, and a zone that is not empty
    // is kept.
    text = converted(doc(pin, R"("is_manual":true,"bounding_zone":[[0,0],[1,1]])"));
    EXPECT_NE(text.find(R"("bounding_zone":[[0,0],[1,1]])"), std::string::npos);
    EXPECT_EQ(text.find("set_automatically"), std::string::npos);

    // An existing version wins over the "1.1.0" passed in, and root members the conversion does
    // not know are copied as they are.
    EXPECT_EQ(converted(R"({"elements":[],"version":"0.9","other":{"a":1}})"),
              R"({"elements":[],"version":"0.9","other":{"a":1}})");
}

TEST(ZephConversion, FlagsMapToResistances)
{
    // Flags 3, 2 and 1 each have a resistance. An unlisted number such as 7, and flags that are
    // not a number, give 0.0 rather than an error.
    for (auto [flags, resistance] :
         {std::pair{"3", "475.0"}, {"2", "4750.0"}, {"1", "47500.0"}, {"7", "0.0"}, {"\"x\"", "0.0"}}) {
        // With just the two required members in the settings, the result holds exactly
        // internal_resistance and sampling_rate, so the closing brace can be part of the search
        // text.
        std::string settings = std::string(R"({"flags":)") + flags + R"(,"desc_frequency":5})";
        std::string text = converted(doc(R"({"ivc":)" + curve(0, settings) + "}"));
        EXPECT_NE(text.find(std::string(R"({"internal_resistance":)") + resistance + R"(,"sampling_rate":5})"),
                  std::string::npos)
            << flags << ": " << text;
    }
}

TEST(ZephConversion, SourceIsNotChangedAndMissingMembersAreNamed)
{
    rapidjson::Document source = json::parse(doc(R"({"ivc":)" + curve(0) + "}"));
    const std::string before = json::to_compact_text(source);
    // Forced references and a version to add make the conversion alter as much as it can, while
    // the text taken before must still match the source.
    convert_zeph(source, "1.1.1", true);
    EXPECT_EQ(json::to_compact_text(source), before);

    // Each text lacks the named member but has those looked up before it, so the key in the error
    // also pins the order of the lookups. For example, an element with an empty pin list gets past
    // "pins" and fails at "is_manual".
    struct Case {
        std::string text, member;
    } cases[] = {
        {"{}", "elements"},
        {R"({"elements":[{"is_manual":true}]})", "pins"},
        {R"({"elements":[{"pins":[]}]})", "is_manual"},
        {doc(R"({"x":1})"), "ivc"},
        {doc(R"({"ivc":{"current":[],"voltage":[]}})"), "measure_settings"},
        {doc(R"({"ivc":{"measure_settings":{"flags":1,"desc_frequency":1},"voltage":[]}})"), "current"},
        {doc(R"({"ivc":{"measure_settings":{"flags":1,"desc_frequency":1},"current":[]}})"), "voltage"},
        {doc(R"({"ivc":{"measure_settings":{"desc_frequency":1},"current":[],"voltage":[]}})"), "flags"},
        {doc(R"({"ivc":{"measure_settings":{"flags":1},"current":[],"voltage":[]}})"), "desc_frequency"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The exception is caught by hand because its key has to be compared. One of another type
        // leaves the loop and fails the test.
        try {
            converted(c.text);
            ADD_FAILURE() << "no error";
        } catch (const KeyError& e) {
            EXPECT_EQ(e.key(), c.member);
        }
    }
    // A wrong type gives ValueError, not KeyError: first a root that is no object, then an element
    // that is a number. The last text nests 5000 arrays and must be refused with an ordinary
    // exception instead of exhausting the stack.
    EXPECT_THROW(converted("[]"), ValueError);
    EXPECT_THROW(converted(R"({"elements":[1]})"), ValueError);
    EXPECT_THROW(converted(std::string(5000, '[') + std::string(5000, ']')), ValueError);
}

TEST(ZephConversion, NewLayoutRenamesInPlaceThenConverts)
{
    // These settings sit below the elements array, where the renaming does not reach, so they
    // still carry the number_ names when they are converted.
    const std::string settings = R"({"flags":3,"desc_frequency":5,"number_points":100,"number_charge_points":5})";
    rapidjson::Document source = json::parse(
        R"({"meta":{"number_points":1,"n_points":0,"inner":{"number_charge_points":2}},"list":[{"number_points":3}],)"
        R"("elements":[{"is_manual":true,"pins":[{"ivc":)" +
        curve(0, settings) + "}]}]}");
    rapidjson::Document out = convert_zeph_2(source, "1.1.1");
    // The value 1 of number_points replaces the 0 already held by n_points, in the place of
    // n_points. The object inside is reached too, because it hangs on an object member.
    EXPECT_EQ(json::to_compact_text(source["meta"]), R"({"n_points":1,"inner":{"n_charge_points":2}})");
    // An object inside an array is not reached, so its member keeps the old name.
    EXPECT_EQ(json::to_compact_text(source["list"]), R"([{"number_points":3}])");
    // Neither spelling of the point counts is left in the settings.
    EXPECT_EQ(json::to_compact_text(out["elements"][0]["pins"][0]["iv_curves"][0]["measurement_settings"]),
              R"({"internal_resistance":475.0,"sampling_rate":5})");
    EXPECT_STREQ(out["version"].GetString(), "1.1.1");
}
