/*
 * Checks how boards turn into JSON text and back, and the rules of the records inside them. The
 * helpers build one fixed kind of measurement, write a record as compact text and read a board
 * from text, so a test can compare whole strings or whole boards. Writing is held to member order
 * and number format, reading to the type of error and the member or message it names. Later tests
 * cover a pin's reference measurement, pins shared between board copies, zero-valued numbers in
 * the parser and the limits on measurement settings.
 */
#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/elements/board.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <cmath>

using namespace tarnis;
using namespace tarnis::core::elements;

namespace {

// Only the first current is multiplied by scale, so measurements of different scales compare
// unequal while settings and voltages stay the same: scale 2 gives currents 0.2 and -0.2.
Measurement measurement(std::optional<bool> is_reference, double scale = 1.0)
{
    return Measurement(MeasurementSettings(10000, 475.0, 5.0, 100), IVCurve({0.1 * scale, -0.2}, {1.0, -1.5}),
                       std::nullopt, std::nullopt, is_reference);
}

std::string compact(const JsonConvertible& record)
{
    return json::to_compact_text(record.to_json());
}

// Parses and converts in one step, so an expected error may come from the JSON parser or from the
// record reader.
Board read(const std::string& text)
{
    return Board::create_from_json(json::parse(text));
}

// Collects warnings of the board category while alive.
struct WarningCatcher {
    // Static because a Qt message handler is a plain function pointer: the lambda can capture
    // nothing and reaches only static data. The list outlives the catcher and is cleared by the
    // next one.
    static inline std::vector<std::string> messages;
    QtMessageHandler previous;
    WarningCatcher()
    {
        messages.clear();
        // The handler ignores the context, so warnings of every category land in the list, and
        // messages of other levels are dropped instead of passed on. The previous handler is kept
        // for the destructor to put back.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                messages.push_back(text.toStdString());
        });
    }
    ~WarningCatcher() { qInstallMessageHandler(previous); }
};

}  // namespace

TEST(BoardJson, MinimalBoardDocument)
{
    Board board({Element({std::make_shared<Pin>(0, 0)})});
    // Whole coordinates are still written with a decimal point, 0.0 and not 0, and iv_curves is
    // written even when it is empty.
    EXPECT_EQ(compact(board), R"({"elements":[{"pins":[{"x":0.0,"y":0.0,"iv_curves":[]}]}],"version":"1.1.1"})");
    EXPECT_EQ(compact(Board()), R"({"elements":[],"version":"1.1.1"})");
    EXPECT_EQ(read(R"({"elements":[],"version":"1.1.1"})"), Board());
}

TEST(BoardJson, MemberOrderAndOptionalMembers)
{
    // The first of the two measurements gets optional members below and the second gets none, so
    // one expected string shows both forms.
    Element e(
        {std::make_shared<Pin>(1.5, 2, std::vector<Measurement>{measurement(false), measurement(std::nullopt)}, "c")});
    e.name = "R1";
    e.package = "0805";
    e.center = Point2D{1, 2};
    e.bounding_zone = std::vector<Point2D>{{0, 0}, {3, 4}};
    e.rotation = 90;
    e.width = 3;
    e.height = 4;
    e.pins[0]->measurements[0].settings.precharge_delay = 0.5;
    e.pins[0]->measurements[0].comment = "m";
    e.pins[0]->measurements[0].is_dynamic = false;
    // The order inside this string is part of the check: a measurement writes voltages before
    // currents, while a bare IVCurve, checked at the end of the test, writes currents first. Flags
    // set to false are written; flags without a value are left out.
    EXPECT_EQ(compact(e),
              R"({"name":"R1","pins":[{"comment":"c","x":1.5,"y":2.0,"iv_curves":[)"
              R"({"measurement_settings":{"sampling_rate":10000,"internal_resistance":475.0,"max_voltage":5.0,)"
              R"("probe_signal_frequency":100,"precharge_delay":0.5},"voltages":[1.0,-1.5],"currents":[0.1,-0.2],)"
              R"("comment":"m","is_dynamic":false,"is_reference":false},)"
              R"({"measurement_settings":{"sampling_rate":10000,"internal_resistance":475.0,"max_voltage":5.0,)"
              R"("probe_signal_frequency":100},"voltages":[1.0,-1.5],"currents":[0.1,-0.2]}]}],)"
              R"("package":"0805","center":[1.0,2.0],"bounding_zone":[[0.0,0.0],[3.0,4.0]],)"
              R"("rotation":90.0,"width":3.0,"height":4.0})");
    Board board({e});
    Board back = Board::create_from_json(board.to_json());
    EXPECT_EQ(back, board);
    EXPECT_FALSE(back.elements[0].pins[0]->measurements[0].reference());
    // A flag that was absent must come back without a value and not as false, or writing the board
    // again would add a member.
    EXPECT_FALSE(back.elements[0].pins[0]->measurements[1].is_reference.has_value());
    EXPECT_EQ(compact(IVCurve({1, 2}, {3, 4})), R"({"currents":[1.0,2.0],"voltages":[3.0,4.0]})");
}

