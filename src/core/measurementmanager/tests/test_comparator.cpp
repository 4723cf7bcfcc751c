#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/ivmeasurer/processing.h"
#include "core/measurementmanager/comparator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <thread>

namespace {

using tarnis::core::elements::IVCurve;
using tarnis::core::measurementmanager::comparator_library_file;
using tarnis::core::measurementmanager::IVCComparator;

constexpr double kPi = 3.14159265358979323846;

// A closed loop of `n` points starting at `phase`: an ellipse-like RC loop with a diode-like bend.
IVCurve loop(int n, double phase = 0.0, double offset = 0.0, double scale = 1.0)
{
    std::vector<double> v(n), c(n);
    for (int k = 0; k < n; ++k) {
        const double t = phase + 2 * kPi * k / n;
        v[k] = 5.0 * std::sin(t) + offset;
        c[k] = scale * (0.004 * std::sin(t + 0.6) + 0.002 * std::tanh(2 * std::sin(t)));
    }
    return IVCurve(c, v);
}

TEST(ComparatorLibraryFile, PlatformTable)
{
    struct Case {
        const char* system;
        const char* machine;
        int bits;
        const char* file;
    } cases[] = {
        {"windows", "x86", 32, "daltic-win32/daltic.dll"},
        {"windows", "amd64", 64, "daltic-win64/daltic.dll"},
        {"linux", "aarch64", 64, "daltic-arm64/libdaltic.so"},
        {"linux", "x86_64", 64, "daltic-debian/libdaltic.so"},
        {"freebsd", "amd64", 64, "daltic-debian/libdaltic.so"},
        {"gnu/linux", "armv7l", 32, "daltic-debian/libdaltic.so"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comparator_library_file(c.system, c.machine, c.bits), c.file) << c.system << " " << c.machine;
    try {
        comparator_library_file("darwin", "arm64", 64);
        ADD_FAILURE();
    } catch (const tarnis::NotImplementedError& e) {
        EXPECT_STREQ(e.what(), "Unsupported platform darwin");
    }
}

// A missing library used to be reported with paths that do not exist (".../haswell/liblibdaltic.so"),
// a truncated one ended the program with SIGBUS, one without the functions said "Unknown error".
TEST(ComparatorLibraryFile, BrokenLibrariesAreNamed)
{
    QTemporaryDir dir;
    const std::string real = tarnis::dist_path("core/measurementmanager/" + comparator_library_file());
    QFile source(QString::fromStdString(real));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    auto put = [&](const char* name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path.toStdString();
    };
    const std::string missing = dir.filePath("daltic-debian/libdaltic.so").toStdString();
    const std::string truncated = put("truncated.so", bytes.left(bytes.size() / 2));
    const std::string other = tarnis::dist_path("core/ivmeasurer/halmer/trevo-debian/libtrevo.so");
    struct Case {
        std::string path, error;
    };
    const Case cases[] = {
        {missing, "Cannot load the comparator library " + missing + ": No such file or directory"},
        {truncated, "Cannot load the comparator library " + truncated + ": the file is truncated"},
        {"/dev/zero", "Cannot load the comparator library /dev/zero: not a regular file"},
        {other, "The comparator library " + other + " has no function SetMinVC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            IVCComparator comparator(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const tarnis::OSError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
            EXPECT_EQ(std::string(e.what()).find("liblib"), std::string::npos) << e.what();
        }
    }
}

TEST(ComparatorLibraryFile, MissingLibraryIsOSError)
{
    EXPECT_THROW(IVCComparator("/nonexistent/daltic-debian/libdaltic.so"), tarnis::OSError);
    // The shipped library is found in the runtime tree.
    EXPECT_NO_THROW(IVCComparator());
}

class Comparator : public ::testing::Test {
protected:
    void SetUp() override { cmp.set_min_ivc(0.6, 0.008); }
    IVCComparator cmp;
};

TEST_F(Comparator, SameLoopScoresZeroWhateverSamplingAndStart)
{
    const IVCurve ref = loop(100);
    EXPECT_EQ(cmp.compare_ivc(ref, ref), 0.0f);
    for (int n : {2, 3, 10}) {
        const IVCurve tiny = loop(n);
        EXPECT_EQ(cmp.compare_ivc(tiny, tiny), 0.0f) << n;
    }
    for (int n : {50, 100, 237, 1000})
        for (double phase : {0.0, 0.7, 3.0, 5.5})
            EXPECT_LT(cmp.compare_ivc(ref, loop(n, phase)), 0.01) << n << " points, phase " << phase;
}

// The loops are measured in units of their extents; what the search for closest points meets is
// how far from zero they lie beside their extent, and the magnitude of everything (extents below
// 1e-15 count as none).
TEST_F(Comparator, ClosestPointsAreFoundAtAnyScaleAndOffsetOfTheLoops)
{
    struct Case {
        double scale, offset;
    };
    const Case cases[] = {{1e-9, 0.0}, {1e-9, 3e-9}, {1.0, 0.0}, {1.0, 1e6}, {1e12, -4e20}, {1e150, 1e152}};
    cmp.set_min_ivc(0.0, 0.0);
    for (const Case& c : cases) {
        auto placed = [&c](IVCurve x) {
            for (double& v : x.voltages)
                v = v * c.scale + c.offset;
            for (double& i : x.currents)
                i = i * c.scale + c.offset;
            return x;
        };
        const IVCurve ref = placed(loop(100));
        for (int n : {100, 237})
            for (double phase : {0.7, 3.0})
                EXPECT_LT(cmp.compare_ivc(ref, placed(loop(n, phase))), 0.01)
                    << "scale " << c.scale << ", offset " << c.offset << ", " << n << " points, phase " << phase;
        EXPECT_GE(cmp.compare_ivc(ref, placed(loop(100, 0, 0, 1.5))), 0.5)
            << "scale " << c.scale << ", offset " << c.offset;
    }
}

TEST_F(Comparator, ScoreGrowsWithOffsetAndStaysInBounds)
{
    const IVCurve ref = loop(100);
    double previous = 0.0;
    for (double offset : {0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 20.0, 1e6}) {
        const double s = cmp.compare_ivc(ref, loop(80, 1.0, offset));
        EXPECT_GE(s, previous) << offset;
        EXPECT_LE(s, 1.0);
        previous = s;
    }
    EXPECT_GT(previous, 0.9);
    EXPECT_GE(cmp.compare_ivc(ref, loop(100, 0, 0, 1.5)), 0.5);  // 50 % more current
}

TEST_F(Comparator, NonFiniteValuesGiveNaN)
{
    const IVCurve ref = loop(100);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        IVCurve broken = loop(100);
        broken.currents[17] = bad;
        EXPECT_TRUE(std::isnan(cmp.compare_ivc(ref, broken)));
        EXPECT_TRUE(std::isnan(cmp.compare_ivc(broken, ref)));
    }
}

TEST_F(Comparator, FloorsKeepNoiseOnAFlatAxisSmall)
{
    // Two open circuits: the current is only noise of 0.2 mA. Scaled by the 8 mA floor they are
    // the same. A leak of 2 mA through a high resistor is a difference at that floor, but not
    // under a floor of 1 A; only the later pair of floors is in force.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.0002);
    auto open = [&](double phase, double leak_ohm) {
        std::vector<double> v(100), c(100);
        for (int k = 0; k < 100; ++k) {
            v[k] = 5.0 * std::sin(phase + 2 * kPi * k / 100);
            c[k] = noise(rng) + (leak_ohm > 0 ? v[k] / leak_ohm : 0.0);
        }
        return IVCurve(c, v);
    };
    const IVCurve a = open(0.0, 0.0), b = open(2.0, 0.0), leaky = open(1.0, 2500.0);
    EXPECT_LT(cmp.compare_ivc(a, b), 0.2);
    EXPECT_GT(cmp.compare_ivc(a, leaky), 0.5);
    cmp.set_min_ivc(0.6, 0.008);
    cmp.set_min_ivc(0.6, 1.0);
    EXPECT_LT(cmp.compare_ivc(a, leaky), 0.5);
    cmp.set_min_ivc(0.6, 0.008);
    EXPECT_GT(cmp.compare_ivc(a, leaky), 0.5);
}

TEST_F(Comparator, ErraticCurveIsADifferenceNotNoiseToAllowFor)
{
    // A bad contact scatters the points far beyond measuring noise: that must not raise the
    // tolerance so far that the curve passes as the same.
    std::mt19937 rng(11);
    std::normal_distribution<double> jump(0.0, 1.0);
    const IVCurve ref = loop(100);
    IVCurve erratic = loop(100, 0.4);
    for (size_t k = 0; k < erratic.voltages.size(); ++k) {
        erratic.voltages[k] += 1.5 * jump(rng);
        erratic.currents[k] += 0.002 * jump(rng);
    }
    EXPECT_GE(cmp.compare_ivc(ref, erratic), 0.5);
}

// A curve as a measurer hands it out: `loop`, a share `contact_loss` of its samples taken without
// contact (the drive voltage, no current), uniform noise of `noise` x full scale on every sample,
// then a 5-point circular moving average. `clamp`: the voltage held there below it (a breakdown).
IVCurve measured(std::mt19937& rng, double phase, double scale = 1.0, double noise = 0.05, double contact_loss = 0.0,
                 double clamp = -std::numeric_limits<double>::infinity())
{
    IVCurve c = loop(100, phase, 0.0, scale);
    for (double& v : c.voltages)
        v = std::max(v, clamp);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (size_t k = 0; k < c.voltages.size(); ++k)
        if (0.5 * (u(rng) + 1.0) < contact_loss) {
            c.voltages[k] = 5.0 * std::sin(phase + 2 * kPi * static_cast<double>(k) / 100.0);
            c.currents[k] = 0.0;
        }
    for (double& v : c.voltages)
        v += noise * 5.0 * u(rng);
    for (double& i : c.currents)
        i += noise * 5.0 / 575.0 * u(rng);
    for (auto* list : {&c.voltages, &c.currents}) {
        const std::vector<double> raw = *list;
        const int n = static_cast<int>(raw.size());
        for (int k = 0; k < n; ++k)
            (*list)[k] =
                (raw[(k + n - 2) % n] + raw[(k + n - 1) % n] + raw[k] + raw[(k + 1) % n] + raw[(k + 2) % n]) / 5.0;
    }
    return c;
}

// A resistor of `ohm` behind the probe's 475 Ohm at 5 V as a measurer hands it out: `raw` samples
// of one period from `phase`, uniform noise of `noise` x full scale on every
// sample (the virtual measurers' 5 %), interpolation to 100 points and 5-point smoothing.
IVCurve resistor(std::mt19937& rng, double ohm, double phase, int raw = 100, double noise = 0.05)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(raw), c(raw);
    for (int k = 0; k < raw; ++k) {
        const double drive = 5.0 * std::sin(phase + 2 * kPi * k / (raw - 1));
        c[k] = drive / (ohm + 475.0) + noise * 5.0 / 575.0 * u(rng);
        v[k] = drive * ohm / (ohm + 475.0) + noise * 5.0 * u(rng);
    }
    IVCurve curve = tarnis::core::ivmeasurer::interpolate_curve(IVCurve(c, v), 100);
    return tarnis::core::ivmeasurer::smooth_curve(curve, 5);
}

