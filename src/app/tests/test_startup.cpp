#include "app/errorwindow.h"
#include "app/startup.h"
#include "app/tests/window_fixture.h"
#include "app/utils.h"
#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/filemanager/boardfiles.h"
#include "core/ivmeasurer/virtual.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnis;
using namespace tarnis::app;
using tarnis::core::elements::Board;
using tarnis::core::elements::Element;
using tarnis::core::elements::IVCurve;
using tarnis::core::elements::Measurement;
using tarnis::core::elements::MeasurementSettings;
using tarnis::core::elements::Pin;
using tarnis::core::elements::WorkMode;
using tarnis::core::ivmeasurer::IVMeasurerBase;
using tarnis::core::ivmeasurer::IVMeasurerVirtual;

namespace {

std::variant<Arguments, ParseExit> parse(std::vector<const char*> argv)
{
    argv.insert(argv.begin(), "tarnis");
    return parse_arguments(static_cast<int>(argv.size()), argv.data());
}

// A stand-in hardware measurer: a deferred virtual one that keeps its URL.
HardwareMeasurerFactory fake_hardware()
{
    return
        [](const std::string& url, const std::string&) { return std::make_shared<IVMeasurerVirtual>(url, "", true); };
}

PortLister ports(std::vector<SerialPortEntry> list)
{
    return [list] { return list; };
}

double nominal(const std::shared_ptr<IVMeasurerBase>& m)
{
    return dynamic_cast<IVMeasurerVirtual&>(*m).nominal;
}

}  // namespace

TEST(CommandLine, UsageErrorsExitTwoAndHelpZero)
{
    for (auto argv : {std::vector<const char*>{"virtual", "--bogus"},
                      {"virtual", "--ref"},
                      {"a", "b"},
                      {"virtual", "b.uzf", "--board", "c.uzf"},
                      {"a.uzf", "b.uzf", "c.uzf"}}) {
        auto r = parse(argv);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(r));
        EXPECT_EQ(std::get<ParseExit>(r).status, 2);
    }
    auto help = parse({"--help"});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(help));
    EXPECT_EQ(std::get<ParseExit>(help).status, 0);
    EXPECT_NE(std::get<ParseExit>(help).text.find("Use English version"), std::string::npos);

    auto ok = parse({"virtual", "--ref", "com:///dev/ttyACM1", "--en", "--config", "x.json"});
    ASSERT_TRUE(std::holds_alternative<Arguments>(ok));
    const auto& a = std::get<Arguments>(ok);
    EXPECT_EQ(a.test, "virtual");
    EXPECT_EQ(a.ref, "com:///dev/ttyACM1");
    EXPECT_TRUE(a.en);
    EXPECT_EQ(a.config, "x.json");
    EXPECT_FALSE(a.find_instruments);

    auto version = parse({"--version"});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(version));
    EXPECT_EQ(std::get<ParseExit>(version).status, 0);
    EXPECT_EQ(std::get<ParseExit>(version).text, "1.1.4\n");
    // The help says where files and options go.
    EXPECT_NE(std::get<ParseExit>(help).text.find("~/Documents/Tarnis-Files"), std::string::npos);
    EXPECT_NE(std::get<ParseExit>(help).text.find("~/.config/tarnis/"), std::string::npos);
}

