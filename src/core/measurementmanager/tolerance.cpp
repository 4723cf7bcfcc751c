/*
 * Derives a point's own thresholds from how far its good samples score apart, or hands back the
 * global ones when the data or the rule cannot support that. point_samples picks the curves that
 * share the first good sample's settings, and their pair scores go into learn_thresholds.
 * has_learnt_tolerance applies the same filter but scores nothing, so a non-finite score can still
 * lead to the global thresholds after it returned true.
 */
#include "core/measurementmanager/tolerance.h"

#include <algorithm>

namespace tarnis::core::measurementmanager {

PointThresholds learn_thresholds(std::size_t sample_count, const std::vector<double>& pairwise_scores,
                                 const Thresholds& global, const ToleranceRule& rule)
{
    const PointThresholds fallback{global, ThresholdSource::global};
    // For 0 samples the unsigned subtraction wraps, but the product with 0 is still 0.
    const std::size_t pairs = sample_count * (sample_count - 1) / 2;
    // A global pair of 0 / 0 is valid, yet fail has to be above 0 here because the suspect ratio
    // divides by it.
    if (sample_count < std::max<std::size_t>(rule.min_samples, 2) || pairwise_scores.size() != pairs ||
        !global.valid() || global.fail <= 0.0 || !std::isfinite(rule.margin) || !(rule.margin > 0.0) ||
        !std::isfinite(rule.floor))
        return fallback;
    double spread = 0.0;
    for (double s : pairwise_scores) {
        if (!std::isfinite(s))
            return fallback;
        spread = std::max(spread, s);
    }
    double fail = std::max(rule.margin * spread, rule.floor);
    if (!rule.allow_above_global)
        fail = std::min(fail, global.fail);
    // Matters when going above global is allowed: 2.0 x 0.7 = 1.4 becomes 1.0.
    fail = std::clamp(fail, 0.0, 1.0);
    Thresholds learnt;
    learnt.fail = fail;
    learnt.suspect = fail * (global.suspect / global.fail);
    if (!learnt.valid())
        return fallback;
    return {learnt, ThresholdSource::learnt};
}

std::vector<elements::IVCurve> point_samples(const elements::Pin& pin)
{
    std::vector<elements::IVCurve> curves;
    const std::vector<const elements::Measurement*> good = pin.good_samples();
    // front() is read only inside the loop, so an empty list never reaches it.
    for (const elements::Measurement* m : good)
        if (m->settings == good.front()->settings)
            curves.push_back(m->ivc);
    return curves;
}

bool has_learnt_tolerance(const elements::Pin& pin, const ToleranceRule& rule)
{
    const std::vector<const elements::Measurement*> good = pin.good_samples();
    std::size_t count = 0;
    for (const elements::Measurement* m : good)
        if (m->settings == good.front()->settings)
            ++count;
    return count >= rule.min_samples;
}

}  // namespace tarnis::core::measurementmanager
