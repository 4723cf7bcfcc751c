#include "app/startup.h"

#include "app/application.h"
#include "app/errorwindow.h"
#include "app/language.h"
#include "app/mainwindow.h"
#include "core/common/errors.h"
#include "core/common/logging.h"
#include "core/ivmeasurer/halmer.h"
#include "core/ivmeasurer/halmer/library.h"
#include "core/ivmeasurer/registry.h"
#include "core/ivmeasurer/virtual.h"
#include "core/measurementmanager/measurementsystem.h"
#include "core/product/product.h"

#include <CLI/CLI.hpp>

#include <QDir>
#include <QTranslator>

#include <cstdio>
#include <iostream>
#include <sstream>

namespace tarnis::app {

using core::ivmeasurer::IVMeasurerBase;
using core::ivmeasurer::IVMeasurerVirtual;
using core::measurementmanager::MeasurementSystem;

std::variant<Arguments, ParseExit> parse_arguments(int argc, const char* const* argv)
{
    Arguments args;
    CLI::App parser("Tarnis");
    std::string ref;
    std::string config;
    auto ref_opt = parser.add_option("--ref", ref, "Path to REF [additional] measurer (type 'virtual' for virtual mode)");
    parser.add_option("test", args.test, "Path to TEST measurer (type 'virtual' for virtual mode)")->required();
    parser.add_flag("--en", args.en, "Use English version");
    auto config_opt = parser.add_option("--config", config, "Path to specific Tarnis config file");
    try {
        parser.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return ParseExit{0, parser.help()};
    } catch (const CLI::ParseError& e) {
        return ParseExit{2, std::string(e.what()) + "\n" + parser.help()};
    }
    if (*ref_opt)
        args.ref = ref;
    if (*config_opt)
        args.config = config;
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
    const std::string cur_ini = QDir::current().absoluteFilePath(QStringLiteral("cur.ini")).toStdString();
    return registry.build({url, is_test, cur_ini});
}

}  // namespace

MeasurerList build_measurers(const Arguments& args, const HardwareMeasurerFactory& hardware, const PortLister& ports)
{
    MeasurerList measurers;
    if (auto test = build_measurer(args.test, true, hardware))
        measurers.push_back(test);
    if (args.ref && !args.ref->empty())
        if (auto ref = build_measurer(*args.ref, false, hardware))
            measurers.push_back(ref);
    if (measurers.empty())
        measurers.push_back(std::make_shared<IVMeasurerVirtual>());
    if (measurers.size() == 2)
        measurers = sort_devices_by_usb_numbers(measurers, false, ports);
    measurers[0]->set_name("test");
    if (measurers.size() > 1)
        measurers[1]->set_name("ref");
    return measurers;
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

    auto msystem = std::make_shared<MeasurementSystem>(build_measurers(args));
    auto product = std::make_unique<core::product::Tarnis>(read_json(args.config));

    TarnisWindow window(msystem, std::move(product));
    window.resize(1200, 600);
    window.show();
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

    std::set_terminate([] {
        exception_hook(std::current_exception(), "start-up");
    });

    auto parsed = parse_arguments(argc, argv);
    if (auto* exit = std::get_if<ParseExit>(&parsed)) {
        std::fputs(exit->text.c_str(), exit->status == 0 ? stdout : stderr);
        return exit->status;
    }
    const Arguments& args = std::get<Arguments>(parsed);

    install_default_log_filter();
    TarnisApplication app(argc, argv);

    try {
        launch_tarnis(app, args);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        start_err_app(app, QString::fromStdString(error_text(error)),
                      QString::fromStdString(format_trace(error, "start-up")));
    }
    return 0;
}

}  // namespace tarnis::app
