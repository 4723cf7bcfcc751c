// How often each point was faulty, over every run of its plan, and the walk it orders.

#include "core/runs/statistics.h"
#include "core/runs/tests/engines.h"

namespace {

using namespace tarnis::core::runs;
using namespace tarnis::testing::runs;

TEST(MostOftenFaultyFirst, HighestShareFirstTiesInPlanOrder)
{
    struct Case {
        FaultShares shares;
        std::vector<int> order;
    };
    const Case cases[] = {
        {{0, {}}, {}},
        {{0, {0, 0, 0}}, {0, 1, 2}},
        {{10, {0, 0, 0}}, {0, 1, 2}},
        {{10, {1, 5, 3}}, {1, 2, 0}},
        {{10, {2, 7, 2, 7, 0, 2}}, {1, 3, 0, 2, 5, 4}},
        {{3, {3, 3, 3, 0}}, {0, 1, 2, 3}},
        {{1000, {0, 0, 0, 1}}, {3, 0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(most_often_faulty_first(c.shares), c.order);
}

TEST(WalkStep, NextAndPreviousAlongTheWalkWrappingRound)
{
    const std::vector<int> walk = {2, 0, 3, 1};
    struct Case {
        std::vector<int> walk;
        int current;
        int step;
        std::optional<int> to;
    } cases[] = {
        {walk, 2, 1, 0},  {walk, 0, 1, 3},          {walk, 1, 1, 2},  // the last wraps to the first
        {walk, 2, -1, 1}, {walk, 3, -1, 0},         {walk, 7, 1, 2},  // a point not in the walk starts it
        {walk, 7, -1, 2}, {{}, 0, 1, std::nullopt}, {{5}, 5, -1, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk_step(c.walk, c.current, c.step), c.to) << c.current << " " << c.step;
}

TEST(FaultShares, ShareIsOfAllRunsAndZeroWithoutRuns)
{
    EXPECT_DOUBLE_EQ((FaultShares{4, {1, 0, 4}}).share(0), 0.25);
    EXPECT_DOUBLE_EQ((FaultShares{4, {1, 0, 4}}).share(2), 1.0);
    EXPECT_DOUBLE_EQ((FaultShares{4, {1, 0, 4}}).share(3), 0.0);
    EXPECT_DOUBLE_EQ((FaultShares{0, {0, 0}}).share(1), 0.0);
}

class StatisticsOnEngine : public EngineTest {};

TEST_P(StatisticsOnEngine, CountsFailedAndSuspectRunsOfThePlanOnly)
{
    RunStore store(location());
    EXPECT_TRUE(has_index(store, "results_flagged"));
    // Point 0 fails in 2 of 4 runs, point 1 is suspect once, point 2 always passes, point 3 is
    // never recorded; a re-recorded point counts once, by its last result.
    const Verdict verdicts[4][3] = {
        {Verdict::fail, Verdict::pass, Verdict::pass},
        {Verdict::fail, Verdict::suspect, Verdict::pass},
        {Verdict::pass, Verdict::pass, Verdict::pass},
        {Verdict::pass, Verdict::pass, Verdict::pass},
    };
    for (int r = 0; r < 4; ++r) {
        const std::string id = "run" + std::to_string(r);
        store.create_run(sample_run(id, r * 1000));
        for (int p = 0; p < 3; ++p)
            store.record_result(id, sample_result(p, 0.1, verdicts[r][p]));
    }
    store.record_result("run0", sample_result(1, 0.9, Verdict::fail));
    store.record_result("run0", sample_result(1, 0.1, Verdict::pass));
    // Another board's runs and a result beyond the plan's points do not count.
    store.create_run(sample_run("other", 0, "h2"));
    store.record_result("other", sample_result(2, 0.9, Verdict::fail));
    store.record_result("run1", sample_result(7, 0.9, Verdict::fail));

    const FaultShares shares = fault_shares(store, "h1", 4);
    EXPECT_EQ(shares, (FaultShares{4, {2, 1, 0, 0}}));
    EXPECT_EQ(most_often_faulty_first(shares), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(fault_shares(store, "unknown", 2), (FaultShares{0, {0, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, StatisticsOnEngine, ::testing::Values(Engine::sqlite, Engine::postgresql),
                         engine_name);

}  // namespace