TEST(CommandLine, BoardPathsAndTheStartWithoutMeasurers)
{
    struct Case {
        std::vector<const char*> argv;
        std::string test;
        std::optional<std::string> ref;
        std::optional<std::string> board;
        bool find_instruments;
    } cases[] = {
        {{}, "", std::nullopt, std::nullopt, true},                          // from the menu
        {{"/home/op/b 1.uzf"}, "", std::nullopt, "/home/op/b 1.uzf", true},  // the desktop's %f
        {{"OLD.JSON"}, "", std::nullopt, "OLD.JSON", true},
        {{"--board", "b.uzf"}, "", std::nullopt, "b.uzf", true},
        {{"virtual", "b.uzf"}, "virtual", std::nullopt, "b.uzf", false},
        {{"virtual", "--board", "b.uzf"}, "virtual", std::nullopt, "b.uzf", false},
        {{"--ref", "virtual", "b.uzf"}, "", "virtual", "b.uzf", false},
        {{"COM3"}, "COM3", std::nullopt, std::nullopt, false},  // names no measurer: one default virtual
        {{"com:///dev/x.uzf"}, "com:///dev/x.uzf", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto r = parse(c.argv);
        ASSERT_TRUE(std::holds_alternative<Arguments>(r)) << std::get<ParseExit>(r).text;
        const auto& a = std::get<Arguments>(r);
        const std::string what = c.argv.empty() ? "(none)" : c.argv[0];
        EXPECT_EQ(a.test, c.test) << what;
        EXPECT_EQ(a.ref, c.ref) << what;
        EXPECT_EQ(a.board, c.board) << what;
        EXPECT_EQ(a.find_instruments, c.find_instruments) << what;
    }
}

TEST(CommandLine, RunDatabaseIsAFileOrAnAddressWithoutPassword)
{
    EXPECT_EQ(std::get<Arguments>(parse({})).db, std::nullopt);
    for (const char* good :
         {"runs.sqlite", "/data/shop runs.sqlite", "postgresql://bench@db.local:5433/runs?sslmode=require",
          "postgres://bench@localhost/runs"}) {
        auto r = parse({"virtual", "--db", good});
        ASSERT_TRUE(std::holds_alternative<Arguments>(r)) << good << ": " << std::get<ParseExit>(r).text;
        EXPECT_EQ(std::get<Arguments>(r).db, good);
    }
    for (const char* bad : {"postgresql://bench:secret@db.local/runs",
                            "postgresql://bench@db.local/runs?password=secret", "postgresql://bench@db.local:port/runs",
                            "postgresql://bench@db.local/", "", "postgresql://bench@db.local/runs?sslmode=sometimes"}) {
        auto r = parse({"virtual", "--db", bad});
        ASSERT_TRUE(std::holds_alternative<ParseExit>(r)) << bad;
        EXPECT_EQ(std::get<ParseExit>(r).status, 2) << bad;
        // The refusal never repeats a password.
        EXPECT_EQ(std::get<ParseExit>(r).text.find("secret"), std::string::npos) << bad;
    }
}

TEST(BuildMeasurers, WithoutMeasurersTheUsbInstrumentsFoundOrTwoSimulated)
{
#ifdef __linux__
    EXPECT_EQ(instrument_urls({{"/dev/ttyS0", "n/a"},
                               {"/dev/ttyUSB0", "USB VID:PID=0403:6001"},
                               {"/dev/ttyACM3", "USB VID:PID=1234:5678 LOCATION=1-1.4:1.0"},
                               {"/dev/ttyACM1", "USB VID:PID=1234:5678 LOCATION=1-1.2:1.0"},
                               {"/dev/ttyACM2", "USB VID:PID=1234:5678 LOCATION=1-1.3:1.0"}}),
              (std::vector<std::string>{"com:///dev/ttyACM1", "com:///dev/ttyACM2"}));
    EXPECT_TRUE(instrument_urls({{"/dev/ttyS0", "n/a"}}).empty());

    Arguments none;
    none.find_instruments = true;
    auto simulated = build_measurers(none, fake_hardware(), ports({{"/dev/ttyS0", "n/a"}}));
    ASSERT_EQ(simulated.size(), 2u);
    EXPECT_EQ(nominal(simulated[0]), 1000);
    EXPECT_EQ(simulated[0]->name(), "test");
    EXPECT_EQ(simulated[1]->name(), "ref");

    auto two = ports({{"/dev/ttyACM0", "LOCATION=1-1.2"}, {"/dev/ttyACM1", "LOCATION=1-1.1"}});
    auto found = build_measurers(none, fake_hardware(), two);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->url, "com:///dev/ttyACM1");
    EXPECT_EQ(found[0]->name(), "test");
    EXPECT_EQ(found[1]->url, "com:///dev/ttyACM0");

    // A port whose device is not one of ours is skipped; none left gives the simulated pair.
    HardwareMeasurerFactory picky = [](const std::string& url, const std::string&) -> std::shared_ptr<IVMeasurerBase> {
        if (url == "com:///dev/ttyACM1")
            throw RuntimeError("not an instrument");
        return std::make_shared<IVMeasurerVirtual>(url, "", true);
    };
    auto one = build_measurers(none, picky, two);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]->url, "com:///dev/ttyACM0");
    auto refused = build_measurers(none, picky, ports({{"/dev/ttyACM1", "LOCATION=1-1.1"}}));
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_TRUE(refused[0]->url.empty());
#else
    GTEST_SKIP() << "Linux port names";
