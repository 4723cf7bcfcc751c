/*
 * Builds the report of one stored test run and writes it as PDF, CSV or both. The program creates
 * the application with make_application before it parses, then add_report_command has the parser
 * fill a ReportOptions that run_report reads. run_report opens the run database and the board
 * file, gathers the run into one Report and writes both files from it, so they show the same data.
 * Its failures leave as exceptions for the caller.
 */
#include "tools/report_command.h"

#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/filemanager/boardfiles.h"
#include "core/product/product.h"
#include "core/runs/runstore.h"
#include "report/csvreport.h"
#include "report/pdfreport.h"

#include <QGuiApplication>
#include <QTranslator>

#include <cstring>
#include <iostream>

namespace tarnis::tools {

std::string default_database()
{
    // The program's files folder, where "Reference", "Screenshot" and runs.sqlite lie.
    return core::runs::default_store_path(data_places().files_folder);
}

std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv)
{
    // The parser has not run yet, so the choice rests on the first argument alone.
    if (argc > 1 && std::strcmp(argv[1], "report") == 0) {
        // Set before the constructor below, which is where Qt picks its platform; without it a
        // machine with no display could not start a GUI application.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

CLI::App* add_report_command(CLI::App& app, ReportOptions& options)
{
    auto* cmd =
        app.add_subcommand("report", "Write the PDF and/or CSV report of a test run of BOARD kept in the run database");
    cmd->add_option("BOARD", options.board, "Board file the run was recorded on")->required();
    cmd->add_option("--run", options.run, "Run id, or \"latest\" for the newest run of this board")
        ->capture_default_str();
    auto* pdf = cmd->add_option("--pdf", options.pdf, "PDF file to write");
    auto* csv = cmd->add_option("--csv", options.csv, "CSV file to write");
    cmd->add_option("--db", options.db,
                    "Run database: a SQLite file (default: runs.sqlite in the files folder, ../Tarnis-Files, "
                    "~/Documents/Tarnis-Files when installed) or "
                    "postgresql://user@host:port/dbname[?sslmode=...], the password in ~/.pgpass or PGPASSFILE");
    cmd->add_flag("--en", options.english, "English texts");
    // Runs once the options are parsed, when their counts are known. The pointers are captured by
    // value because the locals end with this function, while the options themselves belong to the
    // app.
    cmd->callback([pdf, csv] {
        if (pdf->count() == 0 && csv->count() == 0)
            throw CLI::ValidationError("report", "give --pdf OUT.pdf, --csv OUT.csv or both");
    });
    return cmd;
}

int run_report(const ReportOptions& options)
{
    // Declared outside the branch because Qt does not take ownership of an installed translator:
    // it has to live until both files are written.
    QTranslator english;
    if (options.english) {
        const std::string catalogue = dist_path("gui/super_translate_en.qm");
        // Stops before the database is opened rather than write a report in the wrong language.
        if (!english.load(QString::fromStdString(catalogue)))
            throw OSError("Can't load the English catalogue \"" + catalogue + "\"");
        QCoreApplication::installTranslator(&english);
    }
    const std::string db = options.db.empty() ? default_database() : options.db;
    // Reading only: a report never creates, migrates or changes the database.
    const core::runs::RunStore store(core::runs::StoreLocation::from_argument(db, true));
    const core::elements::Board board = core::filemanager::load_board_from_veze(options.board);
    const core::product::Tarnis product;
    const report::Report report = report::load_report(store, board, product, options.run);
    // The PDF comes first; if writing it throws, no CSV is written.
    if (!options.pdf.empty()) {
        const int pages = report::write_pdf(options.pdf, report);
        std::cout << options.pdf << ": " << pages << " pages\n";
    }
    if (!options.csv.empty()) {
        report::write_csv(options.csv, report);
        std::cout << options.csv << ": " << report.rows.size() << " points\n";
    }
    std::cout << "run " << report.run.id << ": pass " << report.counts.pass << ", suspect " << report.counts.suspect
              << ", fail " << report.counts.fail << ", not recorded " << report.counts.not_recorded << "\n";
    return 0;
}

}  // namespace tarnis::tools
