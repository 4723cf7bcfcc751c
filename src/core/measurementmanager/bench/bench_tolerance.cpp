// Population benchmark of learnt tolerance: boards drawn from a population (resistors +-5 %,
// capacitors +-20 %, diodes' forward voltage +-30 mV between boards), each point scored against
// the reference with one global threshold, or against the closest of 3 or 5 good boards with
// thresholds learnt from their spread. Prints the false-alarm rate on good boards and the share of
// real faults (value off, open, short) caught, per seed and overall.
//
// Options: --designs=N board designs per seed (default 20), --points=N points per board (30).

#include "core/measurementmanager/bench/part_simulator.h"
#include "core/measurementmanager/comparator.h"
#include "core/measurementmanager/tolerance.h"
#include "core/product/product.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

namespace mm = tarnis::core::measurementmanager;
using namespace tarnis::bench;
using tarnis::core::elements::IVCurve;

constexpr int kGoodTests = 6;    // good boards tested per design
constexpr int kFaultyTests = 6;  // faulty boards tested per design (every point faulty)
constexpr int kMaxSamples = 5;

struct Tally {
    long good = 0, false_alarms = 0, faults = 0, caught = 0;
    void add(const Tally& o)
    {
        good += o.good;
        false_alarms += o.false_alarms;
        faults += o.faults;
        caught += o.caught;
    }
    double false_alarm_rate() const { return good ? double(false_alarms) / double(good) : 0.0; }
    double caught_share() const { return faults ? double(caught) / double(faults) : 0.0; }
};

// The ways of judging a point that are compared.
struct Method {
    const char* name;
    int samples;        // good boards used (1 = the reference alone)
    bool learnt;        // thresholds learnt from the samples, else the global ones
    bool above_global;  // learnt thresholds may exceed the global ones
};
const Method kMethods[] = {
    {"global threshold, reference only", 1, false, false},  {"global threshold, closest of 5", 5, false, false},
    {"learnt from 3 good boards", 3, true, false},          {"learnt from 5 good boards", 5, true, false},
    {"learnt from 5, above global allowed", 5, true, true},
};
constexpr int kMethodCount = sizeof kMethods / sizeof kMethods[0];

class Population {
public:
    explicit Population(std::uint64_t seed) : rng(seed) {}

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

    Part design_part()
    {
        const double u = uniform(0, 1);
        if (u < 0.5)
            return {Kind::resistor, std::pow(10.0, uniform(1.7, 5.3))};
        if (u < 0.8)
            return {Kind::capacitor, std::pow(10.0, uniform(-9.0, -5.0))};
        return {Kind::diode, uniform(0.3, 0.75)};
    }

    // The part as it is on one board: the design value spread within its tolerance.
    Part on_board(const Part& nominal)
    {
        Part p = nominal;
        switch (p.kind) {
            case Kind::resistor:
                p.value *= uniform(0.95, 1.05);
                break;
            case Kind::capacitor:
                p.value *= uniform(0.8, 1.2);
                break;
            case Kind::diode:
                p.value += uniform(-0.03, 0.03);
                break;
            default:
                break;
        }
        return p;
    }

    // A real fault at the point: a value off by 1.3 to 2.5 times (a diode's forward voltage by
    // 0.1 to 0.3 V), an open or a short.
    Part faulty(const Part& good)
    {
        const double u = uniform(0, 1);
        if (u < 1.0 / 3)
            return {Kind::open, 0};
        if (u < 2.0 / 3)
            return {Kind::shorted, 0};
        Part p = good;
        const bool up = uniform(0, 1) < 0.5;
        if (p.kind == Kind::diode) {
            p.value += (up ? 1 : -1) * uniform(0.1, 0.3);
            p.value = std::max(p.value, 0.15);
        } else {
            const double f = uniform(1.3, 2.5);
            p.value *= up ? f : 1.0 / f;
        }
        return p;
    }

    std::mt19937_64 rng;
};

double score(mm::IVCComparator& cmp, const IVCurve& a, const IVCurve& b)
{
    return cmp.compare_ivc(a, b);
}

