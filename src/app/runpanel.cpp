#include "app/runpanel.h"

#include "app/common.h"
#include "boardscene/boardview.h"
#include "boardscene/pinitem.h"
#include "report/drawing.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnis::app {

RunPanel::RunPanel(const std::vector<Column>& columns, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("run_panel"));
    auto rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("run_summary_label"));
    // A run's counts take two lines where the buttons' width does not hold them; docks do not
    // grow with the text, so the two lines are kept from the start.
    _label->setWordWrap(true);
    _label->setMinimumHeight(_label->fontMetrics().lineSpacing() + _label->fontMetrics().height());
    rows->addWidget(_label);
    // The panel stands beside the comment under the plot: as few rows as the longest column.
    auto layout = new QGridLayout();
    layout->setSpacing(2);
    rows->addLayout(layout);
    for (std::size_t column = 0; column < columns.size(); ++column) {
        for (std::size_t row = 0; row < columns[column].size(); ++row) {
            auto button = new QToolButton(this);
            button->setDefaultAction(columns[column][row]);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setFocusPolicy(Qt::NoFocus);  // Space records, it does not press a button
            button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            layout->addWidget(button, static_cast<int>(row), static_cast<int>(column));
        }
    }
    layout->setColumnStretch(static_cast<int>(columns.size()), 1);
    // Short columns keep their buttons at the top.
    layout->setRowStretch(layout->rowCount(), 1);
    show_run(nullptr);
}

QString RunPanel::counts_text(const core::runs::VerdictCounts& counts)
{
    return tr_t("Годных %1 · Подозрительных %2 · Отказов %3 · Не записано %4")
        .arg(counts.pass)
        .arg(counts.suspect)
        .arg(counts.fail)
        .arg(counts.not_recorded);
}

void RunPanel::show_run(const core::runs::TestRun* run)
{
    if (!run) {
        _label->setText(tr_t("Проверка не начата"));
        return;
    }
    const QString state = run->ended() ? tr_t("Проверка завершена") : tr_t("Проверка");
    QString serial = QString::fromStdString(run->info().serial_number);
    if (!serial.isEmpty())
        serial = QStringLiteral(" ") + tr_t("№ %1").arg(serial);
    _label->setText(QStringLiteral("%1%2: %3").arg(state, serial, counts_text(run->counts())));
}

QString RunPanel::text() const
{
    return _label->text();
}

void show_verdict_marks(boardscene::BoardView& view, const core::runs::PointVerdicts& verdicts)
{
    for (auto* marker : view.all_components<boardscene::GraphicsManualPinItem>()) {
        const auto index = static_cast<std::size_t>(marker->number());
        const std::optional<core::runs::Verdict> verdict = index < verdicts.size() ? verdicts[index] : std::nullopt;
        if (!verdict) {
            if (marker->has_mark())
                marker->set_mark({});
            continue;
        }
        const core::runs::Verdict v = *verdict;
        marker->set_mark([v](QPainter& painter, const QPointF& centre, double r) {
            painter.setRenderHint(QPainter::Antialiasing);
            report::draw_verdict_mark(painter, centre, r, v);
        });
    }
}

}  // namespace tarnis::app
