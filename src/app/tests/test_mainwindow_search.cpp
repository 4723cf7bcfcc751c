// The optimal settings search from the main window, on a hardware measurer of the stand-in
// instrument library: the settings found are shown and measured, and an instrument unplugged in
// the middle of the search leads to reconnecting, as any device failure does.

#include "core/ivmeasurer/halmer.h"
#include "core/measurementmanager/searcher.h"
#include "plot/ivcviewer.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCursor>
#include <QFile>

#include <rapidjson/document.h>

#include <functional>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::elements::MeasurementSettings;
using core::product::Parameter;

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
        EXPECT_TRUE(step_shown(*window, 2));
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
    ASSERT_TRUE(step_shown(window));
    ASSERT_TRUE(window.test_curve().has_value());
    const auto look =
        core::measurementmanager::curve_look(core::measurementmanager::curve_shape(*window.test_curve(), found));
    EXPECT_EQ(look, core::measurementmanager::CurveLook::readable)
        << found.probe_signal_frequency << " Hz, " << found.max_voltage << " V, " << found.internal_resistance
        << " Ohm";
    EXPECT_TRUE(s.dialogs.messages.empty());
}

// The search blocks the window: it shows a wait cursor while it measures and none once it ended,
// found or failed.
TEST(TarnisWindowSearch, AWaitCursorShowsOnlyWhileTheSearchRuns)
{
    Sandbox sandbox;
    CapacitorWindow s(sandbox);
    TarnisWindow& window = *s.window;
    for (const bool unplug : {false, true}) {
        SCOPED_TRACE(unplug ? "unplugged mid-search" : "found");
        std::optional<Qt::CursorShape> during;
        s.measurer->after_read = s.measurer->reads + 1;
        s.measurer->then = [&] {
            if (const QCursor* c = QApplication::overrideCursor())
                during = c->shape();
            if (unplug)
                QFile::remove(s.port);
        };
        action(window, "search_optimal_action")->trigger();
        EXPECT_EQ(during, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        s.measurer->then = nullptr;
    }
}

TEST(TarnisWindowSearch, AnInstrumentUnpluggedMidSearchLeadsToReconnectingWithTheWindowsOptions)
{
    Sandbox sandbox;
    CapacitorWindow s(sandbox);
    TarnisWindow& window = *s.window;
    click_option(window, Parameter::voltage, "12v");
    ASSERT_TRUE(step_shown(window));
    const auto chosen = window.selected_options();

    // The search's first trial is the next read; the instrument goes away right after it.
    s.measurer->after_read = s.measurer->reads + 1;
    s.measurer->then = [&] { QFile::remove(s.port); };
    EXPECT_NO_THROW(action(window, "search_optimal_action")->trigger());
    EXPECT_EQ(s.measurer->reads, s.measurer->after_read) << "the search stopped at the failure";
    EXPECT_FALSE(window.device_errors_handler().all_ok());
    EXPECT_TRUE(s.dialogs.messages.empty()) << "device failures are never message boxes";
    EXPECT_EQ(window.selected_options(), chosen) << "no settings were found";
    ASSERT_TRUE(step_until(window, [&] { return window.plot()->center_text() == QStringLiteral("НЕТ ПОДКЛЮЧЕНИЯ"); }));

    s.measurer->then = nullptr;
    write_text(s.port, "\n");
    ASSERT_TRUE(step_until(window, [&] { return window.device_errors_handler().all_ok(); }));
    ASSERT_TRUE(step_shown(window));
    EXPECT_TRUE(window.isVisible());
    EXPECT_DOUBLE_EQ(s.measurer->get_settings().max_voltage, 12.0) << "the reconnect applies the window's options";
    EXPECT_EQ(window.selected_options(), chosen);
}

/// A virtual measurer that refuses the search's first trial settings (10 kHz at 12 V).
class RefusingVirtual : public CountingVirtual {
public:
    void set_settings(const MeasurementSettings& settings) override
    {
        if (settings.probe_signal_frequency == 10000 && settings.max_voltage == 12.0)
            throw ValueError("Invalid value for probe signal frequency");
        CountingVirtual::set_settings(settings);
    }
};

// Errors of the search that are no device failure: a message, and the program goes on measuring
// with the settings it had.
TEST(TarnisWindowSearch, RefusedTrialSettingsAndAProfileWithTooFewOptionsAreMessages)
{
    Sandbox sandbox;
    {
        auto measurer = std::make_shared<RefusingVirtual>();
        auto window = make_window({measurer});
        Dialogs dialogs;
        dialogs.install(*window);
        ASSERT_TRUE(step_shown(*window));
        const MeasurementSettings before = measurer->get_settings();
        const auto chosen = window->selected_options();
        EXPECT_NO_THROW(action(*window, "search_optimal_action")->trigger());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Подбор параметров не удался"));
        EXPECT_TRUE(dialogs.messages[0].detail.contains(QStringLiteral("Invalid value for probe signal frequency")));
        EXPECT_EQ(measurer->get_settings(), before);
        EXPECT_EQ(window->selected_options(), chosen);
        EXPECT_TRUE(window->device_errors_handler().all_ok());
        EXPECT_TRUE(step_shown(*window));
    }
    {
        // Four frequency options: the search needs five.
        rapidjson::Document profile;
        profile.Parse(R"({"options": {
            "frequency": [{"name": "1hz", "value": [1, 100], "label_ru": "1 Гц", "label_en": "1 Hz"},
                          {"name": "10hz", "value": [10, 1000], "label_ru": "10 Гц", "label_en": "10 Hz"},
                          {"name": "100hz", "value": [100, 10000], "label_ru": "100 Гц", "label_en": "100 Hz"},
                          {"name": "1khz", "value": [1000, 100000], "label_ru": "1 кГц", "label_en": "1 kHz"}],
            "voltage": [{"name": "1.2v", "value": 1.2, "label_ru": "1,2 В", "label_en": "1.2 V"},
                        {"name": "3.3v", "value": 3.3, "label_ru": "3,3 В", "label_en": "3.3 V"},
                        {"name": "5v", "value": 5.0, "label_ru": "5 В", "label_en": "5 V"},
                        {"name": "12v", "value": 12.0, "label_ru": "12 В", "label_en": "12 V"}],
            "sensitive": [{"name": "low", "value": 47500, "label_ru": "Низкая", "label_en": "Low"},
                          {"name": "high", "value": 475, "label_ru": "Высокая", "label_en": "High"}]},
            "plot_parameters": {"ref_color": "#0080FF", "test_color": "#FF0000"}})");
        ASSERT_FALSE(profile.HasParseError());
        auto window = make_window(virtual_measurers(1), std::make_unique<core::product::Tarnis>(profile));
        Dialogs dialogs;
        dialogs.install(*window);
        ASSERT_TRUE(step_shown(*window));
        EXPECT_NO_THROW(action(*window, "search_optimal_action")->trigger());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Подбор параметров не удался"));
        EXPECT_TRUE(dialogs.messages[0].detail.contains(QStringLiteral("at least 5 frequency")));
        EXPECT_TRUE(step_shown(*window));
    }
}

}  // namespace
}  // namespace tarnis::app
