// Further good samples added through the board session: one undoable step each, after the
// reference.

#include "app/boardsession.h"
#include "core/ivmeasurer/virtual.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace tarnis;
using core::elements::IVCurve;
using core::elements::Measurement;
using core::elements::MeasurementSettings;

namespace {

// The scale changes one value of the curve, 0.1 for scale 1 and 0.2 for scale 2, so that the
// reference and the samples can be told apart.
Measurement curve(double scale, bool reference = false)
{
    Measurement m(MeasurementSettings(10000, 475.0, 5.0, 100), IVCurve({0.1 * scale, -0.2}, {1.0, -1.5}));
    if (reference)
        m.is_reference = true;
    return m;
}

}  // namespace

TEST(BoardSessionSamples, AddedAfterTheReferenceAndUndone)
{
    // Declared before the session, so that the parent widget is destroyed after it.
    QWidget parent;
    app::SessionDialogs dialogs = app::SessionDialogs::standard();
    app::BoardSession session(std::make_shared<core::ivmeasurer::IVMeasurerVirtual>(), &parent, dialogs);
    const core::elements::PinPtr pin = session.plan().get_current_pin();
    ASSERT_TRUE(pin);

    // A refused sample must leave no trace: neither a measurement on the pin nor an undo step that
    // would do nothing.
    EXPECT_FALSE(session.add_sample(pin, curve(2)));  // no reference yet
    EXPECT_FALSE(session.undo_stack().canUndo());
    EXPECT_TRUE(pin->measurements.empty());

    session.set_reference(pin, curve(1, true));
    ASSERT_TRUE(session.add_sample(pin, curve(2)));
    ASSERT_TRUE(session.add_sample(pin, curve(3)));
    // sample_count() leaves the reference out while good_samples() includes it in first place,
    // hence 2 against 3.
    EXPECT_EQ(pin->sample_count(), 2u);
    ASSERT_EQ(pin->good_samples().size(), 3u);
    EXPECT_EQ(pin->good_samples()[0]->ivc, curve(1).ivc);
    EXPECT_TRUE(session.changed());

    // Each undo takes back one sample, the latest first. After two of them the reference is still
    // there, and one redo brings back a single sample.
    session.undo_stack().undo();
    EXPECT_EQ(pin->sample_count(), 1u);
    session.undo_stack().undo();
    EXPECT_EQ(pin->sample_count(), 0u);
    ASSERT_NE(pin->get_reference_measurement(), nullptr);
    session.undo_stack().redo();
    EXPECT_EQ(pin->sample_count(), 1u);
}
