#pragma once
// Start-up: the command line, the language, the measurers and the windows.

#include "app/utils.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <variant>

class QApplication;

namespace tarnis::app {

/// The parsed command line.
struct Arguments {
    std::string test;
    std::optional<std::string> ref;
    bool en = false;
    std::optional<std::string> config;
};

/// Parse result: the arguments, or the exit status and the text to print (help: 0 on standard
/// output; usage error: 2 on standard error).
struct ParseExit {
    int status;
    std::string text;
};
std::variant<Arguments, ParseExit> parse_arguments(int argc, const char* const* argv);

/// Builds a hardware measurer for a "com:" URL with the compatibility file `cur_ini` and
/// deferred opening.
using HardwareMeasurerFactory =
    std::function<std::shared_ptr<core::ivmeasurer::IVMeasurerBase>(const std::string& url, const std::string& cur_ini)>;

/// The program's factory of hardware measurers.
HardwareMeasurerFactory default_hardware_factory();

/// The measurers the command line names, ordered by USB location and named "test" / "ref".
MeasurerList build_measurers(const Arguments& args, const HardwareMeasurerFactory& hardware = default_hardware_factory(),
                             const PortLister& ports = list_serial_ports);

/// Builds everything from the parsed command line and runs the event loop until it ends.
void launch_tarnis(QApplication& app, const Arguments& args);

/// Writes `error` to standard output, shows the ErrorWindow and runs the event loop until its
/// button ends it.
void start_err_app(QApplication& app, const QString& error = {}, const QString& trace_back = {});

/// The whole program: returns the exit status.
int tarnis_main(int argc, char** argv);

}  // namespace tarnis::app
