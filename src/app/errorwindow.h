#pragma once
// The small window shown instead of the main window when start-up fails.

#include <QMainWindow>

namespace tarnis::app {

class ErrorWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int MAX_MESSAGE_LENGTH = 500;

    /// Shows the last MAX_MESSAGE_LENGTH characters of `error` and of `trace_back`, and an "OK"
    /// button that quits the application.
    ErrorWindow(const QString& error, const QString& trace_back, QWidget* parent = nullptr);
};

}  // namespace tarnis::app
