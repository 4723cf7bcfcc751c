/*
 * Takes the program from the command line to the event loop. tarnis_main loads the device library,
 * parses the arguments, settles the working directory and creates the application object;
 * launch_tarnis then sets the language, builds the measurers and shows the window. The order
 * matters: user paths are made absolute before the directory changes, and the language is set
 * before translated texts are made. Measurers come from the names given or from a scan of the
 * ports, with simulated ones when the scan yields none. An exception that leaves launch_tarnis
 * ends in the error window.
 */
#include "app/startup.h"

#include "app/application.h"
#include "app/common.h"
#include "app/errorwindow.h"
#include "app/language.h"
#include "app/mainwindow.h"
#include "app/runcontroller.h"
#include "app/version.h"
#include "core/common/errors.h"
#include "core/common/logging.h"
#include "core/common/paths.h"
#include "core/ivmeasurer/halmer.h"
#include "core/ivmeasurer/halmer/library.h"
#include "core/ivmeasurer/registry.h"
#include "core/ivmeasurer/virtual.h"
#include "core/measurementmanager/measurementsystem.h"
#include "core/product/product.h"
#include "core/runs/runstore.h"

#include <CLI/CLI.hpp>

#include <QDir>
#include <QFileInfo>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace tarnis::app {

using core::ivmeasurer::IVMeasurerBase;
using core::ivmeasurer::IVMeasurerVirtual;
using core::measurementmanager::MeasurementSystem;

namespace {

// Only tells a measurer from a board when a single positional argument is given; it does not check
// that the URL is usable.
bool names_a_measurer(const std::string& text)
{
    return text == "virtual" || text.find("com:") != std::string::npos;
}

// A board file by its name (the suffixes the window opens) or because the file is there.
bool looks_like_a_board(const std::string& text)
{
    const QString name = QString::fromStdString(text);
    // A known suffix is enough even if the file is missing, so a mistyped "demo.uzf" is reported
    // when it is opened and not taken for a measurer.
    return name.endsWith(QStringLiteral(".uzf"), Qt::CaseInsensitive) ||
           name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) || QFileInfo(name).isFile();
}

}  // namespace

std::variant<Arguments, ParseExit> parse_arguments(int argc, const char* const* argv)
{
    Arguments args;
    CLI::App parser("Tarnis");
    std::string ref;
    std::string config;
    std::string board_file;
    std::string board;
    std::string db;
    // The values go into plain strings, and the returned option pointers later tell whether an
    // option was given at all; that is what decides if the optional fields of args are set.
    auto ref_opt =
        parser.add_option("--ref", ref, "Path to REF [additional] measurer (type 'virtual' for virtual mode)");
    // Positionals are filled in the order they are added: in "tarnis virtual demo.uzf" the first
    // word is the measurer and the second the board.
    auto test_opt = parser.add_option("test", args.test, "Path to TEST measurer (type 'virtual' for virtual mode)");
    auto board_file_opt =
        parser.add_option("board_file", board_file, "Board file (.uzf, .json) opened at start in testing mode");
    parser.add_flag("--en", args.en, "Use English version");
    auto config_opt = parser.add_option("--config", config, "Path to specific Tarnis config file");
    auto board_opt = parser.add_option("--board", board, "Board file opened at start in testing mode");
    auto db_opt = parser.add_option("--db", db,
                                    "Run database: a SQLite file, or postgresql://user@host:port/dbname?sslmode=MODE "
                                    "(the password comes from ~/.pgpass or PGPASSFILE)");
    parser.set_version_flag("--version", Version::full(), "Print the version and exit");
    parser.footer("Without a measurer the USB instruments found are used; with none, two simulated measurers.\n\n" +
                  data_places_help());
    try {
        parser.parse(argc, argv);
        // The checks here throw CLI's own ValidationError, which is a ParseError, so they leave
        // through the same handler as the parser's errors, with status 2 and the help text.
        if (*board_file_opt && !looks_like_a_board(board_file))
            throw CLI::ValidationError("board_file", board_file + " is not a board file (.uzf, .json)");
        // A lone positional board path (the desktop's "tarnis %f") is the board, not a measurer.
        if (*test_opt && !*board_file_opt && !names_a_measurer(args.test) && looks_like_a_board(args.test)) {
            board_file = args.test;
            args.test.clear();
            // The parser still counts the option as given. The null pointer records that no
            // measurer was named, so "tarnis demo.uzf" without --ref sets find_instruments below.
            test_opt = nullptr;
        }
        // By now board_file holds the board from either positional form, so one test catches both
        // clashing with --board.
        if (!board_file.empty() && *board_opt)
            throw CLI::ValidationError("--board", "one board file only");
        if (*db_opt) {
            if (db.empty())
                throw CLI::ValidationError("--db", "empty run database");
            try {
                // Parsed only to check the argument; the result is dropped, and a bad address
                // becomes a usage error before any window exists.
                core::runs::StoreLocation::from_argument(db);
            } catch (const std::exception& e) {
                throw CLI::ValidationError("--db", e.what());
            }
        }
    } catch (const CLI::CallForHelp&) {
        // Help and version requests are also ParseErrors in CLI11, so their handlers must stand
        // before the general one, or they would exit with status 2.
        return ParseExit{0, parser.help()};
    } catch (const CLI::CallForVersion& e) {
        return ParseExit{0, std::string(e.what()) + "\n"};
    } catch (const CLI::ParseError& e) {
        return ParseExit{2, std::string(e.what()) + "\n" + parser.help()};
    }
    if (*ref_opt)
        args.ref = ref;
    if (*config_opt)
        args.config = config;
    if (*db_opt)
        args.db = db;
    if (*board_opt)
        args.board = board;
    else if (!board_file.empty())
        args.board = board_file;
    args.find_instruments = (!test_opt || !*test_opt) && !*ref_opt;
    return args;
}

