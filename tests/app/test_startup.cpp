#include "app/errorwindow.h"
#include "app/startup.h"
#include "app/utils.h"
#include "core/common/errors.h"
#include "core/ivmeasurer/virtual.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace tarnis;
using namespace tarnis::app;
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
    return [](const std::string& url, const std::string&) {
        return std::make_shared<IVMeasurerVirtual>(url, "", true);
    };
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
    for (auto argv : {std::vector<const char*>{}, {"virtual", "--bogus"}, {"virtual", "--ref"}, {"a", "b"}}) {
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
    auto unlisted = build_measurers({"com:///dev/ttyACM5", "com:///dev/ttyACM1", false, std::nullopt},
                                    fake_hardware(), lister);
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
