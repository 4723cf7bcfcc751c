#pragma once
// tarnis-board stats: how often each point of a board was failed or suspect, over every run of
// its plan in the run database (all benches of a shop's server).

#include <CLI/CLI.hpp>

#include <string>

namespace tarnis::tools {

struct StatsOptions {
    std::string board;
    std::string db;   ///< a SQLite file or a postgresql:// address; empty: default_database()
    std::string csv;  ///< also write the table here when set
};

/// Adds the subcommand to `app`; the options are filled when it is parsed.
CLI::App* add_stats_command(CLI::App& app, StatsOptions& options);

/// Prints the table, most often faulty first (the walk's order), and writes the CSV when asked.
/// Returns the exit status.
int run_stats(const StatsOptions& options);

}  // namespace tarnis::tools
