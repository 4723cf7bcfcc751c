// The fault hint on constructed curve pairs: each kind of fault, and pairs that must stay unsure.

#include "core/ivmeasurer/virtual.h"
#include "core/measurementmanager/hint.h"

#include "support/testing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace mm = tarnis::core::measurementmanager;
using mm::Hint;
using mm::HintKind;
using mm::HintQuantity;
using tarnis::core::elements::IVCurve;
using tarnis::core::elements::MeasurementSettings;

constexpr double kPi = 3.14159265358979323846;
constexpr double kR = 475.0;  // internal resistance of the settings below

// Sampling at 10000 and probing at 100 gives 100 points per period, the default length of the
// curves built below. Tests vary only the voltage and the resistance.
MeasurementSettings settings(double voltage = 5.0, double resistance = kR)
{
    return MeasurementSettings(10000, resistance, voltage, 100);
}

// Part voltage for a drive voltage vs behind the internal resistance, for a memoryless part
// i(v) (increasing): bisection on vs = v + i(v) R.
double solve(const std::function<double(double)>& current, double vs)
{
    // A part that draws no current at 0 V has a voltage between zero and vs, whichever sign vs
    // has, so these two ends enclose the root.
    double lo = std::min(0.0, vs), hi = std::max(0.0, vs);
    // Sixty halvings shrink a 5 V bracket below the resolution of a double, so no tolerance test
    // is needed.
    for (int it = 0; it < 60; ++it) {
        // The sum grows with v because the current does, so its sign tells which half to keep. For
        // 475 Ohm and vs = 4, mid = 2 gives 2 + 2 - 4 = 0 and becomes lo; the next mid = 3 gives 2
        // > 0 and becomes hi, closing in on 2 V.
        const double mid = 0.5 * (lo + hi);
        (mid + current(mid) * kR - vs > 0 ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

// One period of 100 points of a memoryless part at 5 V behind 475 Ohm, with optional Gaussian
// noise (fraction of full scale) and a share of samples at which the probe lost contact.
IVCurve memoryless(const std::function<double(double)>& current, double noise = 0.0, double contact_loss = 0.0,
                   double voltage = 5.0, int n = 100)
{
    // The fixed seed makes each call repeatable. Every sample draws one chance and two Gaussian
    // values even when noise and loss are zero, so curves of equal length share one random
    // sequence and differ only by what the arguments change.
    std::mt19937 rng(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<double> v(n), c(n);
    for (int k = 0; k < n; ++k) {
        // The n points span exactly one period whatever n is. The phase of 0.4 starts it away from
        // the zero crossing, at about 1.95 V for a 5 V drive.
        const double vs = voltage * std::sin(0.4 + 2 * kPi * k / n);
        v[k] = solve(current, vs);
        // The current is what drops the rest of the drive voltage over the internal resistance: a
        // 475 Ohm part at vs = 5 has v = 2.5 V and (5 - 2.5) / 475 = 5.26 mA.
        c[k] = (vs - v[k]) / kR;
        // A lost contact looks like an open for that one sample: no current flows, so the whole
        // drive voltage is read.
        if (chance(rng) < contact_loss) {
            v[k] = vs;
            c[k] = 0.0;
        }
        // Noise goes on last, so samples without contact carry it too. A noise of 0.01 at 5 V
        // means a deviation of 50 mV in voltage and 0.105 mA in current, since full scale is 5 /
        // 475 = 10.5 mA.
        v[k] += noise * voltage * gauss(rng);
        c[k] += noise * voltage / kR * gauss(rng);
    }
    // The constructor takes currents first, then voltages.
    return IVCurve(c, v);
}

IVCurve resistor(double ohm, double noise = 0.0, double contact_loss = 0.0)
{
    return memoryless([ohm](double v) { return v / ohm; }, noise, contact_loss);
}

// A conductance of 1e-12 stands in for no part at all: at 5 V it passes 5 pA, and practically the
// whole drive voltage stays across the point.
IVCurve open_point()
{
    return memoryless([](double v) { return v * 1e-12; });
}

// Silicon junction: 1 mA at 0.6 V forward; a Zener breaks down at `zener` volts; a leak
// resistance across it (0: none).
IVCurve junction(double zener = 0.0, double leak = 0.0, double voltage = 5.0)
{
    return memoryless(
        [=](double v) {
            const double vt = 0.047;
            // The cap on the exponent keeps exp finite at large trial voltages of the bisection.
            // It does not bend the 5 V curves, whose exponent reaches at most (5 - 0.6) / 0.047,
            // about 94.
            double i = 1e-3 * std::exp(std::min((v - 0.6) / vt, 200.0));
            // The breakdown mirrors the forward branch on the negative side: -1 mA at v = -zener,
            // with half the voltage scale and so a sharper knee.
            if (zener > 0 && v < 0)
                i -= 1e-3 * std::exp(std::min((-v - zener) / (vt / 2), 200.0));
            // The leak lies in parallel, so its current simply adds to that of the junction and
            // shows on both branches.
            if (leak > 0)
                i += v / leak;
            return i;
        },
        0.0, 0.0, voltage);
}

// Capacitor (farad) with an optional resistor across it (0: none), at the 100 Hz probe.
IVCurve capacitive(double farad, double ohm = 0.0)
{
    const int n = 100;
    const double w = 2 * kPi * 100;
    // Working with the admittance lets a parallel resistor be added as 1 / ohm. With none, y stays
    // purely imaginary.
    std::complex<double> y(0.0, w * farad);
    if (ohm > 0)
        y += 1.0 / ohm;
    // The drive has an amplitude of 5 V and sees kR in series with the part. For kC alone, |kR +
    // z| is 475 times the root of 2, or 672 Ohm, giving 7.44 mA and 3.54 V across the part.
    const std::complex<double> z = 1.0 / y, i = 5.0 / (kR + z);
    std::vector<double> v(n), c(n);
    for (int k = 0; k < n; ++k) {
        // Taking the imaginary part of the turning phasor gives a sine with the same 0.4 phase as
        // the memoryless curves, so both families start at the same point of the drive.
        const std::complex<double> e = std::polar(1.0, 0.4 + 2 * kPi * k / n);
        c[k] = (i * e).imag();
        v[k] = (i * z * e).imag();
    }
    return IVCurve(c, v);
}

// The same points in the opposite order: the loop travelled the other way round.
IVCurve backwards(IVCurve curve)
{
    // Both arrays have to be reversed together, or currents and voltages of different samples
    // would be paired.
    std::reverse(curve.currents.begin(), curve.currents.end());
    std::reverse(curve.voltages.begin(), curve.voltages.end());
    return curve;
}

// |Zc| = 475 Ohm at 100 Hz.
const double kC = 1.0 / (2 * kPi * 100 * kR);

// The quantity defaults to none, so rows whose kind names no changed value can leave it out.
struct Case {
    const char* name;
    IVCurve reference, test;
    HintKind kind;
    HintQuantity quantity = HintQuantity::none;
};

}  // namespace

// Each row goes from reference to test: the expected hint says what happened to the test part.
// Both curves use the same settings, so only the parts, noise or contact can explain a difference.
TEST(FaultHint, EachKindOfFault)
{
    // The lone parts set against R||C have values far from the pair's own, 2.5 kC and 0.4 kR. With
    // an equal value the pair might just have lost its other half, and the next test expects
    // unsure for that.
    const Case cases[] = {
        {"resistor opened", resistor(kR), open_point(), HintKind::open},
        {"diode opened", junction(), open_point(), HintKind::open},
        {"capacitor shorted", capacitive(kC), resistor(0.05), HintKind::short_circuit},
        {"resistor shorted", resistor(2 * kR), resistor(0.1), HintKind::short_circuit},
        {"resistance doubled", resistor(kR), resistor(2 * kR), HintKind::higher_value, HintQuantity::resistance},
        {"resistance 0.7", resistor(kR), resistor(0.7 * kR), HintKind::lower_value, HintQuantity::resistance},
        {"resistance x10", resistor(2 * kR), resistor(20 * kR), HintKind::higher_value, HintQuantity::resistance},
        {"capacitance 1.4", capacitive(kC), capacitive(1.4 * kC), HintKind::higher_value, HintQuantity::capacitance},
        {"capacitance halved", capacitive(kC), capacitive(0.5 * kC), HintKind::lower_value, HintQuantity::capacitance},
        {"capacitance halved, loops travelled backwards", backwards(capacitive(kC)), backwards(capacitive(0.5 * kC)),
         HintKind::lower_value, HintQuantity::capacitance},
        {"R||C, resistor halved", capacitive(kC, kR), capacitive(kC, 0.5 * kR), HintKind::lower_value,
         HintQuantity::resistance},
        {"R||C, capacitor doubled", capacitive(kC, kR), capacitive(2 * kC, kR), HintKind::higher_value,
         HintQuantity::capacitance},
        {"zener -30%", junction(3.0), junction(2.1), HintKind::lower_value, HintQuantity::breakdown_voltage},
        {"zener +30%", junction(3.0), junction(3.9), HintKind::higher_value, HintQuantity::breakdown_voltage},
        {"diode leaks", junction(), junction(0, kR), HintKind::leaky},
        {"zener leaks below its knee", junction(3.0), junction(3.0, 2 * kR), HintKind::leaky},
        {"resistor for a capacitor", capacitive(kC), resistor(kR), HintKind::other_part},
        {"capacitor for a resistor", resistor(kR), capacitive(kC), HintKind::other_part},
        {"resistor for a diode", junction(), resistor(kR), HintKind::other_part},
        {"diode for a resistor", resistor(kR), junction(), HintKind::other_part},
        {"zener for a diode", junction(), junction(3.0), HintKind::other_part},
        {"another capacitor for R||C", capacitive(kC, kR), capacitive(2.5 * kC), HintKind::other_part},
        {"another resistor for R||C", capacitive(kC, kR), resistor(0.4 * kR), HintKind::other_part},
        {"resistor on an open point", open_point(), resistor(kR), HintKind::other_part},
        {"diode on a shorted point", resistor(0.05), junction(), HintKind::other_part},
        {"contact lost on a fifth of the samples", resistor(kR, 0.01), resistor(kR, 0.01, 0.2),
         HintKind::noisy_contact},
    };
    for (const Case& c : cases) {
        const Hint h = mm::fault_hint(c.reference, settings(), c.test, settings());
        // Comparing the keys instead of the enum values makes a failure print readable names; the
        // std::string makes it a comparison of text, not of pointers.
        EXPECT_EQ(mm::hint_key(h.kind), std::string(mm::hint_key(c.kind))) << c.name;
        EXPECT_EQ(h.quantity, c.quantity) << c.name;
        // The minimum itself still counts as a usable hint here, while an unsure result has to
        // stay strictly below it.
        EXPECT_GE(h.confidence, mm::kMinHintConfidence) << c.name;
        EXPECT_LE(h.confidence, 1.0) << c.name;
    }
}

// These pairs are too alike, ambiguous, not comparable because of their settings, or unusable as
// data. Each has to end in unsure without an exception.
TEST(FaultHint, UnsureWhenNothingClearDiffers)
{
    IVCurve with_nan = resistor(kR);
    // One bad sample among the hundred has to be enough to withhold a hint.
    with_nan.currents[10] = std::numeric_limits<double>::quiet_NaN();
    const IVCurve few({0.0, 1e-3, 0.0, -1e-3}, {0.0, 1.0, 0.0, -1.0});
    // Settings belong to each row here, because some pairs must be refused for their settings
    // alone: 3.3 V against 5 V, or 4750 Ohm against 475 Ohm. The 4.6 V breakdown lies so near the
    // 5 V peak that it passes only about 0.85 mA of the 10.5 mA full scale, too little to tell a
    // moved knee from a missing one.
    const struct {
        const char* name;
        IVCurve reference, test;
        MeasurementSettings reference_settings, test_settings;
    } cases[] = {
        {"the same curve", resistor(kR), resistor(kR), settings(), settings()},
        {"the same part with noise", resistor(kR, 0.015), resistor(1.02 * kR, 0.015), settings(), settings()},
        {"a resistance 5 % off", resistor(kR), resistor(1.05 * kR), settings(), settings()},
        {"a breakdown beyond the swing: moved, or a part without one", junction(4.6), junction(0.0), settings(),
         settings()},
        {"both values of an R||C moved a little", capacitive(kC, kR), capacitive(1.1 * kC, 1.1 * kR), settings(),
         settings()},
        {"two open points", open_point(), open_point(), settings(), settings()},
        // The pair's resistor or capacitor failed, or a lone part of the same value sits there.
        {"R||C, the resistor gone", capacitive(kC, kR), capacitive(kC), settings(), settings()},
        {"R||C, the capacitor gone", capacitive(kC, kR), resistor(kR), settings(), settings()},
        {"different probe voltages", resistor(kR), resistor(2 * kR), settings(5.0), settings(3.3)},
        {"different internal resistances", resistor(kR), resistor(2 * kR), settings(5.0, kR), settings(5.0, 10 * kR)},
        {"no probe voltage", resistor(kR), open_point(), settings(0.0), settings(0.0)},
        {"a value that is not a number", resistor(kR), with_nan, settings(), settings()},
        {"too few points", few, resistor(2 * kR), settings(), settings()},
        {"a flat curve of zeros", resistor(kR), IVCurve(std::vector<double>(100, 0.0), std::vector<double>(100, 0.0)),
         settings(), settings()},
    };
    for (const auto& c : cases) {
        const Hint h = mm::fault_hint(c.reference, c.reference_settings, c.test, c.test_settings);
        // Kind, quantity and confidence must agree: an unsure hint names no quantity and stays
        // below the minimum confidence.
        EXPECT_EQ(h.kind, HintKind::unsure) << c.name << ": " << mm::hint_key(h.kind);
        EXPECT_EQ(h.quantity, HintQuantity::none) << c.name;
        EXPECT_LT(h.confidence, mm::kMinHintConfidence) << c.name;
    }
}

TEST(FaultHint, LongCurvesGiveTheSameHints)
{
    // A longer curve is still one period, only sampled more finely, and carries 1 % noise unless
    // told otherwise.
    auto line = [](double ohm, int points, double noise = 0.01) {
        return memoryless([ohm](double v) { return v / ohm; }, noise, 0.0, 5.0, points);
    };
    // At every length a doubled value, a practically open 4.75e11 Ohm and a 1 % deviation must
    // keep their hints, so the limits may not drift with the number of points.
    for (int points : {100, 250, 1000, 4096}) {
        EXPECT_EQ(mm::fault_hint(line(kR, points), settings(), line(2 * kR, points), settings()).kind,
                  HintKind::higher_value)
            << points;
        EXPECT_EQ(mm::fault_hint(line(kR, points), settings(), line(kR * 1e9, points), settings()).kind, HintKind::open)
            << points;
        EXPECT_EQ(mm::fault_hint(line(kR, points), settings(), line(1.01 * kR, points), settings()).kind,
                  HintKind::unsure)
            << points;
    }
    // Curves of different lengths compare too.
    EXPECT_EQ(mm::fault_hint(line(kR, 1000, 0.0), settings(), line(0.5 * kR, 100, 0.0), settings()).kind,
              HintKind::lower_value);
}

TEST(FaultHint, CurvesOfTheVirtualMeasurer)
{
    // As start-up builds them: the reference measurer simulates 100 Ohm, the test one 1000 Ohm.
    auto curve = [](double nominal, std::uint64_t seed) {
        tarnis::core::ivmeasurer::IVMeasurerVirtual measurer;
        // Reference and test get different seeds, so the 100 Ohm pair has to come out unsure from
        // two separate noise runs, not from identical curves.
        measurer.seed(seed);
        measurer.nominal = nominal;
        return std::make_pair(measurer.measure_iv_curve(), measurer.get_settings());
    };
    const auto [ref, ref_settings] = curve(100, 1);
    const struct {
        double nominal;
        HintKind kind;
    } cases[] = {{1000, HintKind::higher_value}, {30, HintKind::lower_value}, {100, HintKind::unsure}};
    for (const auto& c : cases) {
        const auto [test, test_settings] = curve(c.nominal, 2);
        const Hint h = mm::fault_hint(ref, ref_settings, test, test_settings);
        EXPECT_EQ(h.kind, c.kind) << c.nominal << " Ohm: " << mm::hint_key(h.kind);
        EXPECT_EQ(h.quantity, c.kind == HintKind::unsure ? HintQuantity::none : HintQuantity::resistance) << c.nominal;
    }
}

// Offsets of 0.005 V and 0.005 Ohm must not make a pair incomparable; the doubled resistance is
// still reported.
TEST(FaultHint, SettingsWithinTheSettingMatchAreComparable)
{
    const Hint h = mm::fault_hint(resistor(kR), settings(5.0, kR), resistor(2 * kR), settings(5.0 + 0.005, kR + 0.005));
    EXPECT_EQ(h.kind, HintKind::higher_value);
}

TEST(FaultHint, KeysReadBack)
{
    // Kinds and keys are paired by position, so a new kind needs an entry at the same place in
    // both arrays and a higher loop bound.
    const HintKind kinds[] = {HintKind::open,  HintKind::short_circuit, HintKind::higher_value,  HintKind::lower_value,
                              HintKind::leaky, HintKind::other_part,    HintKind::noisy_contact, HintKind::unsure};
    const char* keys[] = {"open",  "short",      "higher_value",  "lower_value",
                          "leaky", "other_part", "noisy_contact", "unsure"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(mm::hint_key(kinds[i]), keys[i]);
        EXPECT_EQ(mm::hint_from_key(keys[i]), kinds[i]);
    }
    // Keys are matched with their case, and an unknown or empty one gives no value instead of
    // falling back to unsure.
    EXPECT_EQ(mm::hint_from_key("Open"), std::nullopt);
    EXPECT_EQ(mm::hint_from_key(""), std::nullopt);
}

TEST(FaultHint, TextsInBothLanguages)
{
    // A higher or lower value without a quantity has its own general wording, so those two kinds
    // appear once more without one.
    const struct {
        Hint hint;
        const char* russian;
        const char* english;
    } cases[] = {
        {{HintKind::open}, "похоже на обрыв", "looks like an open"},
        {{HintKind::short_circuit}, "похоже на короткое замыкание", "looks like a short"},
        {{HintKind::lower_value, HintQuantity::resistance},
         "сопротивление меньше эталона",
         "resistance lower than the reference"},
        {{HintKind::higher_value, HintQuantity::resistance},
         "сопротивление больше эталона",
         "resistance higher than the reference"},
        {{HintKind::lower_value, HintQuantity::capacitance},
         "ёмкость меньше эталона",
         "capacitance lower than the reference"},
        {{HintKind::higher_value, HintQuantity::capacitance},
         "ёмкость больше эталона",
         "capacitance higher than the reference"},
        {{HintKind::lower_value, HintQuantity::breakdown_voltage},
         "напряжение пробоя ниже эталона",
         "breakdown voltage lower than the reference"},
        {{HintKind::higher_value, HintQuantity::breakdown_voltage},
         "напряжение пробоя выше эталона",
         "breakdown voltage higher than the reference"},
        {{HintKind::lower_value}, "номинал меньше эталона", "value lower than the reference"},
        {{HintKind::higher_value}, "номинал больше эталона", "value higher than the reference"},
        {{HintKind::leaky}, "похоже на утечку перехода", "junction looks leaky"},
        {{HintKind::other_part}, "похоже на деталь другого типа", "looks like a different kind of part"},
        {{HintKind::noisy_contact}, "похоже на плохой контакт щупа", "looks like a bad probe contact"},
        {{HintKind::unsure}, "причина не ясна", "cause unclear"},
    };
    // Russian is the source language of the texts, so it must appear while no translator is
    // installed.
    for (const auto& c : cases)
        EXPECT_EQ(mm::hint_text(c.hint), QString::fromUtf8(c.russian)) << c.english;

    QTranslator translator;
    // Loading is asserted because without the translation file each English comparison below would
    // fail for the same reason.
    ASSERT_TRUE(translator.load(QString::fromStdString(tarnis::testing::dist_path("gui/super_translate_en.qm"))));
    QCoreApplication::installTranslator(&translator);
    for (const auto& c : cases)
        EXPECT_EQ(mm::hint_text(c.hint), QString::fromUtf8(c.english)) << c.russian;
    // Removing the translator gives later tests in this process the Russian texts again.
    QCoreApplication::removeTranslator(&translator);
}