// An R||C of 650 Ohm and a reactance of 475 Ohm behind the probe's 475 Ohm at 5 V as a measurer
// hands it out: `raw` samples of one period from `phase` (20 at the highest frequency), `lost` of
// them at random taken without contact (the drive's voltage, no current), uniform noise of 5 % of
// full scale on every sample, interpolation to `points` and 5-point smoothing.
IVCurve rc_probed(std::mt19937& rng, double phase, int raw, int lost, int points = 100)
{
    const std::complex<double> z = 1.0 / (1.0 / 650.0 + std::complex<double>(0.0, 1.0 / 475.0));
    const std::complex<double> current = 5.0 / (475.0 + z);
    std::vector<int> order(raw - 1);
    std::iota(order.begin(), order.end(), 1);  // the first sample is dropped by the interpolation
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<bool> without(raw, false);
    for (int k = 0; k < lost; ++k)
        without[order[k]] = true;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(raw), c(raw);
    for (int k = 0; k < raw; ++k) {
        const double t = phase + 2 * kPi * k / (raw - 1);
        const std::complex<double> turn = std::polar(1.0, t);
        c[k] = without[k] ? 0.0 : (current * turn).imag();
        v[k] = without[k] ? 5.0 * std::sin(t) : (current * z * turn).imag();
        c[k] += 0.05 * 5.0 / 575.0 * u(rng);
        v[k] += 0.05 * 5.0 * u(rng);
    }
    IVCurve curve = tarnis::core::ivmeasurer::interpolate_curve(IVCurve(c, v), points);
    return tarnis::core::ivmeasurer::smooth_curve(curve, 5);
}