// One seed: every method's tally at one global fail threshold.
std::vector<Tally> run(std::uint64_t seed, int designs, int points, double global_fail, mm::IVCComparator& cmp,
                       const tarnis::core::product::Tarnis& product)
{
    Population pop(seed);
    const mm::Thresholds global = mm::Thresholds::from_fail(global_fail);
    std::vector<Tally> tallies(kMethodCount);
    for (int d = 0; d < designs; ++d) {
        for (int p = 0; p < points; ++p) {
            const Part nominal = pop.design_part();
            const Setting s = pick_setting(nominal);
            tarnis::core::elements::MeasurementSettings ms;
            ms.max_voltage = s.voltage;
            ms.internal_resistance = s.resistance;
            const auto [fv, fc] = product.adjust_noise_amplitude(ms);
            cmp.set_min_ivc(fv, fc);
            auto sc = [&](const IVCurve& a, const IVCurve& b) { return score(cmp, a, b); };

            std::vector<IVCurve> samples;  // the reference first, then the other good boards
            for (int k = 0; k < kMaxSamples; ++k)
                samples.push_back(measure(pop.on_board(nominal), s, pop.rng));
            std::vector<IVCurve> good, bad;
            for (int k = 0; k < kGoodTests; ++k)
                good.push_back(measure(pop.on_board(nominal), s, pop.rng));
            for (int k = 0; k < kFaultyTests; ++k)
                bad.push_back(measure(pop.faulty(pop.on_board(nominal)), s, pop.rng));

            for (int m = 0; m < kMethodCount; ++m) {
                const Method& method = kMethods[m];
                const std::vector<IVCurve> used(samples.begin(), samples.begin() + method.samples);
                mm::Thresholds t = global;
                if (method.learnt) {
                    mm::ToleranceRule rule;
                    rule.allow_above_global = method.above_global;
                    t = mm::learn_thresholds(used.size(), mm::pairwise_scores(used, sc), global, rule).thresholds;
                }
                Tally& tally = tallies[m];
                for (const IVCurve& c : good) {
                    ++tally.good;
                    tally.false_alarms += mm::judge(mm::closest_score(c, used, sc), t) == mm::Verdict::fail;
                }
                for (const IVCurve& c : bad) {
                    ++tally.faults;
                    tally.caught += mm::judge(mm::closest_score(c, used, sc), t) == mm::Verdict::fail;
                }
            }
        }
    }
    return tallies;
}

int option(int argc, char** argv, const char* name, int fallback)
{
    const std::size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
            return std::atoi(argv[i] + n + 1);
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const int designs = option(argc, argv, "--designs", 20);
    const int points = option(argc, argv, "--points", 30);
    const std::uint64_t seeds[] = {20261221, 7, 1234567};
    mm::IVCComparator cmp;
    tarnis::core::product::Tarnis product;
    const mm::ToleranceRule rule;
    std::printf(
        "Population benchmark: %d designs x %d points per seed, %d good and %d faulty boards tested per "
        "design; learnt fail = %.1f x largest score between good boards, floor %.2f\n",
        designs, points, kGoodTests, kFaultyTests, rule.margin, rule.floor);
    for (double global_fail : {0.5, 0.3}) {
        std::printf("\nglobal fail threshold %.2f (fail verdict counts)\n", global_fail);
        std::vector<Tally> total(kMethodCount);
        std::vector<std::vector<Tally>> per_seed;
        for (std::uint64_t seed : seeds) {
            per_seed.push_back(run(seed, designs, points, global_fail, cmp, product));
            for (int m = 0; m < kMethodCount; ++m)
                total[m].add(per_seed.back()[m]);
        }
        std::printf("%-38s %14s %14s   %s\n", "method", "false alarms", "faults caught", "false alarms per seed");
        for (int m = 0; m < kMethodCount; ++m) {
            std::string seeds_text;
            for (const auto& t : per_seed) {
                char cell[32];
                std::snprintf(cell, sizeof cell, " %.2f%%", 100.0 * t[m].false_alarm_rate());
                seeds_text += cell;
            }
            std::printf("%-38s %13.2f%% %13.2f%%  %s\n", kMethods[m].name, 100.0 * total[m].false_alarm_rate(),
                        100.0 * total[m].caught_share(), seeds_text.c_str());
        }
        for (int m : {2, 3}) {
            const double ratio = total[m].false_alarm_rate() / std::max(total[0].false_alarm_rate(), 1e-12);
            std::printf("%s: false alarms x %.2f of global, faults caught %+.2f points\n", kMethods[m].name, ratio,
                        100.0 * (total[m].caught_share() - total[0].caught_share()));
        }
    }
    return 0;
}