#endif
}

TEST(EnterRuntimeTree, StartedElsewhereTheProgramWorksInItsFolderWithThePathsItWasGiven)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    Arguments args;
    args.board = "boards/b.uzf";
    args.config = "opts.json";
    enter_runtime_tree(args);
    const QString now = QDir::currentPath();
    QDir::setCurrent(saved);
    EXPECT_EQ(QDir(now).canonicalPath(), QDir(QString::fromStdString(tarnis::executable_dir())).canonicalPath());
    EXPECT_EQ(args.board, QDir(elsewhere.path()).filePath("boards/b.uzf").toStdString());
    EXPECT_EQ(args.config, QDir(elsewhere.path()).filePath("opts.json").toStdString());

    // Started in a folder with the forms (the build tree's dist), nothing changes.
    Arguments here;
    here.config = "opts.json";
    enter_runtime_tree(here);
    EXPECT_EQ(QDir::currentPath(), saved);
    EXPECT_EQ(here.config, "opts.json");
}

TEST(OpenBoardAtStart, TheBoardIsLoadedInTestingModeAndABadFileIsReported)
{
    tarnis::app::testing_support::Sandbox sandbox;
    const MeasurementSettings settings(100000, 4750.0, 12.0, 1000);
    const IVCurve curve({0.0, 0.001, 0.0}, {-1.0, 0.0, 1.0});
    std::vector<std::shared_ptr<Pin>> pins;
    for (double x : {10.0, 20.0})
        pins.push_back(std::make_shared<Pin>(
            x, 5.0, std::vector<Measurement>{Measurement(settings, curve, std::nullopt, std::nullopt, true)}));
    const QString board = QDir(sandbox.root()).filePath(QStringLiteral("с пробелом.uzf"));
    tarnis::core::filemanager::save_board_to_veze(board.toStdString(), Board({Element(pins)}));

    auto window = tarnis::app::testing_support::make_window(tarnis::app::testing_support::virtual_measurers(2));
    tarnis::app::testing_support::Dialogs dialogs;
    dialogs.install(*window);
    window->add_title_note(QStringLiteral("симулированные измерители"));
    open_board_at_start(*window, board);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.last_text().toStdString();
    // The title follows the board file and keeps the note start-up gave it.
    const std::string title = window->windowTitle().toStdString();
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("с пробелом.uzf[*]"))) << title;
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral(" — симулированные измерители"))) << title;
    EXPECT_EQ(window->work_mode(), WorkMode::test);
    EXPECT_EQ(window->current_file_path(), std::optional<QString>(board));

    auto other = tarnis::app::testing_support::make_window(tarnis::app::testing_support::virtual_measurers(1));
    tarnis::app::testing_support::Dialogs other_dialogs;
    other_dialogs.install(*other);
    open_board_at_start(*other, QDir(sandbox.root()).filePath(QStringLiteral("missing.uzf")));
    ASSERT_EQ(other_dialogs.messages.size(), 1u);
    EXPECT_EQ(other_dialogs.messages[0].title, QStringLiteral("Ошибка"));
    EXPECT_FALSE(other->current_file_path());
    EXPECT_EQ(other->work_mode(), WorkMode::compare);
}

