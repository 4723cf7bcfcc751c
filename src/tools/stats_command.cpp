/*
 * Prints how often each point of a board was faulty over the stored runs, most often first, and
 * can save the same table as CSV. run_stats derives a plan hash and the point labels from the
 * board file and asks the run database for the counts under that hash. Labels, counts and order
 * share one numbering: an entry of order is a point number that indexes the other two, so all
 * three must stem from the same board.
 */
#include "tools/stats_command.h"

#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/filemanager/boardfiles.h"
#include "core/runs/boardpoints.h"
#include "core/runs/runstore.h"
#include "core/runs/statistics.h"
#include "report/csvreport.h"
#include "tools/report_command.h"

#include <cstdio>
#include <iostream>

namespace tarnis::tools {

namespace runs = core::runs;

namespace {

std::string percent(double share)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", share * 100.0);
    return text;
}

void write_csv(const std::string& path, const runs::FaultShares& shares, const std::vector<runs::PointLabel>& labels,
               const std::vector<int>& order)
{
    using report::csv_field;
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of comments
    // outside ASCII.
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += "point,element,pin,comment,faulty_runs,runs,share_percent\r\n";
    // Follows the order of the printed table, not the plan; the first column keeps the plan's
    // point number.
    for (int point : order) {
        const runs::PointLabel& label = labels[static_cast<std::size_t>(point)];
        // The second argument of csv_field is set for the number columns and left out for the
        // element and the comment, which are free text.
        const QStringList fields{csv_field(QString::number(point), true),
                                 csv_field(QString::fromStdString(label.element)),
                                 csv_field(QString::number(label.pin), true),
                                 csv_field(QString::fromStdString(label.comment)),
                                 csv_field(QString::number(shares.faulty_runs[static_cast<std::size_t>(point)]), true),
                                 csv_field(QString::number(shares.runs), true),
                                 csv_field(QString::fromStdString(percent(shares.share(point))), true)};
        bytes += fields.join(',').toUtf8() + "\r\n";
    }
    tarnis::files::write_file_atomically(path,
                                         std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

CLI::App* add_stats_command(CLI::App& app, StatsOptions& options)
{
    auto* cmd = app.add_subcommand(
        "stats",
        "Print per point of BOARD the share of its runs in the run database in which the point failed or "
        "was suspect, most often faulty first");
    cmd->add_option("BOARD", options.board, "Board file")->required();
    cmd->add_option("--db", options.db,
                    "Run database: a SQLite file (default: runs.sqlite in the files folder, ../Tarnis-Files, "
                    "~/Documents/Tarnis-Files when installed) or "
                    "postgresql://user@host:port/dbname[?sslmode=...], the password in ~/.pgpass or PGPASSFILE");
    cmd->add_option("--csv", options.csv, "Also write the table as CSV (UTF-8 with BOM)");
    return cmd;
}

int run_stats(const StatsOptions& options)
{
    const std::string db = options.db.empty() ? default_database() : options.db;
    const runs::RunStore store(runs::StoreLocation::from_argument(db, true));
    const core::elements::Board board = core::filemanager::load_board_from_veze(options.board);
    // Runs are looked up by the plan hash alone, and the file name is merely printed, so a renamed
    // board file finds the same runs.
    const runs::BoardIdentity identity = runs::board_identity(board, options.board);
    const std::vector<runs::PointLabel> labels = runs::point_labels(board);
    // The number of labels sets the number of points asked for, which keeps every point number
    // usable as an index into both lists.
    const runs::FaultShares shares = runs::fault_shares(store, identity.plan_hash, static_cast<int>(labels.size()));
    const std::vector<int> order = runs::most_often_faulty_first(shares);

    // Twelve characters of the hash are for the eye; the lookup above used all of it.
    std::cout << "board: " << identity.file_name << " (plan " << identity.plan_hash.substr(0, 12) << ")\n"
              << "runs: " << shares.runs << "\n"
              << "point  element  pin  faulty runs  share %\n";
    for (int point : order) {
        const runs::PointLabel& label = labels[static_cast<std::size_t>(point)];
        char line[160];
        // The width of 7 pads a short element name but does not cut a long one, which shifts its
        // row. snprintf stops at the buffer's end, so an extreme name shortens the line instead of
        // overrunning it.
        std::snprintf(line, sizeof line, "%5d  %-7s  %3d  %11d  %7s", point,
                      label.element.empty() ? "-" : label.element.c_str(), label.pin,
                      shares.faulty_runs[static_cast<std::size_t>(point)], percent(shares.share(point)).c_str());
        std::cout << line << "\n";
    }
    // The table is already out by now, so a failed write costs only the file; the exception goes
    // on to the caller.
    if (!options.csv.empty()) {
        write_csv(options.csv, shares, labels, order);
        std::cout << options.csv << ": " << order.size() << " points\n";
    }
    return 0;
}

}  // namespace tarnis::tools