TEST(ComparatorFloors, CurveComparedWithItselfScoresZeroAtAnyFloors)
{
    std::mt19937 rng(5);
    IVCurve erratic = loop(100, 0.4);
    std::normal_distribution<double> jump(0.0, 1.0);
    for (size_t k = 0; k < erratic.voltages.size(); ++k) {
        erratic.voltages[k] += 1.5 * jump(rng);
        erratic.currents[k] += 0.002 * jump(rng);
    }
    const IVCurve curves[] = {loop(100),
                              measured(rng, 1.0),
                              erratic,
                              loop(2),
                              loop(1000, 2.0),
                              resistor(rng, 61.0, 1.0, 20),
                              rc_probed(rng, 1.0, 20, 3),
                              rc_probed(rng, 2.0, 100, 10)};
    const std::pair<double, double> floors[] = {{0.0, 0.0},   {0.25, 0.0}, {0.0, 0.008},        {1e-9, 1e-12},
                                                {0.6, 0.008}, {1e6, 1e6},  {-1.0, std::nan("")}};
    IVCComparator cmp;
    for (const auto& [v, c] : floors)
        for (const IVCurve& curve : curves) {
            cmp.set_min_ivc(v, c);
            EXPECT_EQ(cmp.compare_ivc(curve, curve), 0.0f)
                << "floors " << v << " V, " << c << " A, " << curve.voltages.size() << " points";
        }
}

