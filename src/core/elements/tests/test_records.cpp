/*
 * Checks the building blocks under the board records: the shape rules of a current-voltage curve,
 * the cutting of settings to whole numbers, which exceptions count as device errors, and how
 * numbers become text. The tests do not depend on each other. Messages and number texts are
 * compared character by character.
 */
#include "core/common/errors.h"
#include "core/common/numbers.h"
#include "core/elements/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnis;
using tarnis::core::elements::IVCurve;
using tarnis::core::elements::MeasurementSettings;

TEST(IVCurve, DefaultIsTwoZeroPoints)
{
    IVCurve c;
    EXPECT_EQ(c.currents, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(c.voltages, (std::vector<double>{0.0, 0.0}));
}

TEST(IVCurve, InvalidShapesGiveTheExactMessages)
{
    // The second line of each message starts with exactly 32 spaces, which are part of the
    // compared text.
    const std::string indent(32, ' ');
    struct Case {
        size_t currents, voltages;
        std::string message;
    } cases[] = {
        {3, 2,
         "Currents and voltages array lengths should be equal.\n" + indent +
             "Got len(currents) = 3. len(voltages) = 2"},
        {1, 1, "IV curve should contain at lease 2 points\n" + indent + "for correct operation, got 1"},
        {0, 0, "IV curve should contain at lease 2 points\n" + indent + "for correct operation, got 0"},
    };
    for (const auto& c : cases) {
        try {
            IVCurve(std::vector<double>(c.currents), std::vector<double>(c.voltages));
            ADD_FAILURE() << "no error for " << c.currents << "/" << c.voltages;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(MeasurementSettings, WholeNumberFieldsAreCutTowardZero)
{
    // Cutting goes toward zero, so -2.5 becomes -2 and not -3, while the resistance keeps its
    // fraction. Negative values pass the constructor; check_measurement_settings() is what refuses
    // them.
    MeasurementSettings s(2.7, 475.5, 5.0, -2.5);
    EXPECT_EQ(s.sampling_rate, 2);
    EXPECT_EQ(s.probe_signal_frequency, -2);
    EXPECT_DOUBLE_EQ(s.internal_resistance, 475.5);
    EXPECT_FALSE(s.precharge_delay.has_value());
    EXPECT_EQ(MeasurementSettings(-1, -1, -1, -1), MeasurementSettings(-1.5, -1, -1, -1.9));
    EXPECT_NE(MeasurementSettings(1, 1, 1, 1, 0.5), MeasurementSettings(1, 1, 1, 1));
    // Values that have no whole-number form are refused instead of overflowing.
    EXPECT_THROW(MeasurementSettings(std::nan(""), 1, 1, 1), ValueError);
    EXPECT_THROW(MeasurementSettings(1, 1, 1, 1e300), ValueError);
}

TEST(DeviceErrors, OnlyExactRuntimeAndOSErrorCount)
{
    // A catch by base class would accept this type as well, so the check has to look at the exact
    // type.
    class DerivedRuntime : public RuntimeError {
        using RuntimeError::RuntimeError;
    };
    EXPECT_TRUE(is_device_error(RuntimeError()));
    EXPECT_TRUE(is_device_error(OSError("x")));
    EXPECT_FALSE(is_device_error(DerivedRuntime("x")));
    EXPECT_FALSE(is_device_error(ValueError("x")));
    EXPECT_FALSE(is_device_error(std::runtime_error("x")));
    EXPECT_EQ(format_exception(ValueError("bad")), "ValueError: bad");
    // Without a message the colon is left out too. A KeyError shows its key in single quotes.
    EXPECT_EQ(format_exception(RuntimeError()), "RuntimeError");
    EXPECT_EQ(format_exception(KeyError("pins")), "KeyError: 'pins'");
}

TEST(FormatNumber, ShortestRoundTripWithOneDecimalForReals)
{
    // The cases lie on both sides of the exponent form: 0.0001 stays plain but 0.00001 becomes
    // 1e-05, and 1e16 becomes 1e+16. The sum 0.1 + 0.2 needs 17 digits to read back as the same
    // double.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {5.0, "5.0"},
        {0.2, "0.2"},
        {100.0, "100.0"},
        {-3.3, "-3.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {123456.0, "123456.0"},
        {1.5e-7, "1.5e-07"},
        {0.0, "0.0"},
        {2.5e20, "2.5e+20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_number(c.value), c.text) << c.value;
    // An integer argument gets no decimal point, unlike the real 100.0 above.
    EXPECT_EQ(format_number(100), "100");
    EXPECT_EQ(format_number(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(std::stod(format_number(1.0 / 3.0)), 1.0 / 3.0);
}
