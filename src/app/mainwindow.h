#pragma once
// The main window. This first form only shows the measurers' live curves as text; the full
// window replaces it.

#include "core/measurementmanager/measurementsystem.h"

#include <QMainWindow>

#include <rapidjson/document.h>

#include <memory>
#include <optional>

class QLabel;
class QTimer;

namespace tarnis::app {

class TarnisWindow : public QMainWindow {
    Q_OBJECT
public:
    TarnisWindow(std::shared_ptr<core::measurementmanager::MeasurementSystem> msystem,
                 std::optional<rapidjson::Document> options, QWidget* parent = nullptr);

private:
    void _periodic_task();

    std::shared_ptr<core::measurementmanager::MeasurementSystem> _msystem;
    QLabel* _label;
    QTimer* _timer;
};

}  // namespace tarnis::app
