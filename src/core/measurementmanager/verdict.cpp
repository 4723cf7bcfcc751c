/*
 * Compares scores with the fail and suspect thresholds and turns verdicts into text keys and back.
 * Grade, display and sounds each have their own comparison, and these part ways at equality and
 * for NaN. The functions keep no state and take thresholds as they come, without calling valid().
 */
#include "core/measurementmanager/verdict.h"

#include <cmath>
#include <cstring>

namespace tarnis::core::measurementmanager {

Thresholds Thresholds::from_fail(double fail)
{
    Thresholds t;
    t.fail = fail;
    t.suspect = fail * default_suspect_ratio;
    return t;
}

bool Thresholds::valid() const
{
    const bool in_range = std::isfinite(suspect) && std::isfinite(fail) && suspect >= 0.0 && fail <= 1.0;
    // With suspect at least 0 and fail at most 1, suspect < fail puts both inside the range.
    return in_range && (suspect < fail || (suspect == 0.0 && fail == 0.0));
}

std::optional<Verdict> judge(double score, const Thresholds& thresholds)
{
    // Has to come first: NaN makes both comparisons below false and would end as pass.
    if (std::isnan(score)) {
        return std::nullopt;
    }
    // Tested before suspect, because with valid thresholds a failing score also reaches the
    // suspect limit.
    if (score >= thresholds.fail) {
        return Verdict::fail;
    }
    if (score >= thresholds.suspect) {
        return Verdict::suspect;
    }
    return Verdict::pass;
}

bool shown_as_bad(double score, const Thresholds& thresholds)
{
    // Negated rather than written as >=, so that NaN counts as bad.
    return !(score < thresholds.fail);
}

bool sounds_as_different(double score, const Thresholds& thresholds)
{
    return score > thresholds.fail;
}

bool sounds_as_recovered(double previous_score, double score, const Thresholds& thresholds)
{
    return previous_score > thresholds.fail && thresholds.fail > score;
}

const char* verdict_key(Verdict verdict)
{
    switch (verdict) {
        case Verdict::pass:
            return "pass";
        case Verdict::suspect:
            return "suspect";
        case Verdict::fail:
            return "fail";
    }
    return "";
}

std::optional<Verdict> verdict_from_key(const char* key)
{
    for (Verdict v : {Verdict::pass, Verdict::suspect, Verdict::fail}) {
        // strcmp must not get a null pointer, so key is tested first.
        if (key && std::strcmp(key, verdict_key(v)) == 0) {
            return v;
        }
    }
    return std::nullopt;
}

}  // namespace tarnis::core::measurementmanager
