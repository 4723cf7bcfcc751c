#pragma once
// The verdict of a score: the one place that compares a score with the thresholds.

#include <optional>

namespace tarnis::core::measurementmanager {

/// Score thresholds as fractions of 1. `fail` is the score threshold the operator sets (display
/// red at or above it); `suspect` lies below it. Default suspect is 70 % of fail.
struct Thresholds {
    static constexpr double default_fail = 0.5;
    static constexpr double default_suspect_ratio = 0.7;

    double suspect = default_fail * default_suspect_ratio;
    double fail = default_fail;

    /// Thresholds with the default suspect threshold for a fail threshold.
    static Thresholds from_fail(double fail);
    /// True when both are finite, within [0, 1] and suspect < fail (or both 0).
    bool valid() const;

    bool operator==(const Thresholds& other) const { return suspect == other.suspect && fail == other.fail; }
    bool operator!=(const Thresholds& other) const { return !(*this == other); }
};

/// The grade of one point.
enum class Verdict { pass, suspect, fail };

/// Pass below `suspect`, suspect from `suspect` up to below `fail`, fail at or above `fail`.
/// No verdict for a score that is not a number.
std::optional<Verdict> judge(double score, const Thresholds& thresholds);

/// Score display rule: a score is shown as bad (red) unless it is strictly below the fail
/// threshold; NaN is shown as bad.
bool shown_as_bad(double score, const Thresholds& thresholds);

/// Sound rule of comparison mode: the graded tone sounds only while the score is strictly above
/// the fail threshold (a score equal to it is quiet).
bool sounds_as_different(double score, const Thresholds& thresholds);

/// Sound rule of writing and testing mode: the confirmation sounds when the score falls from
/// strictly above the fail threshold to strictly below it.
bool sounds_as_recovered(double previous_score, double score, const Thresholds& thresholds);

/// Stable key of a verdict for files and databases: "pass", "suspect", "fail".
const char* verdict_key(Verdict verdict);
/// The verdict of a key; none for any other text.
std::optional<Verdict> verdict_from_key(const char* key);

}  // namespace tarnis::core::measurementmanager
