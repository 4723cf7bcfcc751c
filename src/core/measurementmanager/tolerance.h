#pragma once
// Thresholds of a point learnt from its good samples, and the live score against several of them.

#include "core/elements/board.h"
#include "core/measurementmanager/verdict.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace tarnis::core::measurementmanager {

/// How a point's thresholds are learnt from the spread of its good samples.
struct ToleranceRule {
    /// Good samples needed (the reference and at least two more).
    std::size_t min_samples = 3;
    /// Learnt fail threshold = margin x the largest score between two good samples: a good board
    /// scoring like the samples among themselves passes with this margin.
    double margin = 2.0;
    /// The learnt fail threshold never goes below this, so identical samples do not make the point
    /// fail on noise.
    double floor = 0.15;
    /// Whether the learnt thresholds may go above the global ones.
    bool allow_above_global = false;
};

/// Which thresholds a point is judged with.
enum class ThresholdSource { global, learnt };

struct PointThresholds {
    Thresholds thresholds;
    ThresholdSource source = ThresholdSource::global;
};

/// The thresholds of a point with `sample_count` good samples whose scores against each other are
/// `pairwise_scores` (every pair once). Too few samples, a missing or non-number score, or
/// invalid global thresholds: the global thresholds. Otherwise the learnt fail threshold is
/// margin x the largest pairwise score, raised to the floor and (unless allowed) lowered to the
/// global fail threshold; the suspect threshold keeps the global suspect/fail ratio.
PointThresholds learn_thresholds(std::size_t sample_count, const std::vector<double>& pairwise_scores,
                                 const Thresholds& global, const ToleranceRule& rule = {});

/// Scores of every pair of samples (i < j), in order (0,1), (0,2), ..., (1,2), ...
template <typename Sample, typename ScoreFn>
std::vector<double> pairwise_scores(const std::vector<Sample>& samples, ScoreFn&& score)
{
    std::vector<double> scores;
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (std::size_t j = i + 1; j < samples.size(); ++j)
            scores.push_back(static_cast<double>(score(samples[i], samples[j])));
    return scores;
}

/// The good sample that scores the live curve lowest: its index in the samples and its score.
struct ClosestSample {
    std::size_t index = 0;
    double score = std::numeric_limits<double>::quiet_NaN();
};

/// The closest of a point's good samples to the live curve (a good variant of a part is no fault):
/// the lowest score, the first sample on a tie. Scores that are not numbers are skipped; a NaN
/// score at index 0 when none is a number (also for no samples).
template <typename Curve, typename Sample, typename ScoreFn>
ClosestSample closest_sample(const Curve& live, const std::vector<Sample>& samples, ScoreFn&& score)
{
    ClosestSample best;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double s = static_cast<double>(score(live, samples[i]));
        if (!std::isnan(s) && !(s >= best.score))
            best = {i, s};
    }
    return best;
}

/// Live score of a point with several good samples: that of closest_sample.
template <typename Curve, typename Sample, typename ScoreFn>
double closest_score(const Curve& live, const std::vector<Sample>& samples, ScoreFn&& score)
{
    return closest_sample(live, samples, std::forward<ScoreFn>(score)).score;
}

/// The curves a point's live curve is scored against: the reference, then the samples taken with
/// the reference's settings (a curve at other settings cannot be compared with it); empty without
/// a reference.
std::vector<elements::IVCurve> point_samples(const elements::Pin& pin);

/// Whether a point has enough good samples (those point_samples gives) for thresholds of its own.
bool has_learnt_tolerance(const elements::Pin& pin, const ToleranceRule& rule = {});

/// The thresholds of a point from its good samples (point_samples) scored pairwise by `score`.
template <typename ScoreFn>
PointThresholds point_thresholds(const elements::Pin& pin, const Thresholds& global, ScoreFn&& score,
                                 const ToleranceRule& rule = {})
{
    const std::vector<elements::IVCurve> samples = point_samples(pin);
    return learn_thresholds(samples.size(), pairwise_scores(samples, score), global, rule);
}

}  // namespace tarnis::core::measurementmanager
