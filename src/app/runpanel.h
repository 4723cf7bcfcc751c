#pragma once
// The test-run summary that stays visible in the main window: counts per verdict and the run's
// commands; and the board markers coloured by the verdicts of a run.

#include "core/runs/testrun.h"

#include <QWidget>

#include <vector>

class QAction;
class QLabel;

namespace tarnis::boardscene {
class BoardView;
}

namespace tarnis::app {

/// "Годных 3 · Подозрительных 1 · Отказов 2 · Не записано 4" with a button per action.
class RunPanel : public QWidget {
    Q_OBJECT
public:
    /// A column of buttons: commands that belong together, top to bottom.
    using Column = std::vector<QAction*>;

    /// `columns`: the run's commands (not owned), one column of buttons each, left to right.
    RunPanel(const std::vector<Column>& columns, QWidget* parent = nullptr);

    /// Shows the run's counts and state; none: "Проверка не начата".
    void show_run(const core::runs::TestRun* run);
    /// The text shown, for tests and readouts.
    QString text() const;

    /// The summary text of counts.
    static QString counts_text(const core::runs::VerdictCounts& counts);

private:
    QLabel* _label;
};

/// Gives every marker of `view` its verdict's look (the report's marks: pass a green circle,
/// suspect an amber triangle, fail a red square with a white cross); markers without a verdict,
/// or all of them when `verdicts` is empty, keep the board view's own look.
void show_verdict_marks(boardscene::BoardView& view, const core::runs::PointVerdicts& verdicts);

}  // namespace tarnis::app