TEST(BoardJson, ReadingConvertsFrequenciesAndIgnoresUnknownMembers)
{
    Board b = read(R"({"elements":[{"pins":[{"x":1,"y":2,"extra":1,"iv_curves":[{"measurement_settings":
        {"sampling_rate":10000.9,"internal_resistance":47500,"max_voltage":1.2,"probe_signal_frequency":99.9},
        "voltages":[1,2],"currents":[3,4]}]}],"set_automatically":true}],"version":"1.1.1","other":[]})");
    const MeasurementSettings& s = b.elements[0].pins[0]->measurements[0].settings;
    // Both frequencies are cut and not rounded: 10000.9 becomes 10000 and 99.9 becomes 99.
    EXPECT_EQ(s.sampling_rate, 10000);
    EXPECT_EQ(s.probe_signal_frequency, 99);
    // Unknown members are dropped on reading, so they are gone when the board is written again.
    EXPECT_EQ(compact(b).find("set_automatically"), std::string::npos);
    EXPECT_EQ(compact(b).find("other"), std::string::npos);
}

TEST(BoardJson, BrokenDocumentsNameTheMember)
{
    // A complete and acceptable settings object, so the cases that use it fail on the curve arrays
    // and not on the settings.
    const std::string settings =
        R"("measurement_settings":{"sampling_rate":1000,"internal_resistance":1,"max_voltage":1,"probe_signal_frequency":1})";
    // A missing member must give a KeyError that carries its name. A wrong type, arrays of unequal
    // length or with a single point, and a center of one number must give a ValueError instead.
    struct Case {
        std::string text;
        std::string key;  // expected KeyError member, empty for ValueError
    } cases[] = {
        {R"({"elements":[]})", "version"},
        {R"({"version":"1.1.1"})", "elements"},
        {R"({"version":"1.1.1","elements":[{}]})", "pins"},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"iv_curves":[]}]}]})", "y"},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"y":1}]}]})", "iv_curves"},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"y":1,"iv_curves":[{"voltages":[1,2],"currents":[1,2]}]}]}]})",
         "measurement_settings"},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"y":1,"iv_curves":[{)" + settings +
             R"(,"voltages":[1,2]}]}]}]})",
         "currents"},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"y":1,"iv_curves":[{"measurement_settings":{"sampling_rate":1000,"internal_resistance":1,"probe_signal_frequency":1},"voltages":[1,2],"currents":[1,2]}]}]}]})",
         "max_voltage"},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":"1","y":1,"iv_curves":[]}]}]})", ""},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"y":1,"iv_curves":[{)" + settings +
             R"(,"voltages":[1,2],"currents":[1]}]}]}]})",
         ""},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"y":1,"iv_curves":[{)" + settings +
             R"(,"voltages":[1],"currents":[1]}]}]}]})",
         ""},
        {R"({"version":"1.1.1","elements":[{"pins":[],"center":[1]}]})", ""},
        {R"({"version":"1.1.1","elements":[3]})", ""},
        {R"({"version":1,"elements":[]})", ""},
        {R"([])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.key.empty()) {
            EXPECT_THROW(read(c.text), ValueError);
        } else {
            // Caught by hand because the key has to be compared too. An exception of another type
            // leaves the test body and fails the test.
            try {
                read(c.text);
                ADD_FAILURE() << "no error";
            } catch (const KeyError& e) {
                EXPECT_EQ(e.key(), c.key);
            }
        }
    }
}

