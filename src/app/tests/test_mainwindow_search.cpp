// The optimal settings search from the main window, on a hardware measurer of the stand-in
// instrument library: the settings found are shown and measured, and an instrument unplugged in
// the middle of the search leads to reconnecting, as any device failure does.

#include "core/ivmeasurer/halmer.h"
#include "core/measurementmanager/searcher.h"
#include "plot/ivcviewer.h"
#include "window_fixture.h"

#include <QFile>

#include <functional>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::elements::MeasurementSettings;
using core::product::Parameter;
using tarnis::testing::wait_until;

/// A hardware measurer that runs `then` after its read number `after_read`.
class UnpluggingHalmer : public Counting<core::ivmeasurer::IVMeasurerHalmer> {
public:
    using Counting::Counting;
    int after_read = -1;
    std::function<void()> then;

protected:
    core::elements::IVCurve read_last_iv_curve() override
    {
        auto curve = Counting::read_last_iv_curve();
        if (then && reads == after_read)
            then();
        return curve;
    }
};

/// A window measuring a 1 uF capacitor through the stand-in on a port file in the sandbox.
struct CapacitorWindow {
    explicit CapacitorWindow(const Sandbox& sandbox) : port(sandbox.root() + QStringLiteral("/ttyTEST"))
    {
        write_text(port, "\n");
        write_text(port + QStringLiteral(".ctl"), "component = capacitor\nvalue = 1e-6\n");
        measurer = std::make_shared<UnpluggingHalmer>("com://" + port.toStdString(), "test",
                                                      tarnis::testing::dist_path("cur.ini"), true);
        window = make_window({measurer});
        dialogs.install(*window);
        EXPECT_TRUE(wait_shown(*window, 2));
    }

    QString port;
    std::shared_ptr<UnpluggingHalmer> measurer;
    std::unique_ptr<TarnisWindow> window;
    Dialogs dialogs;
};

TEST(TarnisWindowSearch, TheSettingsFoundAreShownAndTheirCurveReads)
{
    Sandbox sandbox;
    CapacitorWindow s(sandbox);
    TarnisWindow& window = *s.window;
    action(window, "search_optimal_action")->trigger();
    const MeasurementSettings found = s.measurer->get_settings();
    for (const auto& [parameter, name] : window.product().settings_to_options(found))
        EXPECT_EQ(window.selected_options().at(parameter), name);

    // The first pair after the change is dropped; the next one is measured at the settings found.
    ASSERT_TRUE(wait_shown(window));
    ASSERT_TRUE(window.test_curve().has_value());
    const auto look =
        core::measurementmanager::curve_look(core::measurementmanager::curve_shape(*window.test_curve(), found));
    EXPECT_EQ(look, core::measurementmanager::CurveLook::readable)
        << found.probe_signal_frequency << " Hz, " << found.max_voltage << " V, " << found.internal_resistance
        << " Ohm";
    EXPECT_TRUE(s.dialogs.messages.empty());
}

TEST(TarnisWindowSearch, AnInstrumentUnpluggedMidSearchLeadsToReconnectingWithTheWindowsOptions)
{
    Sandbox sandbox;
    CapacitorWindow s(sandbox);
    TarnisWindow& window = *s.window;
    click_option(window, Parameter::voltage, "12v");
    ASSERT_TRUE(wait_shown(window));
    const auto chosen = window.selected_options();

    // The search's first trial is the next read; the instrument goes away right after it.
    s.measurer->after_read = s.measurer->reads + 1;
    s.measurer->then = [&] { QFile::remove(s.port); };
    EXPECT_NO_THROW(action(window, "search_optimal_action")->trigger());
    EXPECT_EQ(s.measurer->reads, s.measurer->after_read) << "the search stopped at the failure";
    EXPECT_FALSE(window.device_errors_handler().all_ok());
    EXPECT_TRUE(s.dialogs.messages.empty()) << "device failures are never message boxes";
    EXPECT_EQ(window.selected_options(), chosen) << "no settings were found";
    ASSERT_TRUE(wait_until([&] { return window.plot()->center_text() == QStringLiteral("НЕТ ПОДКЛЮЧЕНИЯ"); }));

    s.measurer->then = nullptr;
    write_text(s.port, "\n");
    ASSERT_TRUE(wait_until([&] { return window.device_errors_handler().all_ok(); }));
    ASSERT_TRUE(wait_shown(window));
    EXPECT_TRUE(window.isVisible());
    EXPECT_DOUBLE_EQ(s.measurer->get_settings().max_voltage, 12.0) << "the reconnect applies the window's options";
    EXPECT_EQ(window.selected_options(), chosen);
}

}  // namespace
}  // namespace tarnis::app
