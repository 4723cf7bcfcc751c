/*
 * Judges the points of one board plan, writes each result to a store and mirrors the verdicts in
 * memory, where the counts and searches read them. start() stores a new run, while open() rebuilds
 * one from its stored results; both give the object one verdict slot per point label. From then on
 * record() and end() write to the store first and change memory after, so a failed write leaves
 * the object as it was. Once ended_at is set, by end() or by the run that was opened, both refuse
 * further calls.
 */
#include "core/runs/testrun.h"

#include "core/common/numbers.h"
#include "core/runs/sharedstore.h"

#include <QUuid>

#include <cmath>

namespace tarnis::core::runs {

namespace el = core::elements;

VerdictCounts count_verdicts(const PointVerdicts& verdicts)
{
    VerdictCounts counts;
    for (const std::optional<Verdict>& v : verdicts) {
        if (!v)
            ++counts.not_recorded;
        else if (*v == Verdict::pass)
            ++counts.pass;
        else if (*v == Verdict::suspect)
            ++counts.suspect;
        else
            ++counts.fail;
    }
    return counts;
}

namespace {

template <typename Wanted>
std::optional<int> next_point(const PointVerdicts& verdicts, int from, Wanted wanted)
{
    const int n = static_cast<int>(verdicts.size());
    if (n == 0)
        return std::nullopt;
    // A `from` out of range counts as the last point, so the search begins at 0: with 4 points, -1
    // gives start 3 and the first look is at (3 + 1) % 4 = 0. The loop runs up to step n, which
    // comes back to `start` itself last.
    const int start = from < 0 || from >= n ? n - 1 : from;
    for (int step = 1; step <= n; ++step) {
        const int i = (start + step) % n;
        if (wanted(verdicts[static_cast<std::size_t>(i)]))
            return i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> next_flagged_point(const PointVerdicts& verdicts, int from)
{
    return next_point(verdicts, from, [](const std::optional<Verdict>& v) { return v && *v != Verdict::pass; });
}

std::optional<int> next_unrecorded_point(const PointVerdicts& verdicts, int from)
{
    return next_point(verdicts, from, [](const std::optional<Verdict>& v) { return !v; });
}

// _verdicts is sized from the member _labels, as the parameter has been moved from by then; this
// relies on _labels being declared before _verdicts.
TestRun::TestRun(Writes store, RunInfo info, std::vector<PointLabel> labels)
    : _store(store), _info(std::move(info)), _labels(std::move(labels)), _verdicts(_labels.size())
{
}

RunInfo TestRun::new_run(const el::Board& board, const std::string& board_file, const RunStart& start,
                         const QDateTime& now)
{
    if (!start.thresholds.valid())
        throw ValueError("The suspect threshold (" + format_number(start.thresholds.suspect) +
                         ") must be below the score threshold (" + format_number(start.thresholds.fail) + ")");
    RunInfo info;
    info.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    info.board = board_identity(board, board_file);
    info.serial_number = start.serial_number;
    info.operator_name = start.operator_name;
    info.started_at = now.toUTC();
    info.thresholds = start.thresholds;
    info.settings = start.settings;
    info.point_count = static_cast<int>(point_labels(board).size());
    return info;
}

TestRun TestRun::start(RunStore& store, const el::Board& board, const std::string& board_file, const RunStart& start,
                       const QDateTime& now)
{
    RunInfo info = new_run(board, board_file, start, now);
    // Stored before the TestRun exists: when this throws, the caller gets no run object that the
    // store does not know.
    store.create_run(info);
    return TestRun(&store, std::move(info), point_labels(board));
}

TestRun TestRun::start(SharedRunStore& store, const el::Board& board, const std::string& board_file,
                       const RunStart& start, const QDateTime& now)
{
    RunInfo info = new_run(board, board_file, start, now);
    store.create_run(info);
    return TestRun(&store, std::move(info), point_labels(board));
}

TestRun TestRun::open(RunStore& store, const el::Board& board, const std::string& run_id)
{
    std::optional<RunInfo> info = store.find_run(run_id);
    if (!info)
        throw LookupError("No run " + run_id + " in the run database");
    // Results are tied to points by index alone, so on another plan they would land on the wrong
    // points.
    if (info->board.plan_hash != plan_hash(board))
        throw ValueError("Run " + run_id + " was recorded on another plan of the board (file " + info->board.file_name +
                         "); its points do not match this board's");
    TestRun run(&store, std::move(*info), point_labels(board));
    // Stored indexes outside the board's labels are skipped, as they would reach past _verdicts;
    // points without a stored result stay empty.
    for (const PointResult& result : store.results(run_id))
        if (result.point_index >= 0 && result.point_index < run.point_count())
            run._verdicts[static_cast<std::size_t>(result.point_index)] = result.verdict;
    return run;
}

void TestRun::check_point(int point_index) const
{
    if (point_index < 0 || point_index >= point_count())
        throw ValueError("Point " + std::to_string(point_index) + " is not in the plan of run " + _info.id);
}

Verdict TestRun::record(int point_index, double score, const el::MeasurementSettings& settings,
                        const el::IVCurve& curve, const QDateTime& now, const std::string& hint,
                        const std::optional<measurementmanager::Thresholds>& thresholds)
{
    check_point(point_index);
    if (ended())
        throw ValueError("Run " + _info.id + " is ended; nothing more can be recorded in it");
    if (thresholds && !thresholds->valid())
        throw ValueError("The thresholds of point " + std::to_string(point_index) + " are not valid");
    // A point's own thresholds replace the run's for this one judgement; _info keeps the run's for
    // the other points.
    const std::optional<Verdict> verdict =
        measurementmanager::judge(score, thresholds ? *thresholds : _info.thresholds);
    if (!verdict)
        throw ValueError("Point " + std::to_string(point_index) + " has no score to record");
    const PointLabel& label = _labels[static_cast<std::size_t>(point_index)];
    PointResult result;
    result.point_index = point_index;
    result.element = label.element;
    result.pin = label.pin;
    result.score = score;
    result.verdict = *verdict;
    result.settings = settings;
    result.curve = curve;
    result.recorded_at = now.toUTC();
    if (*verdict != Verdict::pass)
        result.hint = hint;
    result.own_thresholds = thresholds;
    // The variant points to either kind of store, and the generic lambda compiles for both because
    // both take the same call. A throw here skips the next line, so the point keeps its earlier
    // verdict.
    std::visit([&](auto* store) { store->record_result(_info.id, result); }, _store);
    _verdicts[static_cast<std::size_t>(point_index)] = verdict;
    return *verdict;
}

int TestRun::end(const QDateTime& now)
{
    if (ended())
        throw ValueError("Run " + _info.id + " is already ended");
    std::visit([&](auto* store) { store->end_run(_info.id, now.toUTC()); }, _store);
    // Set after the store took the end: a failed write leaves the run open, and end() can be
    // called again.
    _info.ended_at = now.toUTC();
    return unrecorded_count();
}

std::optional<Verdict> TestRun::verdict(int point_index) const
{
    check_point(point_index);
    return _verdicts[static_cast<std::size_t>(point_index)];
}

}  // namespace tarnis::core::runs
