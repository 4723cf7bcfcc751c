// The main window with a hardware measurer on the stand-in instrument library: unplugging the
// instrument (its port file removed) and plugging it back.

#include "core/ivmeasurer/halmer.h"
#include "plot/ivcviewer.h"
#include "app/score.h"
#include "window_fixture.h"

#include <QFile>
#include <QRadioButton>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::product::Parameter;
using tarnis::testing::wait_until;
using CountingHalmer = Counting<core::ivmeasurer::IVMeasurerHalmer>;

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

TEST(TarnisWindowDevice, UnplugShowsNoConnectionAndReplugResumesWithTheWindowsOptions)
{
    Sandbox sandbox;
    const QString port = sandbox.root() + QStringLiteral("/ttyTEST");
    ASSERT_TRUE(touch(port));
    auto measurer = std::make_shared<CountingHalmer>("com://" + port.toStdString(), "test",
                                                     tarnis::testing::dist_path("cur.ini"), true);
    auto window = make_window({measurer});
    ASSERT_TRUE(wait_shown(*window, 2));
    EXPECT_TRUE(window->test_curve_plot()->get_curve().has_value());

    // An option chosen in the window, to be applied again after the reconnect.
    QRadioButton* twelve = nullptr;
    for (const auto& [name, b] : window->option_buttons(Parameter::voltage))
        if (name == "12v")
            twelve = b;
    ASSERT_NE(twelve, nullptr);
    twelve->click();
    ASSERT_TRUE(wait_shown(*window));
    EXPECT_DOUBLE_EQ(measurer->get_settings().max_voltage, 12.0);

    ASSERT_TRUE(QFile::remove(port));
    ASSERT_TRUE(wait_until([&] { return !window->plot()->center_text().isEmpty(); }));
    EXPECT_EQ(window->plot()->center_text(), QStringLiteral("НЕТ ПОДКЛЮЧЕНИЯ"));
    EXPECT_FALSE(window->test_curve_plot()->get_curve().has_value());
    EXPECT_EQ(window->score_wrapper().get_score(), QStringLiteral("-"));
    EXPECT_FALSE(window->device_errors_handler().all_ok());

    ASSERT_TRUE(touch(port));
    ASSERT_TRUE(wait_until([&] { return window->device_errors_handler().all_ok(); }));
    EXPECT_TRUE(window->plot()->center_text().isEmpty());
    EXPECT_DOUBLE_EQ(measurer->get_settings().max_voltage, 12.0) << "the window's options again";
    const int reads = measurer->reads;
    const auto shown = window->shown_curve_sets();
    ASSERT_TRUE(wait_until([&] { return window->shown_curve_sets() > shown; }));
    EXPECT_EQ(measurer->reads, reads + 2) << "one pair dropped after the reconnect";
    EXPECT_TRUE(window->test_curve_plot()->get_curve().has_value());
}

}  // namespace
}  // namespace tarnis::app