TEST_F(Comparator, SamePartWithFreshNoiseStaysFarBelowTheThresholdAndFaultsAbove)
{
    // Same part: fresh noise and start phase, every score far below the threshold. Faults: 40 %
    // more or less current (a value off) and an open, every score at or above it; a probe that
    // loses contact on a fifth of the samples, nine in ten (the lost samples may fall near the
    // curve). 200 pairs per row.
    std::mt19937 rng(3);
    struct Case {
        const char* name;
        std::function<IVCurve(double)> test;
        bool same;
        double share;  // of the pairs: below 0.35 (same part) or at or above 0.5 (faults)
    };
    const Case cases[] = {
        {"same part", [&](double phase) { return measured(rng, phase); }, true, 1.0},
        {"value x1.4", [&](double phase) { return measured(rng, phase, 1.4); }, false, 1.0},
        {"value /1.4", [&](double phase) { return measured(rng, phase, 1.0 / 1.4); }, false, 1.0},
        {"open", [&](double phase) { return measured(rng, phase, 0.0); }, false, 1.0},
        {"bad contact", [&](double phase) { return measured(rng, phase, 1.0, 0.05, 0.2); }, false, 0.9},
    };
    for (const Case& c : cases) {
        int right = 0;
        double worst = c.same ? 0.0 : 1.0;
        for (int n = 0; n < 200; ++n) {
            const IVCurve ref = measured(rng, 2 * kPi * n / 200.0);
            const double s = cmp.compare_ivc(ref, c.test(2 * kPi * ((n * 37) % 200) / 200.0));
            right += c.same ? s < 0.35 : s >= 0.5;
            worst = c.same ? std::max(worst, s) : std::min(worst, s);
        }
        EXPECT_GE(right, c.share * 200) << c.name << ": worst score " << worst;
    }
}

// A short stretch of the loop moved, the rest the same: a breakdown reached near the reverse
// peak holds the voltage at a clamp there (a sixth to a fifth of the loop). Averaged over the
// whole loop the shift thins out below the noise (the previous score let nearly all of them pass);
// on its own stretch it stands out. 200 pairs per row, noise of 2 % of full scale.
TEST_F(Comparator, ShiftOnAShortStretchOfTheLoopIsADifference)
{
    std::mt19937 rng(13);
    const double none = -std::numeric_limits<double>::infinity();
    struct Case {
        double clamp;  // volts; `none` for the same part
        bool fault;
    } cases[] = {{none, false}, {-3.8, true}, {-3.5, true}};
    for (const Case& c : cases) {
        int right = 0;
        double worst = c.fault ? 1.0 : 0.0;
        for (int n = 0; n < 200; ++n) {
            const IVCurve ref = measured(rng, 2 * kPi * n / 200.0, 1.0, 0.02);
            const IVCurve test = measured(rng, 2 * kPi * ((n * 37) % 200) / 200.0, 1.0, 0.02, 0.0, c.clamp);
            const double s = cmp.compare_ivc(ref, test);
            right += c.fault ? s >= 0.5 : s < 0.35;
            worst = c.fault ? std::min(worst, s) : std::max(worst, s);
        }
        EXPECT_EQ(right, 200) << "clamp at " << c.clamp << " V: worst score " << worst;
    }
}

