#include "app/runpanel.h"

#include "app/common.h"
#include "boardscene/boardview.h"
#include "boardscene/pinitem.h"
#include "report/drawing.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnis::app {

RunPanel::RunPanel(const std::vector<QAction*>& actions, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("run_panel"));
    auto rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("run_summary_label"));
    rows->addWidget(_label);
    auto layout = new QHBoxLayout();
    rows->addLayout(layout);
    for (QAction* action : actions) {
        auto button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFocusPolicy(Qt::NoFocus);  // Space records, it does not press a button
        layout->addWidget(button);
    }
    layout->addStretch(1);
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
