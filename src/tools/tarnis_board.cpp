// tarnis-board: info, validate and convert for board files, on the program's loader and saver.

#include "core/common/errors.h"
#include "core/common/logging.h"
#include "core/elements/jsontext.h"
#include "core/filemanager/boardfiles.h"
#include "tools/board_diff.h"
#include "tools/report_command.h"
#include "tools/stats_command.h"

#include <CLI/CLI.hpp>

#include <QCoreApplication>

#include <iostream>

namespace fm = tarnis::core::filemanager;
namespace el = tarnis::core::elements;

namespace {

// Returns string literals, which live as long as the program; info depends on that when it hands
// the name to the JSON document without a copy.
const char* kind_name(fm::Formats format)
{
    switch (format) {
        case fm::Formats::NORMAL_ZEPH:
            return "NORMAL_ZEPH";
        case fm::Formats::NEW_ZEPH:
            return "NEW_ZEPH";
        case fm::Formats::VEZE:
            return "VEZE";
        case fm::Formats::VEZE_ARCHIVED:
            return "VEZE_ARCHIVED";
    }
    return "?";
}

struct Counts {
    // with_reference counts points, not measurements, so it cannot exceed test_points.
    std::size_t components = 0, test_points = 0, with_reference = 0, measurements = 0, samples = 0;
};

Counts count(const el::Board& board)
{
    Counts c;
    c.components = board.elements.size();
    for (const el::Element& e : board.elements)
        for (const el::PinPtr& pin : e.pins) {
            ++c.test_points;
            c.measurements += pin->measurements.size();
            c.samples += pin->sample_count();
            // Stops at the first reference so that a point counts once: a pin with three
            // measurements, two of them references, adds 3 to measurements and 1 to
            // with_reference.
            for (const el::Measurement& m : pin->measurements)
                if (m.reference()) {
                    ++c.with_reference;
                    break;
                }
        }
    return c;
}

int info(const std::string& file, bool as_json)
{
    fm::BoardFile loaded = fm::read_board_file(file);
    const Counts c = count(loaded.board);
    if (as_json) {
        rapidjson::Document doc(rapidjson::kObjectType);
        auto& a = doc.GetAllocator();
        // StringRef stores the pointer only, which suits a literal. The version on the next line
        // is copied into the document's allocator instead.
        doc.AddMember("kind", rapidjson::StringRef(kind_name(loaded.format)), a);
        doc.AddMember("version", rapidjson::Value(loaded.version.c_str(), a), a);
        // The casts give rapidjson one of its own integer types, since size_t is a distinct type
        // on some platforms.
        doc.AddMember("components", static_cast<uint64_t>(c.components), a);
        doc.AddMember("test_points", static_cast<uint64_t>(c.test_points), a);
        doc.AddMember("points_with_reference", static_cast<uint64_t>(c.with_reference), a);
        doc.AddMember("measurements", static_cast<uint64_t>(c.measurements), a);
        doc.AddMember("samples", static_cast<uint64_t>(c.samples), a);
        // A default rapidjson value is null, so a board without an image still has the "image"
        // key, with null as its value.
        rapidjson::Value image;
        if (loaded.board.has_image()) {
            image.SetObject();
            image.AddMember("width", loaded.board.image.width(), a);
            image.AddMember("height", loaded.board.image.height(), a);
        }
        // AddMember moves the value into the document and leaves this one null, so width and
        // height must be added before it.
        doc.AddMember("image", image, a);
        std::cout << el::document_text(doc) << "\n";
    } else {
        std::cout << "kind: " << kind_name(loaded.format) << "\n"
                  << "version: " << loaded.version << "\n"
                  << "components: " << c.components << "\n"
                  << "test points: " << c.test_points << "\n"
                  << "points with reference: " << c.with_reference << "\n"
                  << "measurements: " << c.measurements << "\n"
                  << "samples: " << c.samples << "\n"
                  << "image: "
                  << (loaded.board.has_image() ? std::to_string(loaded.board.image.width()) + "x" +
                                                     std::to_string(loaded.board.image.height())
                                               : std::string("none"))
                  << "\n";
    }
    return 0;
}

// A file that fails does not stop the others. Its error goes to standard output beside the OK
// lines, giving one result per file, and any failure makes the status 1.
int validate(const std::vector<std::string>& files)
{
    int status = 0;
    for (const std::string& file : files) {
        try {
            fm::load_board_from_veze(file, true, true);
            std::cout << file << ": OK\n";
        } catch (const std::exception& e) {
            std::cout << file << ": " << e.what() << "\n";
            status = 1;
        }
    }
    return status;
}

int convert(const std::string& source, const std::string& destination)
{
    el::Board board = fm::load_board_from_veze(source);
    // Prints the path returned by the saver, not the argument, because the suffix may have been
    // added: "converted" is written as "converted.uzf".
    std::cout << fm::save_board_to_veze(destination, board) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Created before the parse from the raw arguments, and held to the end of main because the Qt
    // code in the subcommands needs a living application.
    const std::unique_ptr<QCoreApplication> qt = tarnis::tools::make_application(argc, argv);
    tarnis::install_default_log_filter();

    CLI::App app(
        "Inspects, validates and converts Tarnis board files (.uzf archives, .json documents, "
        "Zeph documents).",
        "tarnis-board");
    // Exactly one subcommand per call; the dispatch at the end relies on this.
    app.require_subcommand(1, 1);

    // CLI11 writes into these variables while parsing, so they, like the option structs below, are
    // declared in main and outlive the parse.
    std::string info_file;
    bool as_json = false;
    auto* info_cmd =
        app.add_subcommand("info", "Show the kind, document version, counts and image size of a board file");
    info_cmd->add_option("FILE", info_file, "Board file")->required();
    info_cmd->add_flag("--json", as_json, "Print the same as one JSON object");

    std::vector<std::string> validate_files;
    auto* validate_cmd = app.add_subcommand(
        "validate", "Load each file as the program does; print OK or the error per file; exit 1 if any failed");
    validate_cmd->add_option("FILE", validate_files, "Board files")->required();

    std::string source, destination;
    auto* convert_cmd = app.add_subcommand("convert",
                                           "Load SRC (any readable kind) and save it as a board archive at DST "
                                           "(\".uzf\" appended when missing); print the path written");
    convert_cmd->add_option("SRC", source, "Board file to read")->required();
    convert_cmd->add_option("DST", destination, "Archive to write")->required();

    const tarnis::tools::DiffCommand diff_cmd(app);
    tarnis::tools::ReportOptions report_options;
    auto* report_cmd = tarnis::tools::add_report_command(app, report_options);
    tarnis::tools::StatsOptions stats_options;
    auto* stats_cmd = tarnis::tools::add_stats_command(app, stats_options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Asking for help is no error: exit prints the text and returns 0. CallForHelp derives
        // from ParseError, so its handler has to stand first.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A fixed 2 replaces CLI11's own codes, so a wrong command line gives the same status as a
        // usage error found by diff.
        std::cerr << e.what() << "\n\n" << app.help();
        return 2;
    }

    // Kept out of the try block below, whose handler returns 1: for diff that status means that
    // some point did not pass, while its usage and file errors return 2.
    if (diff_cmd.chosen())
        return diff_cmd.run();
    try {
        // A subcommand converts to true when the command line chose it.
        if (*info_cmd)
            return info(info_file, as_json);
        if (*validate_cmd)
            return validate(validate_files);
        if (*report_cmd)
            return tarnis::tools::run_report(report_options);
        if (*stats_cmd)
            return tarnis::tools::run_stats(stats_options);
        // No test is needed: one subcommand is required, and the others have been ruled out above.
        return convert(source, destination);
    } catch (const std::exception& e) {
        std::cerr << tarnis::format_exception(e) << "\n";
        return 1;
    }
}