// A 61 Ohm resistor at 475 Ohm: a swing of +-0.57 V under noise of +-0.25 V on every sample. Its
// value off by 40 % hid in the noise of a distance along the loop (a third of the pairs caught,
// a fourteenth where the value is lower); the fundamentals of the two curves, fitted over all
// samples, tell most of them. The same part stays below the threshold, also on curves a measurer
// interpolated from 20 samples. 300 pairs per row.
TEST_F(Comparator, ValueOffByFortyPercentShowsThroughTheNoise)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> tolerance(0.98, 1.02), phase(0.0, 2 * kPi);
    struct Case {
        int raw;       // samples per period
        double off;    // factor of the value; 1 for the same part
        double share;  // of the pairs: below 0.5 (same part) or at or above it (faults)
    } cases[] = {{100, 1.0, 1.0}, {100, 1.4, 0.95}, {100, 1 / 1.4, 0.7}, {20, 1.0, 1.0}};
    for (const Case& c : cases) {
        int right = 0;
        for (int n = 0; n < 300; ++n) {
            const IVCurve ref = resistor(rng, 61.0, phase(rng), c.raw);
            const double s = cmp.compare_ivc(ref, resistor(rng, 61.0 * c.off * tolerance(rng), phase(rng), c.raw));
            right += c.off == 1.0 ? s < 0.5 : s >= 0.5;
        }
        EXPECT_GE(right, c.share * 300) << c.raw << " samples, value x" << c.off;
    }
}

// The same part from any start phase, also where a measurer interpolated the curve from fewer
// samples than points (its last point falls short of a period), and a leaking diode whose loop
// holds higher harmonics: noise-free curves score as the same (from 20 samples, within the
// wiggles of the interpolation, which the distance along the loop sees).
TEST_F(Comparator, HarmonicsMatchWhateverTheStartPhase)
{
    std::mt19937 rng(19);
    auto leaky_diode = [](double phase, int raw) {
        std::vector<double> v(raw), c(raw);
        for (int k = 0; k < raw; ++k) {
            const double drive = 5.0 * std::sin(phase + 2 * kPi * k / (raw - 1));
            v[k] = drive > 0.6 ? 0.6 + 0.1 * (drive - 0.6) : drive * 0.9;
            c[k] = (drive - v[k]) / 475.0;
        }
        IVCurve curve = tarnis::core::ivmeasurer::interpolate_curve(IVCurve(c, v), 100);
        return tarnis::core::ivmeasurer::smooth_curve(curve, 5);
    };
    for (int raw : {100, 20})
        for (double phase : {0.7, 2.0, 4.5}) {
            const double limit = raw == 100 ? 0.05 : 0.25;
            EXPECT_LT(cmp.compare_ivc(resistor(rng, 200.0, 0.0, raw, 0.0), resistor(rng, 200.0, phase, raw, 0.0)),
                      limit)
                << raw << " samples, phase " << phase;
            EXPECT_LT(cmp.compare_ivc(leaky_diode(0.0, raw), leaky_diode(phase, raw)), limit)
                << "diode, " << raw << " samples, phase " << phase;
        }
}

// A junction at `volts` behind 475 Ohm (forward voltage `vf`, breakdown `vz`, none where 0) as a
// measurer hands it out: 100 samples of one period from `phase`, the virtual measurers' uniform
// noise of 5 % of full scale on every sample, 5-point smoothing.
IVCurve junction(std::mt19937& rng, double volts, double vf, double vz, double phase)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(100), c(100);
    for (int k = 0; k < 100; ++k) {
        const double drive = volts * std::sin(phase + 2 * kPi * k / 99);
        const double held =
            drive > vf ? vf + 0.02 * (drive - vf) : (vz > 0 && drive < -vz ? -vz + 0.01 * (drive + vz) : drive);
        c[k] = (drive - held) / 475.0 + 0.05 * volts / 575.0 * u(rng);
        v[k] = held + 0.05 * volts * u(rng);
    }
    IVCurve curve = tarnis::core::ivmeasurer::interpolate_curve(IVCurve(c, v), 100);
    return tarnis::core::ivmeasurer::smooth_curve(curve, 5);
}

// A Zener at 12 V (noise of +-0.6 V on every sample, twice a forward voltage's change below).
IVCurve zener(std::mt19937& rng, double vf, double vz, double phase)
{
    return junction(rng, 12.0, vf, vz, phase);
}

// A forward voltage 0.6 -> 1.2, 0.96 or 0.3 V moves the level of the forward half of the period
// alone; in the constant of the whole curve it hid beside what a breakdown within tolerance
// moves (the previous score caught 38 % of the first, under 1 % of the others). The same part (values
// within 2 %) stays below the threshold. 300 pairs per row.
TEST_F(Comparator, ForwardVoltageOfAZenerShowsBesideItsBreakdown)
{
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> tolerance(0.98, 1.02), phase(0.0, 2 * kPi);
    struct Case {
        double off;    // factor of the forward voltage; 1 for the same part
        double share;  // of the pairs: below 0.5 (same part) or at or above it (faults)
    } cases[] = {{1.0, 1.0}, {2.0, 0.75}, {1.6, 0.25}, {0.5, 0.1}};
    for (const Case& c : cases) {
        int right = 0;
        for (int n = 0; n < 300; ++n) {
            const double vz = 6.0 * tolerance(rng);
            const IVCurve ref = zener(rng, 0.6, vz, phase(rng));
            const double s =
                cmp.compare_ivc(ref, zener(rng, 0.6 * c.off * tolerance(rng), vz * tolerance(rng), phase(rng)));
            right += c.off == 1.0 ? s < 0.5 : s >= 0.5;
        }
        EXPECT_GE(right, c.share * 300) << "forward voltage x" << c.off << ": " << right << " of 300";
    }
}