TEST(BoardJson, OtherVersionWarnsOnceAndLoads)
{
    WarningCatcher catcher;
    Board b = read(R"({"elements":[{"pins":[]}],"version":"1.1.0"})");
    EXPECT_EQ(b.elements.size(), 1u);
    // A different version only causes a warning, and the element is still loaded. ASSERT stops the
    // test here if nothing was collected, before messages[0] is read.
    ASSERT_EQ(WarningCatcher::messages.size(), 1u);
    EXPECT_EQ(WarningCatcher::messages[0], "Module version 1.1.1 does not match version of file 1.1.0");
}

TEST(BoardJson, ReferenceRules)
{
    // Two marked measurements, scales 1 and 3, are accepted and the first is returned. Once a
    // third with scale 4 is added, the same call throws. A pin without measurements gives null.
    Pin pin(0, 0, {measurement(true, 1), measurement(std::nullopt, 2), measurement(true, 3)});
    ASSERT_NE(pin.get_reference_measurement(), nullptr);
    EXPECT_EQ(*pin.get_reference_measurement(), measurement(true, 1));
    pin.measurements.push_back(measurement(true, 4));
    EXPECT_THROW(pin.get_reference_measurement(), ValueError);
    EXPECT_EQ(Pin().get_reference_measurement(), nullptr);

    Pin p2(0, 0, {measurement(false, 1), measurement(true, 2), measurement(std::nullopt, 3)});
    // The copy shows that a refused call, here with a measurement whose flag is false, leaves the
    // pin as it was.
    Pin before = p2;
    EXPECT_THROW(p2.set_reference_measurement(measurement(false, 9)), ValueError);
    EXPECT_EQ(p2, before);
    // The old reference is taken out and the new one is appended, so the place in the list
    // changes: scales 1, 2, 3 become 1, 3, 9.
    p2.set_reference_measurement(measurement(true, 9));
    EXPECT_EQ(p2.measurements,
              (std::vector<Measurement>{measurement(false, 1), measurement(std::nullopt, 3), measurement(true, 9)}));
}

TEST(BoardJson, DeepCopyAndSharedPins)
{
    Board board({Element({std::make_shared<Pin>(1, 2)})});
    // A plain copy shares the pins through their pointers, so moving a pin in one board moves it
    // in the other. deep_copy() makes pins of its own, and x stays 1 there.
    Board shallow = board;
    Board deep = board.deep_copy();
    board.elements[0].pins[0]->x = 7;
    EXPECT_EQ(shallow.elements[0].pins[0]->x, 7);
    EXPECT_EQ(deep.elements[0].pins[0]->x, 1);
    EXPECT_NE(deep, board);
}

TEST(BoardJson, ZeroNumbersReadAsZero)
{
    // Zero significands with exponents or long fractions (a reader fault found by fuzzing).
    struct Case {
        // Kept as text and spliced into the document, so the parser meets exactly this spelling.
        const char* number;
        double value;
    } cases[] = {{"0e244", 0.0},
                 {"0.0e300", 0.0},
                 {"-0.0e-30", -0.0},
                 {"0.000000000000000000000000", 0.0},
                 {"1e-30", 1e-30},
                 {"-0.0", -0.0},
                 {"0.00000000000000000000000000000000000000000000000000000012345678901234567", 1.2345678901234567e-55}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Board b = read(std::string(R"({"elements":[{"pins":[{"x":)") + c.number +
                       R"(,"y":1,"comment":"0e244","iv_curves":[]}]}],"version":"1.1.1"})");
        const Pin& pin = *b.elements[0].pins[0];
        EXPECT_EQ(pin.x, c.value);
        // 0.0 and -0.0 compare equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(pin.x), std::signbit(c.value));
        // The same characters inside a string must stay text.
        EXPECT_EQ(pin.comment, "0e244");
    }
    // No digit after the decimal point, a second exponent and a trailing minus sign must each be
    // refused.
    for (const char* broken : {R"({"x": 0.e5})", "0e0e52", "0.00000000000000000000000000-"})
        EXPECT_THROW(json::parse(broken), ValueError) << broken;
}

