// The point's own thresholds stored with a result: written, replaced and read back on both
// engines, and a database of the previous version migrated with its results judged by the run's.

#include "core/runs/tests/engines.h"

namespace {

using namespace tarnis::core::runs;
using namespace tarnis::testing::runs;

class OwnThresholdsOnEngine : public EngineTest {};

TEST_P(OwnThresholdsOnEngine, OwnThresholdsAreStoredReplacedAndMigratedFromThePreviousVersion)
{
    {
        RunStore old(location(), latest_schema_version() - 1);
        old.create_run(sample_run("r1"));
        PointResult before = sample_result(0, 0.3, Verdict::fail);
        before.own_thresholds = tarnis::core::measurementmanager::Thresholds{0.1, 0.2};
        old.record_result("r1", before);  // the previous schema has nowhere to keep them
    }
    RunStore store(location());
    ASSERT_EQ(store.results("r1").size(), 1u);
    EXPECT_EQ(store.results("r1")[0], sample_result(0, 0.3, Verdict::fail)) << "old results: the run's";

    PointResult learnt = sample_result(1, 0.3, Verdict::fail, 5);
    learnt.own_thresholds = tarnis::core::measurementmanager::Thresholds{0.105, 0.15};
    store.record_result("r1", learnt);
    PointResult global = sample_result(0, 0.2, Verdict::pass, 7);
    store.record_result("r1", global);
    const auto results = store.results("r1");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], global);
    EXPECT_FALSE(results[0].own_thresholds.has_value());
    EXPECT_EQ(results[1], learnt);

    learnt.own_thresholds.reset();
    store.record_result("r1", learnt);
    EXPECT_FALSE(store.results("r1")[1].own_thresholds.has_value()) << "replaced with the run's";
}

INSTANTIATE_TEST_SUITE_P(Engines, OwnThresholdsOnEngine, ::testing::Values(Engine::sqlite, Engine::postgresql),
                         engine_name);

}  // namespace
