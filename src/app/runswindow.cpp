/*
 * Shows the stored runs of the session's plan in an upper table, the open run point by point in a
 * lower one, and writes that run's report. refresh() replaces _listed and the upper table
 * together, so a row number is also an index into _listed. Opening a row only passes the run's id
 * to the controller; the lower table is filled when the controller signals a change, or by
 * refresh(). Selecting a result row draws the curves of the point with that number. The open run
 * is not kept here: the methods that need it ask the controller again and handle there being none.
 */
#include "app/runswindow.h"

#include "app/common.h"
#include "app/runpanel.h"
#include "core/runs/boardpoints.h"
#include "report/csvreport.h"
#include "report/drawing.h"
#include "report/pdfreport.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarnis::app {

namespace {

QTableWidgetItem* cell(const QString& text)
{
    auto item = new QTableWidgetItem(text);
    // ItemIsEditable is left out, so a double click on a run opens it instead of starting a cell
    // editor.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QTableWidget* make_table(const QStringList& headers, QWidget* parent)
{
    auto table = new QTableWidget(0, headers.size(), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

}  // namespace

RunsWindow::RunsWindow(RunController& runs, BoardSession& session, const core::product::ProductBase& product,
                       SessionDialogs& dialogs, QWidget* parent)
    : QDialog(parent), _runs(runs), _session(session), _product(product), _dialogs(dialogs)
{
    setObjectName(QStringLiteral("runs_window"));
    setWindowTitle(tr_t("Проверки"));
    resize(900, 560);
    _runs_table = make_table({tr_t("Дата"), tr_t("Серийный номер"), tr_t("Оператор"), tr_t("Годных"),
                              tr_t("Подозрительных"), tr_t("Отказов"), tr_t("Не записано")},
                             this);
    _results_table =
        make_table({tr_t("Точка"), tr_t("Элемент"), tr_t("Вывод"), tr_t("Оценка"), tr_t("Результат")}, this);
    _plot = new QLabel(this);
    // show_point paints a pixmap of exactly this size, so a fixed label keeps the plots at one
    // scale and the layout still.
    _plot->setFixedSize(320, 240);
    _plot->setAlignment(Qt::AlignCenter);

    auto open_button = new QPushButton(tr_t("Открыть"), this);
    auto report_button = new QPushButton(tr_t("Отчёт..."), this);
    auto close_button = new QPushButton(tr_t("Закрыть"), this);
    // currentRow() is -1 when no run is chosen; open_row turns that down.
    connect(open_button, &QPushButton::clicked, this, [this] { open_row(_runs_table->currentRow()); });
    connect(_runs_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { open_row(row); });
    connect(report_button, &QPushButton::clicked, this, &RunsWindow::_ask_report);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    // The row doubles as the point index because _fill_results puts point i in row i. Emptying the
    // table makes the current row -1, which must not reach the plot.
    connect(_results_table, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0)
            show_point(row);
    });

    auto buttons = new QHBoxLayout();
    buttons->addWidget(open_button);
    buttons->addWidget(report_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    auto lower = new QHBoxLayout();
    lower->addWidget(_results_table, 1);
    lower->addWidget(_plot);
    auto layout = new QVBoxLayout(this);
    layout->addWidget(_runs_table, 1);
    layout->addLayout(buttons);
    layout->addLayout(lower, 1);
    // A hidden window skips the work; refresh() fills the results itself, so calling it when the
    // window is shown catches up.
    connect(&_runs, &RunController::changed, this, [this] {
        if (isVisible())
            _fill_results();
    });
}

void RunsWindow::refresh()
{
    _listed = _runs.list(_session.plan());
    _runs_table->setRowCount(static_cast<int>(_listed.size()));
    for (int row = 0; row < static_cast<int>(_listed.size()); ++row) {
        const auto& summary = _listed[static_cast<std::size_t>(row)];
        // Seven values in the order of the constructor's headers. A new column has to be added
        // there, here and in the loop bound below.
        const QString values[] = {
            report::time_text(summary.run.started_at),         QString::fromStdString(summary.run.serial_number),
            QString::fromStdString(summary.run.operator_name), QString::number(summary.counts.pass),
            QString::number(summary.counts.suspect),           QString::number(summary.counts.fail),
            QString::number(summary.counts.not_recorded)};
        for (int column = 0; column < 7; ++column)
            _runs_table->setItem(row, column, cell(values[column]));
    }
    _runs_table->resizeColumnsToContents();
    // The plan may differ from the one last shown, so the open run is matched against it again
    // even if the run is the same.
    _fill_results();
}

bool RunsWindow::open_row(int row)
{
    if (row < 0 || row >= static_cast<int>(_listed.size()))
        return false;
    return _runs.open(_session.plan(), _listed[static_cast<std::size_t>(row)].run.id);
}

void RunsWindow::_fill_results()
{
    const core::runs::TestRun* run = _runs.run();
    const auto labels = core::runs::point_labels(_session.plan());
    // Results are tied to the plan by point index alone, so the counts must agree. With a run of
    // 12 points and a plan of 10, the table and the plot are emptied instead of pairing results
    // with the wrong points.
    if (!run || static_cast<int>(labels.size()) != run->point_count()) {
        _results_table->setRowCount(0);
        _plot->clear();
        return;
    }
    // Sorts the results into slots by point index, whatever order they come in. For three points
    // with results for 2 and 0, slot 1 stays empty; an index outside the plan is dropped, and of
    // two results for one point the later wins.
    std::vector<std::optional<core::runs::PointResult>> by_point(labels.size());
    for (auto& result : _runs.results())
        if (result.point_index >= 0 && result.point_index < static_cast<int>(by_point.size()))
            by_point[static_cast<std::size_t>(result.point_index)] = std::move(result);
    _results_table->setRowCount(static_cast<int>(labels.size()));
    for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
        const auto& result = by_point[static_cast<std::size_t>(i)];
        const auto& label = labels[static_cast<std::size_t>(i)];
        const QString values[] = {QString::number(i), report::element_text(label), QString::number(label.pin),
                                  result ? report::percent_text(result->score) : QString(),
                                  report::verdict_text(result ? std::optional(result->verdict) : std::nullopt)};
        for (int column = 0; column < 5; ++column)
            _results_table->setItem(i, column, cell(values[column]));
        // Comes after the loop, which creates the item in column 4; in a new row item() would
        // return null before that.
        _results_table->item(i, 4)->setForeground(
            report::verdict_color(result ? std::optional(result->verdict) : std::nullopt));
    }
}

void RunsWindow::show_point(int point_index)
{
    const core::runs::TestRun* run = _runs.run();
    if (!run)
        return;
    report::ReportRow row;
    row.point_index = point_index;
    const auto references = core::runs::reference_measurements(_session.plan());
    // An index outside the plan leaves the present picture alone. A valid point without a result
    // is still drawn, with row.result unset.
    if (point_index < 0 || point_index >= static_cast<int>(references.size()))
        return;
    row.reference = references[static_cast<std::size_t>(point_index)];
    for (auto& result : _runs.results())
        if (result.point_index == point_index)
            row.result = std::move(result);
    QPixmap picture(_plot->size());
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    report::draw_curve_plot(painter, row, _product, QRectF(QPointF(0, 0), QSizeF(_plot->size())), 4.0);
    // Ends the painting here because the painter would otherwise stay active on the pixmap while
    // the label takes it.
    painter.end();
    _plot->setPixmap(picture);
}

bool RunsWindow::write_report(const QString& pdf_path)
{
    const core::runs::TestRun* run = _runs.run();
    core::runs::RunStore* store = _runs.store();
    if (!run || !store) {
        _message(true, tr_t("Отчёт"), tr_t("Откройте проверку, чтобы сделать отчёт"));
        return false;
    }
    const QFileInfo info(pdf_path);
    // Cuts a pdf suffix in any letter case: "out/a.b.PDF" gives "out/a.b.pdf" and "out/a.b.csv".
    // Another suffix is kept as part of the name, so "out/run.v2" becomes "out/run.v2.pdf".
    const QString base = info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0
                             ? info.path() + QLatin1Char('/') + info.completeBaseName()
                             : pdf_path;
    const QString pdf = base + QStringLiteral(".pdf");
    const QString csv = base + QStringLiteral(".csv");
    // One try covers the loading and both files, so a failure in any of these steps gives the
    // operator a single message with the exception's text as detail.
    try {
        const report::Report report = report::load_report(*store, _session.plan(), _product, run->info().id);
        report::write_pdf(pdf.toStdString(), report);
        report::write_csv(csv.toStdString(), report);
    } catch (const std::exception& e) {
        _message(true, tr_t("Отчёт"), tr_t("Не удалось записать отчёт"), QString::fromStdString(e.what()));
        return false;
    }
    _message(false, tr_t("Отчёт"),
             tr_t("Отчёт записан: %1, %2").arg(QDir::toNativeSeparators(pdf), QDir::toNativeSeparators(csv)));
    return true;
}

void RunsWindow::_ask_report()
{
    const QString path =
        _dialogs.save_file(this, tr_t("Отчёт о проверке"), BoardSession::default_path, QStringLiteral("PDF (*.pdf)"));
    // An empty path means the dialog was cancelled. The result of write_report is not needed, as
    // it has already told the operator how it went.
    if (!path.isEmpty())
        write_report(path);
}

void RunsWindow::_message(bool warning, const QString& title, const QString& text, const QString& detail)
{
    _dialogs.message(this, OperatorMessage{warning, title, text, detail});
}

}  // namespace tarnis::app
