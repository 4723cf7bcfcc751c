#pragma once
// tarnis-board diff: a suspect board against the golden board, point by point.

#include <string>

namespace CLI {
class App;
}

namespace tarnis::tools {

/// The `diff` subcommand: GOLDEN SUSPECT [--csv OUT] [--threshold P] [--suspect P].
class DiffCommand {
public:
    /// Registers the subcommand and its options on the tool.
    explicit DiffCommand(CLI::App& app);

    /// True when the command line chose `diff`.
    bool chosen() const;
    /// Runs it after parsing: 0 every point passes, 1 any point is suspect, failed or not
    /// comparable, 2 a usage or file error (message on standard error).
    int run() const;

private:
    CLI::App* _command;
    std::string _golden, _suspect, _csv, _threshold, _suspect_threshold;
};

}  // namespace tarnis::tools