// Settings no measurer can take used to pass the reading and end the program later, when a
// measurer was given them (testing mode).
TEST(MeasurementSettingsRule, RefusesWhatNoMeasurerCanTakeNamingTheMember)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        MeasurementSettings settings;
        std::string error;  // empty: accepted
    };
    // The lowest accepted ratio is 5: a rate of 500 with a signal of 100 passes, 499 does not. A
    // rate of 0 breaks the ratio as well, but the message about being positive is expected, so
    // that check has to come first. Zero resistance and zero voltage are allowed.
    const Case cases[] = {
        {MeasurementSettings(10000, 475.0, 5.0, 100), ""},
        {MeasurementSettings(10000, 0.0, 0.0, 100), ""},  // Zeph boards with unknown sensor flags
        {MeasurementSettings(500, 475.0, 5.0, 100), ""},
        {MeasurementSettings(10000, 475.0, 5.0, 0), "\"probe_signal_frequency\" must be positive, got 0"},
        {MeasurementSettings(10000, 475.0, 5.0, -100), "\"probe_signal_frequency\" must be positive, got -100"},
        {MeasurementSettings(0, 475.0, 5.0, 100), "\"sampling_rate\" must be positive, got 0"},
        {MeasurementSettings(-10000, 475.0, 5.0, 100), "\"sampling_rate\" must be positive, got -10000"},
        {MeasurementSettings(499, 475.0, 5.0, 100),
         "\"sampling_rate\" must be at least 5 times \"probe_signal_frequency\", got 499 and 100"},
        {MeasurementSettings(10000, nan, 5.0, 100),
         "\"internal_resistance\" must be a finite number, zero or more, got nan"},
        {MeasurementSettings(10000, -475.0, 5.0, 100),
         "\"internal_resistance\" must be a finite number, zero or more, got -475"},
        {MeasurementSettings(10000, inf, 5.0, 100),
         "\"internal_resistance\" must be a finite number, zero or more, got inf"},
        {MeasurementSettings(10000, 475.0, nan, 100), "\"max_voltage\" must be a finite number, zero or more, got nan"},
        {MeasurementSettings(10000, 475.0, -5.0, 100), "\"max_voltage\" must be a finite number, zero or more, got -5"},
        {MeasurementSettings(10000, 475.0, 5.0, 100, inf), "\"precharge_delay\" must be a finite number, got inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Stays empty when nothing is thrown, so one comparison covers both accepted and refused
        // settings.
        std::string error;
        try {
            check_measurement_settings(c.settings);
        } catch (const ValueError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error.empty() ? "" : "measurement settings: " + c.error);
    }
}

TEST(MeasurementSettingsRule, BoardDocumentsAreRefusedWhenRead)
{
    // NaN is a bare word here, which standard JSON does not have. The parser must let it through,
    // because the error is expected from the settings check.
    for (const char* settings :
         {R"({"sampling_rate":10000,"internal_resistance":NaN,"max_voltage":5,"probe_signal_frequency":100})",
          R"({"sampling_rate":0,"internal_resistance":475,"max_voltage":5,"probe_signal_frequency":100})",
          R"({"sampling_rate":10000,"internal_resistance":475,"max_voltage":5,"probe_signal_frequency":-1})"}) {
        SCOPED_TRACE(settings);
        const std::string text =
            std::string(R"({"elements":[{"pins":[{"x":1,"y":2,"iv_curves":[{"measurement_settings":)") + settings +
            R"(,"voltages":[1,2],"currents":[3,4]}]}]}],"version":"1.1.1"})";
        try {
            read(text);
            ADD_FAILURE() << "read";
        } catch (const ValueError& e) {
            // The quote after the prefix opens a member's name, so a message that names no member
            // fails here.
            EXPECT_NE(std::string(e.what()).find("measurement settings: \""), std::string::npos) << e.what();
        }
    }
}