// A forward voltage off moves both axes of the forward branch along the load line (v + 475 i stays
// the drive): the two axes' shifts taken together, over the samples where the junction conducts,
// stand out of a noise that hid them on either axis alone (the previous score caught 8 % of a
// Zener's forward voltage x0.6 and half of x1.6, a third of a diode's x0.8 at 3.3 V and half of
// its x0.7 at 5 V). The same part (values within 2 %) stays far below the threshold. 300 pairs per row.
TEST_F(Comparator, ForwardVoltageOffShowsAlongTheLoadLine)
{
    struct Case {
        double volts, vz;  // drive; breakdown of the part, 0 for a diode
        double off;        // factor of the forward voltage 0.6 V; 1 for the same part
        double share;      // of the pairs: below 0.35 (same part) or at or above 0.5 (faults)
    } cases[] = {{12, 6, 1.0, 1.0},    {12, 6, 0.6, 0.45}, {12, 6, 1.6, 0.9}, {3.3, 0, 1.0, 1.0}, {3.3, 0, 0.8, 0.95},
                 {3.3, 0, 1.25, 0.95}, {5, 0, 1.0, 1.0},   {5, 0, 0.7, 0.95}, {5, 0, 1.3, 0.95}};
    for (const Case& c : cases) {
        std::mt19937 rng(31);
        std::uniform_real_distribution<double> tolerance(0.98, 1.02), phase(0.0, 2 * kPi);
        int right = 0;
        for (int n = 0; n < 300; ++n) {
            const double vz = c.vz * tolerance(rng);
            const IVCurve ref = junction(rng, c.volts, 0.6, vz, phase(rng));
            const IVCurve test = junction(rng, c.volts, 0.6 * c.off * tolerance(rng), vz * tolerance(rng), phase(rng));
            const double s = cmp.compare_ivc(ref, test);
            right += c.off == 1.0 ? s < 0.35 : s >= 0.5;
        }
        EXPECT_GE(right, c.share * 300) << c.volts << " V, breakdown " << c.vz << " V, forward voltage x" << c.off
                                        << ": " << right << " of 300";
    }
}

// Curves of unequal point counts share no sample times: the same part is scored by the distance
// along the loop alone and stays the same part. 200 pairs.
TEST_F(Comparator, CurvesOfUnequalPointCountsAreComparedAlongTheLoop)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> phase(0.0, 2 * kPi);
    double worst = 0.0;
    for (int n = 0; n < 200; ++n) {
        const IVCurve a = resistor(rng, 300.0, phase(rng), 100, 0.02);
        IVCurve b = resistor(rng, 300.0, phase(rng), 100, 0.02);
        b.voltages.pop_back();
        b.currents.pop_back();
        worst = std::max(worst, static_cast<double>(cmp.compare_ivc(a, b)));
    }
    EXPECT_LT(worst, 0.35);
}

// A probe that loses contact on a few samples moves them along the load line to the open-circuit
// point. On curves from 20 samples (2 to 4 lost) the previous score caught a third of them or
// fewer, from 100 samples (10 lost) 92 %: set beside the other curve at the same times, the lost
// points stand out. The same part stays below the threshold. 300 pairs per row.
TEST_F(Comparator, LostContactOnAFewSamplesIsCaught)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> phase(0.0, 2 * kPi);
    struct Case {
        int raw;       // samples per period
        int lost;      // samples taken without contact; 0 for the same part
        double share;  // of the pairs: below 0.5 (same part) or at or above it (lost contact)
    } cases[] = {{20, 0, 1.0}, {20, 2, 0.75}, {20, 3, 0.8}, {20, 4, 0.8}, {100, 0, 1.0}, {100, 10, 0.97}};
    for (const Case& c : cases) {
        int right = 0;
        for (int n = 0; n < 300; ++n) {
            const double s =
                cmp.compare_ivc(rc_probed(rng, phase(rng), c.raw, 0), rc_probed(rng, phase(rng), c.raw, c.lost));
            right += c.lost == 0 ? s < 0.5 : s >= 0.5;
        }
        EXPECT_GE(right, c.share * 300) << c.raw << " samples, " << c.lost << " lost: " << right << " of 300";
    }
}