HardwareMeasurerFactory default_hardware_factory()
{
    return [](const std::string& url, const std::string& cur_ini) -> std::shared_ptr<IVMeasurerBase> {
        return std::make_shared<core::ivmeasurer::IVMeasurerHalmer>(url, std::string(), cur_ini, true);
    };
}

namespace {

std::shared_ptr<IVMeasurerBase> build_measurer(const std::string& url, bool is_test,
                                               const HardwareMeasurerFactory& hardware)
{
    const auto registry = core::ivmeasurer::MeasurerRegistry::standard(
        [&hardware](const core::ivmeasurer::MeasurerRequest& r) { return hardware(r.url, r.cur_ini); });
    // Resolved against the working directory, so enter_runtime_tree has to run before any measurer
    // is built.
    const std::string cur_ini = QDir::current().absoluteFilePath(QStringLiteral("cur.ini")).toStdString();
    return registry.build({url, is_test, cur_ini});
}

}  // namespace

std::vector<std::string> instrument_urls(const std::vector<SerialPortEntry>& ports)
{
    std::vector<std::pair<std::string, std::string>> found;  // (location, url)
    for (const SerialPortEntry& port : ports) {
        // The device is the port's system location: /dev/ttyACM0, or \\.\COM3 on Windows.
#if defined(_WIN32)
        const std::string url = "com:" + port.device;
#else
        const std::string url = "com://" + port.device;
#endif
        if (!get_port(url))
            continue;
        try {
            // The lister passed in returns just this port, so the lookup does not scan the ports
            // again. A port without a location is left out.
            if (auto location = find_address_in_usb_hubs_tree(url, [&port] { return std::vector{port}; }))
                found.emplace_back(*location, url);
        } catch (const ValueError&) {
            // Not a USB port: no instrument of ours.
        }
    }
    // Sorting comes before the cut to two, so the first two locations are taken and not the first
    // two ports listed. Locations compare as text, and equal ones keep their listed order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> urls;
    for (const auto& entry : found)
        if (urls.size() < 2)
            urls.push_back(entry.second);
    return urls;
}

MeasurerList build_measurers(const Arguments& args, const HardwareMeasurerFactory& hardware, const PortLister& ports)
{
    MeasurerList measurers;
    if (args.find_instruments) {
        for (const std::string& url : instrument_urls(ports())) {
            try {
                // Found instruments are all built as test measurers, since their roles are known
                // only after the sort below. The try is inside the loop so that one failing
                // instrument does not lose the others; a named measurer that fails throws to the
                // caller instead.
                if (auto m = build_measurer(url, true, hardware))
                    measurers.push_back(m);
            } catch (const std::exception& e) {
                qCWarning(lcApp).noquote() << "No instrument of ours on" << QString::fromStdString(url) << ":"
                                           << QString::fromStdString(format_exception(e));
            }
        }
        // The new Arguments leave find_instruments false, so the inner call takes the other branch
        // and the recursion is one level deep.
        if (measurers.empty())
            return build_measurers(Arguments{"virtual", std::string("virtual"), args.en, args.config}, hardware, ports);
    } else {
        if (auto test = build_measurer(args.test, true, hardware))
            measurers.push_back(test);
        if (args.ref && !args.ref->empty())
            if (auto ref = build_measurer(*args.ref, false, hardware))
                measurers.push_back(ref);
    }
    // A build may return null and be skipped; this keeps the list non-empty for measurers[0]
    // below.
    if (measurers.empty())
        measurers.push_back(std::make_shared<IVMeasurerVirtual>());
    if (measurers.size() == 2)
        measurers = sort_devices_by_usb_numbers(measurers, false, ports);
    // Names go by position, so they are given only after the sort has settled the order.
    measurers[0]->set_name("test");
    if (measurers.size() > 1)
        measurers[1]->set_name("ref");
    return measurers;
}

