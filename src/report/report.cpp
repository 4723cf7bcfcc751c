#include "report/report.h"

#include "core/common/errors.h"
#include "core/runs/testrun.h"

#include <QCoreApplication>

#include <cmath>

namespace tarnis::report {

namespace runs = core::runs;

Report load_report(const runs::RunStore& store, const core::elements::Board& board,
                   const core::product::ProductBase& product, const std::string& run_id)
{
    const std::string hash = runs::plan_hash(board);
    std::string id = run_id;
    if (run_id == "latest") {
        const std::optional<std::string> latest = store.latest_run_id(hash);
        if (!latest)
            throw LookupError("No run of this board in the run database " + store.location().describe());
        id = *latest;
    }
    std::optional<RunInfo> run = store.find_run(id);
    if (!run)
        throw LookupError("No run " + id + " in the run database " + store.location().describe());
    if (run->board.plan_hash != hash)
        throw ValueError("Run " + id + " was recorded on another plan of the board (file " + run->board.file_name +
                         "); its points do not match this board's");

    Report report;
    report.run = std::move(*run);
    report.board = &board;
    report.product = &product;
    const std::vector<runs::PointLabel> labels = runs::point_labels(board);
    const std::vector<const core::elements::Measurement*> references = runs::reference_measurements(board);
    std::size_t k = 0;
    for (const core::elements::Element& element : board.elements)
        for (const core::elements::PinPtr& pin : element.pins) {
            ReportRow row;
            row.point_index = static_cast<int>(k);
            row.label = labels[k];
            row.x = pin->x;
            row.y = pin->y;
            row.reference = references[k];
            report.rows.push_back(std::move(row));
            ++k;
        }
    runs::PointVerdicts verdicts(report.rows.size());
    for (PointResult& result : store.results(id)) {
        if (result.point_index < 0 || result.point_index >= static_cast<int>(report.rows.size()))
            continue;
        verdicts[static_cast<std::size_t>(result.point_index)] = result.verdict;
        report.rows[static_cast<std::size_t>(result.point_index)].result = std::move(result);
    }
    report.counts = runs::count_verdicts(verdicts);
    return report;
}

QString thresholds_text(const std::optional<core::runs::PointResult>& result)
{
    if (!result)
        return {};
    if (!result->own_thresholds)
        return QCoreApplication::translate("t", "общие");
    return QCoreApplication::translate("t", "свои %1/%2 %")
        .arg(std::llround(result->own_thresholds->suspect * 100.0))
        .arg(std::llround(result->own_thresholds->fail * 100.0));
}

QString verdict_text(const std::optional<Verdict>& verdict)
{
    if (!verdict)
        return QCoreApplication::translate("t", "не записана");
    switch (*verdict) {
        case Verdict::pass:
            return QCoreApplication::translate("t", "норма");
        case Verdict::suspect:
            return QCoreApplication::translate("t", "подозрение");
        case Verdict::fail:
            return QCoreApplication::translate("t", "отказ");
    }
    return {};
}

QString percent_text(double fraction)
{
    if (std::isnan(fraction))
        return QStringLiteral("—");
    return QString::number(std::llround(fraction * 100.0)) + QStringLiteral(" %");
}

QString element_text(const runs::PointLabel& label)
{
    return label.element.empty() ? QStringLiteral("—") : QString::fromStdString(label.element);
}

QString time_text(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QColor verdict_color(const std::optional<Verdict>& verdict)
{
    if (!verdict)
        return QColor(160, 160, 160);
    switch (*verdict) {
        case Verdict::pass:
            return QColor(0x73, 0xd2, 0x16);  // the score display's green
        case Verdict::suspect:
            return QColor(0xf5, 0xa6, 0x23);  // amber
        case Verdict::fail:
            return QColor(0xcc, 0x00, 0x00);  // the score display's red
    }
    return {};
}

}  // namespace tarnis::report