// The probe in the air at `volts` behind `internal` Ohm, or a resistor of `ohm` there (with a
// junction of forward voltage `vf` in series where that is not negative), as the virtual measurers
// hand it out: `raw` samples of one period from `phase`, uniform noise of 5 % of the voltage and of
// it over the internal resistance plus 100 Ohm on every sample, interpolation to 100 points and
// 5-point smoothing.
IVCurve probed(std::mt19937& rng, double volts, double internal, int raw, double phase, double ohm = 0.0,
               double vf = -1.0)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(raw), c(raw);
    for (int k = 0; k < raw; ++k) {
        const double drive = volts * std::sin(phase + 2 * kPi * k / (raw - 1));
        const double across = vf < 0.0 ? drive : std::max(0.0, drive - vf);
        c[k] = ohm > 0.0 ? across / (ohm + internal) : 0.0;
        v[k] = drive - c[k] * internal;
    }
    for (double& x : v)
        x += 0.05 * volts * u(rng);
    for (double& x : c)
        x += 0.05 * volts / (internal + 100.0) * u(rng);
    IVCurve curve = tarnis::core::ivmeasurer::interpolate_curve(IVCurve(c, v), 100);
    return tarnis::core::ivmeasurer::smooth_curve(curve, 5);
}

// At 12 V the current of the probe in the air is noise alone, a large share of its floor. Its
// noise, measured from a few independent residuals, came out low now and then, and two flat lines
// of noise then scored as different parts: these pairs flashed red (0.50 - 0.55). The noise of the
// harmonics' residual came out low in the same way, and the many higher harmonics of two lines of
// noise added up to a difference (0.52 - 0.58, the pairs of 100 samples from seed 494624 on). A
// resistor that shows beside the open probe (1/12 of the full-scale current at 100 samples, 1/6 at
// 20) is still a difference, and so is a junction's forward current through 10 times the internal
// resistance, whose higher harmonics show where the loop distance alone would not.
TEST(ComparatorOpenProbe, TwoLinesOfNoiseAreTheSameAndAResistorBesideThemIsNot)
{
    struct Setting {
        double internal, floor;  // Ohm, the current floor at 12 V
        int raw;
    };
    const Setting s475{475.0, 0.008, 100}, s4750{4750.0, 0.0005, 100}, s47500{47500.0, 0.00005, 100};
    auto few = [](Setting s) { return Setting{s.internal, s.floor, 20}; };
    auto pair = [](unsigned seed, const Setting& s, double ohm, double vf = -1.0) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> phase(0.0, 2 * kPi);
        const double p1 = phase(rng), p2 = phase(rng);
        IVCurve a = probed(rng, 12.0, s.internal, s.raw, p1);
        return std::make_pair(std::move(a), probed(rng, 12.0, s.internal, s.raw, p2, ohm, vf));
    };
    IVCComparator cmp;
    const std::pair<unsigned, Setting> same[] = {
        {20806, few(s475)}, {27100, s4750},  {17351, few(s4750)}, {27100, s47500},  {20806, few(s47500)},
        {494624, s4750},    {736588, s4750}, {1144445, s4750},    {494624, s47500}, {736588, s47500},
    };
    for (const auto& [seed, s] : same) {
        cmp.set_min_ivc(0.6, s.floor);
        const auto [a, b] = pair(seed, s, 0.0);
        EXPECT_LT(cmp.compare_ivc(a, b), 0.5)
            << "seed " << seed << ", " << s.internal << " Ohm, " << s.raw << " samples";
    }
    struct Fault {
        Setting s;
        double times, vf;  // resistance over the internal one; forward voltage of a junction, or -1
    };
    const Fault faults[] = {
        {s475, 12.0, -1.0},     {s4750, 12.0, -1.0},     {s47500, 12.0, -1.0},
        {few(s475), 6.0, -1.0}, {few(s4750), 6.0, -1.0}, {few(s47500), 6.0, -1.0},
        {s475, 10.0, 0.6},      {s4750, 10.0, 0.6},      {s47500, 10.0, 0.6},
    };
    for (const auto& [s, times, vf] : faults) {
        cmp.set_min_ivc(0.6, s.floor);
        int caught = 0;
        for (unsigned seed = 1; seed <= 100; ++seed) {
            const auto [a, b] = pair(seed, s, times * s.internal, vf);
            caught += cmp.compare_ivc(a, b) >= 0.5;
        }
        EXPECT_EQ(caught, 100) << times << " x " << s.internal << " Ohm, " << s.raw << " samples, junction " << vf;
    }
}

