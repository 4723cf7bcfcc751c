#pragma once
// tarnis-board report: the PDF and CSV report of a stored test run.

#include <CLI/CLI.hpp>

#include <QCoreApplication>

#include <memory>
#include <string>

namespace tarnis::tools {

/// What `report` is asked for.
struct ReportOptions {
    std::string board;
    std::string run = "latest";
    std::string pdf;
    std::string csv;
    std::string db;  ///< a SQLite file or a postgresql:// address; empty: default_database()
    bool english = false;
};

/// The run database of the subcommands without --db: runs.sqlite in the files folder.
std::string default_database();

/// The Qt application of tarnis-board: a GUI application on the offscreen platform (unless one
/// is chosen) for `report`, whose PDF needs fonts; a core application for everything else.
std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv);

/// Adds the subcommand to `app`; the options are filled when it is parsed.
CLI::App* add_report_command(CLI::App& app, ReportOptions& options);

/// Writes the report; prints what was written. Returns the exit status.
int run_report(const ReportOptions& options);

}  // namespace tarnis::tools
