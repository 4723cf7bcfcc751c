#pragma once
// A run's report: what the PDF and the CSV show, taken from the run database and the board.
// Texts pass through the catalogue (context "t"): Russian, or English once the English
// catalogue is installed.

#include "core/elements/board.h"
#include "core/product/product.h"
#include "core/runs/boardpoints.h"
#include "core/runs/records.h"
#include "core/runs/runstore.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tarnis::report {

using core::runs::PointResult;
using core::runs::RunInfo;
using core::runs::Verdict;

/// One line of the report's table: a point of the plan and its result, if recorded.
struct ReportRow {
    int point_index = 0;
    core::runs::PointLabel label;
    std::optional<PointResult> result;
    double x = 0.0, y = 0.0;                                 ///< position on the board picture
    const core::elements::Measurement* reference = nullptr;  ///< the point's reference, if any
};

/// Everything a report shows. The board and the product profile must outlive it.
struct Report {
    RunInfo run;
    std::vector<ReportRow> rows;  ///< one per point of the plan, in point order
    core::runs::VerdictCounts counts;
    const core::elements::Board* board = nullptr;
    const core::product::ProductBase* product = nullptr;  ///< plot ranges of the small plots
};

/// The report of run `run_id` ("latest": the newest run of this board's plan) of `board`.
/// LookupError when there is no such run; ValueError when the run was recorded on another plan;
/// RunStoreError when the database cannot be read.
Report load_report(const core::runs::RunStore& store, const core::elements::Board& board,
                   const core::product::ProductBase& product, const std::string& run_id);

/// The verdict's name for the operator ("отказ"); "не записана" for none.
QString verdict_text(const std::optional<Verdict>& verdict);
/// Which thresholds a recorded result was judged with: "свои 11/15 %" (the point's learnt suspect
/// and fail thresholds) or "общие" (the run's); empty when nothing is recorded.
QString thresholds_text(const std::optional<core::runs::PointResult>& result);
/// A score in whole percent ("35 %"), as the score display rounds it.
QString percent_text(double fraction);
/// The component's name, or "—" when it has none.
QString element_text(const core::runs::PointLabel& label);
/// A time for the operator: local date and time to the minute.
QString time_text(const QDateTime& time);

/// The colour of a verdict's marker; none: not recorded.
QColor verdict_color(const std::optional<Verdict>& verdict);

}  // namespace tarnis::report
