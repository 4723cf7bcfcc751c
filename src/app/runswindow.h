#pragma once
// "Проверки": the stored runs of the current board. A run opened here colours the board window;
// its recorded curves are shown against the reference point by point; its report is written as
// PDF and CSV.

#include "app/boardsession.h"
#include "app/runcontroller.h"
#include "core/product/product.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QTableWidget;

namespace tarnis::app {

class RunsWindow : public QDialog {
    Q_OBJECT
public:
    /// The controller, the session and the product must outlive the window; `dialogs` supplies
    /// the report's save-file dialog and the messages.
    RunsWindow(RunController& runs, BoardSession& session, const core::product::ProductBase& product,
               SessionDialogs& dialogs, QWidget* parent = nullptr);

    /// Reloads the list of runs of the current board.
    void refresh();
    /// The listed runs, newest first.
    const std::vector<core::runs::RunSummary>& listed() const { return _listed; }
    /// Opens the listed run at `row` into the controller.
    bool open_row(int row);
    /// Shows the recorded and reference curves of point `point_index` of the open run.
    void show_point(int point_index);
    /// Writes the open run's report to `pdf_path` and beside it as .csv; false after telling
    /// the operator why not.
    bool write_report(const QString& pdf_path);

private:
    void _fill_results();
    void _ask_report();
    void _message(bool warning, const QString& title, const QString& text, const QString& detail = {});

    RunController& _runs;
    BoardSession& _session;
    const core::product::ProductBase& _product;
    SessionDialogs& _dialogs;
    QTableWidget* _runs_table;
    QTableWidget* _results_table;
    QLabel* _plot;
    std::vector<core::runs::RunSummary> _listed;
};

}  // namespace tarnis::app
