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
    /// Board file opened at start in testing mode (--board, or a positional board path).
    std::optional<std::string> board = std::nullopt;
    /// The run database (--db): a SQLite file or a postgresql:// address without a password;
    /// none: the SQLite file in the files folder.
    std::optional<std::string> db = std::nullopt;
    /// No measurer named (neither `test` nor --ref): the instruments found are used, or two
    /// simulated measurers when there are none.
    bool find_instruments = false;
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
using HardwareMeasurerFactory = std::function<std::shared_ptr<core::ivmeasurer::IVMeasurerBase>(
    const std::string& url, const std::string& cur_ini)>;

/// The program's factory of hardware measurers.
HardwareMeasurerFactory default_hardware_factory();

/// Measurer URLs of the instruments on these ports: the USB serial ports (with a location)
/// whose URL the start-up recognises, at most two, in the order of their USB locations.
std::vector<std::string> instrument_urls(const std::vector<SerialPortEntry>& ports);

/// The measurers the command line names, ordered by USB location and named "test" / "ref".
/// With `find_instruments`: the instruments found on the ports (one that fails to build is
/// skipped with a warning), or a simulated test and reference measurer when none is left.
MeasurerList build_measurers(const Arguments& args,
                             const HardwareMeasurerFactory& hardware = default_hardware_factory(),
                             const PortLister& ports = list_serial_ports);

/// Lets the runtime tree's relative lookups (gui/, media/, cur.ini) work when the program is
/// started elsewhere (from the menu, a file manager, /usr/bin): when the working directory does
/// not hold the forms, the board and options paths are made absolute and the working directory
/// becomes the program's folder.
void enter_runtime_tree(Arguments& args);

class TarnisWindow;

/// Opens the board file in the window and enters testing mode; a file that cannot be read is
/// reported by the window's message box and the window stays in its mode.
void open_board_at_start(TarnisWindow& window, const QString& path);

/// Builds everything from the parsed command line and runs the event loop until it ends.
void launch_tarnis(QApplication& app, const Arguments& args);

/// Writes `error` to standard output, shows the ErrorWindow and runs the event loop until its
/// button ends it.
void start_err_app(QApplication& app, const QString& error = {}, const QString& trace_back = {});

/// The whole program: returns the exit status.
int tarnis_main(int argc, char** argv);

}  // namespace tarnis::app
