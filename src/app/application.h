#pragma once
// The application object: it routes every exception escaping an event handler to exception_hook.

#include <QApplication>

#include <exception>
#include <string>

namespace tarnis::app {

class TarnisApplication : public QApplication {
    Q_OBJECT
public:
    TarnisApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

/// Text of a trace for an error caught at `where`: where it was caught and "Kind: message".
std::string format_trace(const std::exception_ptr& error, const std::string& where);

/// The last-resort handler: prints the trace to standard error, shows it in a box titled
/// "Error" and ends the process with status 1. Never returns.
[[noreturn]] void exception_hook(const std::exception_ptr& error, const std::string& where = {});

/// "Kind: message" of an exception pointer.
std::string describe(const std::exception_ptr& error);

/// The error's own text, or its kind's name when it has none.
std::string error_text(const std::exception_ptr& error);

}  // namespace tarnis::app
