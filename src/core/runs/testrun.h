#pragma once
// A test run as the window walks it: start, record point by point, end; the counts and the
// next point to look at. No widgets.

#include "core/elements/board.h"
#include "core/runs/boardpoints.h"
#include "core/runs/runstore.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnis::core::runs {

/// The verdict of each point, none where nothing is recorded.
using PointVerdicts = std::vector<std::optional<Verdict>>;

/// Counts per verdict; points without a verdict count as not recorded.
VerdictCounts count_verdicts(const PointVerdicts& verdicts);

/// The first point after `from` (wrapping round, `from` itself last) whose verdict is fail or
/// suspect; none when there is no such point. `from` may be -1 to start at point 0.
std::optional<int> next_flagged_point(const PointVerdicts& verdicts, int from);

/// The first point after `from` (wrapping round, `from` itself last) with nothing recorded.
std::optional<int> next_unrecorded_point(const PointVerdicts& verdicts, int from);

class SharedRunStore;

/// What a new run is started with.
struct RunStart {
    std::string serial_number;
    std::string operator_name;
    Thresholds thresholds;
    std::vector<RunSetting> settings;  ///< shown in reports
};

/// One run of a board's plan, kept in a store as it is recorded. The board and the store must
/// outlive the run.
class TestRun {
public:
    /// Starts a new run: a new UUID, the board's identity from `board_file`, stored at once.
    /// ValueError for invalid thresholds; RunStoreError when it cannot be stored.
    static TestRun start(RunStore& store, const elements::Board& board, const std::string& board_file,
                         const RunStart& start, const QDateTime& now);
    /// As above, written through a shared store that queues while its server is away.
    static TestRun start(SharedRunStore& store, const elements::Board& board, const std::string& board_file,
                         const RunStart& start, const QDateTime& now);
    /// A stored run with its results. LookupError for an unknown id; ValueError when the run
    /// was recorded on another plan (its points would not match the board's).
    static TestRun open(RunStore& store, const elements::Board& board, const std::string& run_id);

    const RunInfo& info() const { return _info; }
    bool ended() const { return _info.ended_at.has_value(); }
    int point_count() const { return static_cast<int>(_verdicts.size()); }

    /// Records point `point_index`: the verdict of `score` against the run's thresholds, the test
    /// curve with its settings and the time, in one transaction; replaces an earlier result of the
    /// point. Returns the verdict. ValueError for a point outside the plan, a score without a
    /// verdict (NaN) or an ended run; RunStoreError when it cannot be stored — then the run is
    /// unchanged.
    /// `hint`: the fault hint key stored with a suspect or failed result (ignored for a pass).
    /// `thresholds`: those of the point (learnt from its samples) when it has its own; none: the
    /// run's. ValueError when they are not valid.
    Verdict record(int point_index, double score, const elements::MeasurementSettings& settings,
                   const elements::IVCurve& curve, const QDateTime& now, const std::string& hint = {},
                   const std::optional<measurementmanager::Thresholds>& thresholds = std::nullopt);
    /// Ends the run (stored at once) and returns the number of points left unrecorded. ValueError
    /// when already ended; RunStoreError when it cannot be stored.
    int end(const QDateTime& now);

    /// The verdict of a point, none when not recorded. ValueError outside the plan.
    std::optional<Verdict> verdict(int point_index) const;
    const PointVerdicts& verdicts() const { return _verdicts; }
    VerdictCounts counts() const { return count_verdicts(_verdicts); }
    int unrecorded_count() const { return counts().not_recorded; }
    std::optional<int> next_flagged(int from) const { return next_flagged_point(_verdicts, from); }
    std::optional<int> next_unrecorded(int from) const { return next_unrecorded_point(_verdicts, from); }

private:
    using Writes = std::variant<RunStore*, SharedRunStore*>;
    TestRun(Writes store, RunInfo info, std::vector<PointLabel> labels);
    static RunInfo new_run(const elements::Board& board, const std::string& board_file, const RunStart& start,
                           const QDateTime& now);
    void check_point(int point_index) const;

    Writes _store;
    RunInfo _info;
    std::vector<PointLabel> _labels;
    PointVerdicts _verdicts;
};

}  // namespace tarnis::core::runs
