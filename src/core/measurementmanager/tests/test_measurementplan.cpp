/*
 * Checks that a plan keeps two views of the same pins in step: the nested elements and one flat
 * numbered series with a current position. The tests edit through one view and read through the
 * other, then append, remove, insert and restore pins and look at both the structure and the
 * current index. Failed calls are expected to throw and, where checked, to leave the state as it
 * was. Saving a reference also needs a measurer that has already produced a curve.
 */
#include "core/common/errors.h"
#include "core/ivmeasurer/virtual.h"
#include "core/measurementmanager/measurementplan.h"

#include <gtest/gtest.h>

using namespace tarnis;
using namespace tarnis::core::elements;
using tarnis::core::measurementmanager::MeasurementPlan;

namespace {

// Elements [E1: p0, p1; E2: p2].
Board three_pins()
{
    // Coordinates equal the pin's number in the flat series, which keeps the pins distinguishable.
    return Board(
        {Element({std::make_shared<Pin>(0, 0), std::make_shared<Pin>(1, 1)}), Element({std::make_shared<Pin>(2, 2)})});
}

}  // namespace

TEST(MeasurementPlan, SeriesSharesThePinsOfTheElements)
{
    Board board = three_pins();
    // The pointer is taken before the board is moved away; finding the same pointer in the plan
    // proves that the pin was shared and not copied.
    PinPtr p1 = board.elements[0].pins[1];
    MeasurementPlan plan(std::move(board));
    ASSERT_EQ(plan.all_pins().size(), 3u);
    EXPECT_EQ(plan.all_pins()[1], p1);
    EXPECT_EQ(plan.all_pins()[2], plan.elements[1].pins[0]);
    plan.go_pin(1);
    plan.get_current_pin()->comment = "edited";
    EXPECT_EQ(plan.elements[0].pins[1]->comment, "edited");
    auto pairs = plan.all_pins_iterator();
    ASSERT_EQ(pairs.size(), 3u);
    // Numbers run on across elements: the first pin of the second element is 2, not 0.
    EXPECT_EQ(pairs[2].first, 2);
    EXPECT_EQ(pairs[2].second, plan.elements[1].pins[0]);
}

TEST(MeasurementPlan, NavigationWraps)
{
    MeasurementPlan plan(three_pins());
    EXPECT_EQ(plan.get_current_index(), 0);
    plan.go_prev_pin();
    EXPECT_EQ(plan.get_current_index(), 2);
    plan.go_next_pin();
    EXPECT_EQ(plan.get_current_index(), 0);
    plan.go_pin(2);
    // Stepping wraps round, but a direct jump does not: 3 is one past the end and -1 is no
    // shorthand for the last pin.
    for (int bad : {3, -1}) {
        try {
            plan.go_pin(bad);
            ADD_FAILURE() << bad;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "Pin " + std::to_string(bad) + " does not exists");
        }
    }
    // The refused jumps leave the position at 2.
    EXPECT_EQ(plan.get_current_index(), 2);
    EXPECT_THROW(MeasurementPlan().get_current_pin(), LookupError);
}

TEST(MeasurementPlan, AppendGoesToTheLastElement)
{
    MeasurementPlan empty;
    // A plan without elements has to create one to hold its first pin.
    empty.append_pin(std::make_shared<Pin>(5, 5));
    ASSERT_EQ(empty.elements.size(), 1u);
    EXPECT_EQ(empty.elements[0].pins.size(), 1u);
    EXPECT_EQ(empty.get_current_index(), 0);

    MeasurementPlan plan(three_pins());
    auto pin = std::make_shared<Pin>(9, 9);
    plan.append_pin(pin);
    // The new pin gets number 3 at the end of the series and becomes the current one.
    EXPECT_EQ(plan.get_current_index(), 3);
    EXPECT_EQ(plan.elements[1].pins.back(), pin);
    EXPECT_EQ(plan.get_current_pin(), pin);
}

