#include "app/mainwindow.h"

#include "app/version.h"
#include "core/common/numbers.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace tarnis::app {

TarnisWindow::TarnisWindow(std::shared_ptr<core::measurementmanager::MeasurementSystem> msystem,
                           std::optional<rapidjson::Document>, QWidget* parent)
    : QMainWindow(parent), _msystem(std::move(msystem)), _label(new QLabel(this)), _timer(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Tarnis ") + QString::fromStdString(Version::full()));
    _label->setAlignment(Qt::AlignCenter);
    setCentralWidget(_label);
    for (const auto& m : _msystem->measurers)
        m->open_device();
    _msystem->trigger_measurements();
    connect(_timer, &QTimer::timeout, this, &TarnisWindow::_periodic_task);
    _timer->start(10);
}

void TarnisWindow::_periodic_task()
{
    if (!_msystem->measurements_are_ready())
        return;
    QString text;
    for (const auto& m : _msystem->measurers) {
        auto curve = m->get_last_iv_curve();
        auto [lo, hi] = std::minmax_element(curve.voltages.begin(), curve.voltages.end());
        text += QString::fromStdString(m->name() + ": " + std::to_string(curve.voltages.size()) + " points, U " +
                                       format_number(*lo) + " .. " + format_number(*hi) + " V\n");
    }
    _label->setText(text);
    _msystem->trigger_measurements();
}

}  // namespace tarnis::app
