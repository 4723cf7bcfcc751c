#pragma once
// The records of a test run: the run itself, one stored result per point, and their counts.

#include "core/elements/records.h"
#include "core/measurementmanager/verdict.h"

#include <QDateTime>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnis::core::runs {

using measurementmanager::Thresholds;
using measurementmanager::Verdict;

/// Which board plan a run belongs to: the file's name (without folders) and a hash of the
/// plan's points and reference curves. Runs group by `plan_hash`, so a renamed file keeps its
/// runs and a changed plan starts a new group.
struct BoardIdentity {
    std::string file_name;
    std::string plan_hash;  ///< lower-case hexadecimal SHA-256

    bool operator==(const BoardIdentity& o) const { return file_name == o.file_name && plan_hash == o.plan_hash; }
    bool operator!=(const BoardIdentity& o) const { return !(*this == o); }
};

/// A setting shown in reports, as a name and its text ("Программа", "Tarnis 1.1.4").
using RunSetting = std::pair<std::string, std::string>;

/// One walk of a board's plan.
struct RunInfo {
    std::string id;  ///< UUID made at the bench, 36 characters without braces
    BoardIdentity board;
    std::string serial_number;  ///< of the unit under test; may be empty
    std::string operator_name;  ///< may be empty
    QDateTime started_at;       ///< UTC, millisecond precision
    std::optional<QDateTime> ended_at;
    Thresholds thresholds;
    std::vector<RunSetting> settings;
    int point_count = 0;  ///< points of the plan

    bool operator==(const RunInfo& o) const
    {
        return id == o.id && board == o.board && serial_number == o.serial_number && operator_name == o.operator_name &&
               started_at == o.started_at && ended_at == o.ended_at && thresholds == o.thresholds &&
               settings == o.settings && point_count == o.point_count;
    }
    bool operator!=(const RunInfo& o) const { return !(*this == o); }
};

/// The recorded result of one point of a run.
struct PointResult {
    int point_index = 0;  ///< index in the plan's series of points, from 0
    std::string element;  ///< name of the point's component, empty when it has none
    int pin = 1;          ///< number of the point within its component, from 1
    double score = 0.0;   ///< fraction 0..1
    Verdict verdict = Verdict::pass;
    elements::MeasurementSettings settings;  ///< the test curve's settings
    elements::IVCurve curve;                 ///< the test curve
    QDateTime recorded_at;                   ///< UTC, millisecond precision
    std::string hint;                        ///< fault hint key (hint_key) of a suspect or failed point; empty: none
    /// The point's own (learnt) thresholds the verdict was judged with; none: the run's.
    std::optional<measurementmanager::Thresholds> own_thresholds;

    bool operator==(const PointResult& o) const
    {
        return point_index == o.point_index && element == o.element && pin == o.pin && score == o.score &&
               verdict == o.verdict && settings == o.settings && curve == o.curve && recorded_at == o.recorded_at &&
               hint == o.hint && own_thresholds == o.own_thresholds;
    }
    bool operator!=(const PointResult& o) const { return !(*this == o); }
};

/// Points of a run per verdict.
struct VerdictCounts {
    int pass = 0;
    int suspect = 0;
    int fail = 0;
    int not_recorded = 0;

    bool operator==(const VerdictCounts& o) const
    {
        return pass == o.pass && suspect == o.suspect && fail == o.fail && not_recorded == o.not_recorded;
    }
    bool operator!=(const VerdictCounts& o) const { return !(*this == o); }
};

/// A run with its counts, as the list of runs shows it.
struct RunSummary {
    RunInfo run;
    VerdictCounts counts;
};

}  // namespace tarnis::core::runs