void enter_runtime_tree(Arguments& args)
{
    const QString forms = QStringLiteral("gui/mainwindow.ui");
    const QDir tree(QString::fromStdString(executable_dir()));
    // Nothing changes if the forms are already reachable, or if the program's folder does not hold
    // them either and moving there would not help.
    if (QFileInfo::exists(forms) || !tree.exists(forms))
        return;
    // Must happen while the user's directory is still current: "demo.uzf" given in
    // /home/user/boards becomes /home/user/boards/demo.uzf, but after the change it would be
    // sought in the program's folder. A postgresql address is not a path and stays as it is.
    if (args.db && !core::runs::is_postgres_url(*args.db))
        args.db = QFileInfo(QString::fromStdString(*args.db)).absoluteFilePath().toStdString();
    for (std::optional<std::string>* path : {&args.board, &args.config})
        if (*path && !(*path)->empty())
            **path = QFileInfo(QString::fromStdString(**path)).absoluteFilePath().toStdString();
    QDir::setCurrent(tree.absolutePath());
}

namespace {

bool all_simulated(const MeasurerList& measurers)
{
    // An empty list would count as simulated too, but build_measurers returns at least one
    // measurer.
    return std::all_of(measurers.begin(), measurers.end(),
                       [](const auto& m) { return dynamic_cast<IVMeasurerVirtual*>(m.get()) != nullptr; });
}

}  // namespace

void open_board_at_start(TarnisWindow& window, const QString& path)
{
    if (window.open_board(path))
        window.switch_work_mode(core::elements::WorkMode::test);
}

void launch_tarnis(QApplication& app, const Arguments& args)
{
    if (args.en) {
        auto translator = new QTranslator(&app);
        translator->load(QStringLiteral("gui/super_translate_en.qm"));
        app.installTranslator(translator);
        set_language(Language::en);
    } else {
        set_language(Language::ru);
    }

    MeasurerList measurers = build_measurers(args);
    // Asked before the list is moved into the measurement system on the next line.
    const bool simulated = all_simulated(measurers);
    auto msystem = std::make_shared<MeasurementSystem>(std::move(measurers));
    auto product = std::make_unique<core::product::Tarnis>(read_json(args.config));

    // The user's folders may not exist yet; the window makes only the subfolders of the files
    // folder and writes the options file into an existing folder.
    const DataPlaces places = data_places();
    if (places.user_folders)
        for (const std::string& folder : {places.files_folder, places.config_folder})
            QDir().mkpath(QString::fromStdString(folder));

    TarnisWindow window(msystem, std::move(product));
    if (simulated)
        window.add_title_note(tr_t("симулированные измерители"));
    // Set before the board is opened and the event loop starts, so the operator's first action
    // already meets the chosen database.
    if (args.db)
        window.runs().set_store_path(*args.db);
    window.resize(1200, 600);
    window.show();
    if (args.board)
        open_board_at_start(window, QString::fromStdString(*args.board));
    app.exec();
}

void start_err_app(QApplication& app, const QString& error, const QString& trace_back)
{
    std::cout << error.toStdString() << std::endl;
    ErrorWindow window(error, trace_back);
    window.show();
    app.exec();
}

int tarnis_main(int argc, char** argv)
{
    // The device library is loaded in every run, before anything else; without it the program
    // cannot work with instruments at all.
    try {
        core::ivmeasurer::halmer::trevo_library();
    } catch (const std::exception& e) {
        std::cerr << "Cannot load the device library: " << format_exception(e) << std::endl;
        return 1;
    }

    // Covers what the try around launch_tarnis does not, such as an exception from the
    // application's constructor or one escaping a thread.
    std::set_terminate([] { exception_hook(std::current_exception(), "start-up"); });

    auto parsed = parse_arguments(argc, argv);
    if (auto* exit = std::get_if<ParseExit>(&parsed)) {
        std::fputs(exit->text.c_str(), exit->status == 0 ? stdout : stderr);
        return exit->status;
    }
    Arguments& args = std::get<Arguments>(parsed);
    enter_runtime_tree(args);

    install_default_log_filter();
    // Created outside the try: when launch_tarnis throws, its window is already destroyed, but the
    // error window still has an application to run in.
    TarnisApplication app(argc, argv);

    try {
        launch_tarnis(app, args);
    } catch (...) {
        // Kept as a pointer so that the short text and the trace are both made from the same
        // exception, whatever its type.
        const std::exception_ptr error = std::current_exception();
        start_err_app(app, QString::fromStdString(error_text(error)),
                      QString::fromStdString(format_trace(error, "start-up")));
    }
    return 0;
}

}  // namespace tarnis::app