// A forward voltage 20 - 30 % off, near the noise at 12 V, shows in the level of the forward branch
// too weakly for a fail, but it should still score above the same part's pairs, which is what a
// threshold learnt on good boards or the ranking of suspects uses. The shape of the clamp that the
// harmonics leave in the residuals was counted as noise, and the level's ratio rose as its square:
// the previous score put a fault above a same-part pair in 85 % (x1.3), 80 % (x0.75) and 68 % (x1.2)
// of the couples. The same part stays below the threshold. 300 pairs of each.
TEST_F(Comparator, ForwardVoltageNearTheNoiseRanksAboveTheSamePart)
{
    std::mt19937 rng(37);
    std::uniform_real_distribution<double> tolerance(0.98, 1.02), phase(0.0, 2 * kPi);
    auto pair = [&](double off) {
        const double vz = 6.0 * tolerance(rng);
        const IVCurve ref = zener(rng, 0.6, vz, phase(rng));
        return static_cast<double>(
            cmp.compare_ivc(ref, zener(rng, 0.6 * off * tolerance(rng), vz * tolerance(rng), phase(rng))));
    };
    std::vector<double> same(300);
    for (double& s : same)
        s = pair(1.0);
    std::sort(same.begin(), same.end());
    EXPECT_LT(same.back(), 0.5);
    struct Case {
        double off;  // factor of the forward voltage 0.6 V
        double auc;  // share of (fault, same part) couples where the fault scores higher, at least
    } cases[] = {{1.3, 0.92}, {0.75, 0.88}, {1.2, 0.76}};
    for (const Case& c : cases) {
        double above = 0.0;
        for (int n = 0; n < 300; ++n)
            above += double(std::lower_bound(same.begin(), same.end(), pair(c.off)) - same.begin());
        EXPECT_GE(above / (300.0 * 300.0), c.auc) << "forward voltage x" << c.off << ": " << above / (300.0 * 300.0);
    }
}

// The library keeps tables and buffers from one comparison to the next (per point count, per
// thread): a pair scores the same after comparisons of other point counts and kinds as it does
// first in a thread of its own.
TEST_F(Comparator, ScoreOfAPairDoesNotDependOnTheComparisonsBefore)
{
    std::mt19937 rng(37);
    auto with_noise = [&rng](IVCurve c) {
        std::uniform_real_distribution<double> u(-0.05, 0.05);
        for (size_t k = 0; k < c.voltages.size(); ++k) {
            c.voltages[k] += u(rng);
            c.currents[k] += 1e-4 * u(rng);
        }
        return c;
    };
    struct Pair {
        IVCurve a, b;
    };
    std::vector<Pair> pairs = {
        {resistor(rng, 200.0, 0.3, 100), resistor(rng, 220.0, 2.0, 100)},  // one period of samples
        {resistor(rng, 200.0, 0.3, 20), resistor(rng, 220.0, 2.0, 20)},    // interpolated from fewer
        {rc_probed(rng, 0.5, 100, 0), rc_probed(rng, 1.5, 100, 10)},       // lost contact
        {rc_probed(rng, 0.5, 20, 0), rc_probed(rng, 1.5, 20, 3)},
        {rc_probed(rng, 0.5, 120, 0, 120), rc_probed(rng, 1.5, 120, 12, 120)},
        {rc_probed(rng, 0.5, 1000, 0, 1000), rc_probed(rng, 1.5, 1000, 60, 1000)},
        {with_noise(loop(237, 0.2)), with_noise(loop(237, 1.9, 0.1))},
        {with_noise(loop(1000, 0.2)), with_noise(loop(1000, 4.0, 0.0, 1.1))},
        {with_noise(loop(6000, 0.2)), with_noise(loop(6000, 4.0, 0.0, 1.1))},
        {with_noise(loop(100, 0.2)), with_noise(loop(237, 1.0))},
    };
    std::vector<float> alone;
    for (const Pair& p : pairs) {
        float score = -1.0f;
        std::thread([&] {
            IVCComparator fresh;
            fresh.set_min_ivc(0.6, 0.008);
            score = fresh.compare_ivc(p.a, p.b);
        }).join();
        alone.push_back(score);
    }
    for (int round = 0; round < 2; ++round)
        for (size_t k = 0; k < pairs.size(); ++k) {
            const size_t i = round == 0 ? k : pairs.size() - 1 - k;
            EXPECT_EQ(cmp.compare_ivc(pairs[i].a, pairs[i].b), alone[i]) << "pair " << i << ", round " << round;
        }
}

}  // namespace