TEST(BuildMeasurers, FromTheUrlsGiven)
{
    auto no_ports = ports({});
    struct Case {
        Arguments args;
        size_t count;
        std::vector<double> nominals;
    } cases[] = {
        {{"virtual", std::nullopt, false, std::nullopt}, 1, {1000}},
        {{"virtual", "virtual", false, std::nullopt}, 2, {1000, 100}},
        {{"COM3", std::nullopt, false, std::nullopt}, 1, {100}},
        {{"xyz", "virtual", false, std::nullopt}, 1, {100}},
        {{"virtual", "", false, std::nullopt}, 1, {1000}},
    };
    for (const auto& c : cases) {
        auto ms = build_measurers(c.args, fake_hardware(), no_ports);
        ASSERT_EQ(ms.size(), c.count) << c.args.test;
        for (size_t i = 0; i < ms.size(); ++i)
            EXPECT_EQ(nominal(ms[i]), c.nominals[i]) << c.args.test << " " << i;
        EXPECT_EQ(ms[0]->name(), "test");
        if (ms.size() > 1) {
            EXPECT_EQ(ms[1]->name(), "ref");
        }
    }
}

TEST(BuildMeasurers, HardwareMeasurersOrderedByUsbLocationText)
{
#ifdef __linux__
    struct Case {
        std::string test_loc, ref_loc;
        bool swapped;
    } cases[] = {
        {"1-1.1:1.0", "1-1.2:1.0", false},
        {"1-1.2:1.0", "1-1.1:1.0", true},
        {"1-1.2", "1-1.10", true},  // text order, not number order
    };
    for (const auto& c : cases) {
        auto lister = ports({{"/dev/ttyS0", "n/a"},
                             {"/dev/ttyACM0", "USB VID:PID=1234:5678 LOCATION=" + c.test_loc},
                             {"/dev/ttyACM1", "USB VID:PID=1234:5678 LOCATION=" + c.ref_loc}});
        Arguments args{"com:///dev/ttyACM0", "com:///dev/ttyACM1", false, std::nullopt};
        auto ms = build_measurers(args, fake_hardware(), lister);
        ASSERT_EQ(ms.size(), 2u);
        EXPECT_EQ(ms[0]->url, c.swapped ? "com:///dev/ttyACM1" : "com:///dev/ttyACM0");
        EXPECT_EQ(ms[0]->name(), "test");
        EXPECT_EQ(ms[1]->name(), "ref");
    }

    // One measurer without an address (virtual, or a port that is not enumerated) keeps the order.
    auto lister = ports({{"/dev/ttyACM1", "LOCATION=1-1.1"}});
    auto mixed = build_measurers({"com:///dev/ttyACM1", "virtual", false, std::nullopt}, fake_hardware(), lister);
    EXPECT_EQ(mixed[0]->url, "com:///dev/ttyACM1");
    auto unlisted =
        build_measurers({"com:///dev/ttyACM5", "com:///dev/ttyACM1", false, std::nullopt}, fake_hardware(), lister);
    EXPECT_EQ(unlisted[0]->url, "com:///dev/ttyACM5");

    // A matching port without a location stops start-up.
    auto no_hub = ports({{"/dev/ttyACM0", "USB VID:PID=1234:5678"}, {"/dev/ttyACM1", "LOCATION=1-1.1"}});
    try {
        build_measurers({"com:///dev/ttyACM0", "com:///dev/ttyACM1", false, std::nullopt}, fake_hardware(), no_hub);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "No hub found in USB VID:PID=1234:5678");
    }
#else
    GTEST_SKIP() << "Linux port names";
#endif
}

TEST(GetPort, LinuxUrlForms)
{
#ifdef __linux__
    EXPECT_EQ(get_port("com:///dev/ttyACM0"), "ttyACM0");
    EXPECT_EQ(get_port("com:///dev/"), std::nullopt);
    EXPECT_EQ(get_port("com:\\\\.\\COM3"), std::nullopt);
    EXPECT_EQ(get_port("virtual"), std::nullopt);
#endif
}

TEST(ErrorWindow, ShowsTheLast500Characters)
{
    QString error = QString(700, 'a') + QString(500, 'b');
    QString trace = QString(10, 'x');
    ErrorWindow w(error, trace);
    auto labels = w.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QString(500, 'b'));
    EXPECT_EQ(labels[1]->text(), trace);
    EXPECT_EQ(w.windowTitle(), "Error");
}

TEST(ReadJson, AbsentPathGivesNothingAndBadFilesRaise)
{
    EXPECT_FALSE(read_json(std::nullopt).has_value());
    EXPECT_FALSE(read_json(std::string()).has_value());
    EXPECT_THROW(read_json(std::string("/nonexistent/options.json")), OSError);
}