TEST(MeasurementPlan, RestoreUndoesEveryChangeAndCanRepeat)
{
    MeasurementPlan plan(three_pins());
    // The deep copy is needed because a board built from the plan's elements shares its pins, so
    // the edits below would change the expected value as well.
    const Board original = Board(plan.elements).deep_copy();
    // The second round shows that restoring does not hand out the saved board itself; otherwise
    // the edits of this round would spoil it.
    for (int round = 0; round < 2; ++round) {
        plan.append_pin(std::make_shared<Pin>(9, 9));
        plan.go_pin(0);
        plan.get_current_pin()->x = 42;
        plan.get_current_pin()->comment = "c";
        plan.get_current_pin()->set_reference_measurement(
            Measurement(MeasurementSettings(), IVCurve(), std::nullopt, std::nullopt, true));
        plan.restore_original_board();
        EXPECT_EQ(Board(plan.elements), original);
        EXPECT_EQ(plan.all_pins().size(), 3u);
        // The flat series must be rebuilt onto the restored pins, not left pointing at the edited
        // ones.
        EXPECT_EQ(plan.all_pins()[0], plan.elements[0].pins[0]);
        EXPECT_EQ(plan.get_current_index(), 0);
    }
}

TEST(MeasurementPlan, SavingTheReference)
{
    auto measurer = std::make_shared<core::ivmeasurer::IVMeasurerVirtual>();
    // The pin starts with an ordinary measurement that is not a reference, to show that saving
    // leaves it alone.
    Board board({Element({std::make_shared<Pin>(0, 0, std::vector<Measurement>{Measurement()})})});
    MeasurementPlan plan(std::move(board), measurer);
    EXPECT_THROW(plan.save_last_measurement_as_reference(), ValueError);  // nothing measured yet
    EXPECT_EQ(plan.get_current_pin()->measurements.size(), 1u);

    measurer->open_device();
    IVCurve first = measurer->measure_iv_curve();
    plan.save_last_measurement_as_reference();
    IVCurve second = measurer->measure_iv_curve();
    // A second save replaces the first reference: the count ends at 2, not 3, and the curve is the
    // later one.
    plan.save_last_measurement_as_reference();
    const auto& ms = plan.get_current_pin()->measurements;
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0], Measurement());
    EXPECT_TRUE(ms[1].reference());
    EXPECT_EQ(ms[1].ivc, second);
    EXPECT_EQ(ms[1].settings, measurer->get_settings());
    EXPECT_FALSE(ms[1].comment || ms[1].is_dynamic);
}

TEST(MeasurementPlan, RemovingAndPuttingBackAPin)
{
    MeasurementPlan plan(three_pins());
    const PinPtr p1 = plan.all_pins()[1];
    const PinPtr p2 = plan.all_pins()[2];
    plan.go_pin(2);
    const auto place = plan.locate(p1);
    EXPECT_EQ(place, std::make_pair(std::size_t(0), std::size_t(1)));
    plan.remove_pin_at(place.first, place.second);
    ASSERT_EQ(plan.all_pins().size(), 2u);
    EXPECT_EQ(plan.elements[0].pins.size(), 1u);
    // Position 2 no longer exists among two pins, so it drops to 1, which is where p2 now stands.
    EXPECT_EQ(plan.get_current_pin(), p2) << "the last number stays on the last pin";
    // For a pin outside the plan index_of answers -1, while locate throws.
    EXPECT_EQ(plan.index_of(p1), -1);
    EXPECT_THROW(plan.locate(p1), LookupError);
    EXPECT_THROW(plan.remove_pin_at(0, 5), LookupError);

    // The place noted before removal is enough to undo it: p1 gets number 1 back and is current,
    // and p2 moves up to 2 again.
    plan.insert_pin_at(place.first, place.second, p1);
    ASSERT_EQ(plan.all_pins().size(), 3u);
    EXPECT_EQ(plan.all_pins()[1], p1);
    EXPECT_EQ(plan.get_current_index(), 1);
    EXPECT_THROW(plan.insert_pin_at(7, 0, p1), LookupError);
}
