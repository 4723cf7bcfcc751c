// The fault hint stored with each result: written and read back on both engines, replaced with
// its result, and a database of the previous version migrated with its results kept hintless.

#include "core/runs/tests/engines.h"

namespace {

using namespace tarnis::core::runs;
using namespace tarnis::testing::runs;

class HintColumnOnEngine : public EngineTest {};

TEST_P(HintColumnOnEngine, HintIsStoredReplacedAndMigratedFromThePreviousVersion)
{
    {
        RunStore old(location(), latest_schema_version() - 1);
        old.create_run(sample_run("r1"));
        PointResult before = sample_result(0, 0.9, Verdict::fail);
        before.hint = "open";  // the previous schema has nowhere to keep it
        old.record_result("r1", before);
        ASSERT_EQ(old.results("r1").size(), 1u);
        EXPECT_EQ(old.results("r1")[0].hint, "");
    }
    RunStore store(location());
    ASSERT_EQ(store.results("r1").size(), 1u);
    EXPECT_EQ(store.results("r1")[0], sample_result(0, 0.9, Verdict::fail)) << "old results keep no hint";

    PointResult failed = sample_result(1, 0.8, Verdict::fail, 5);
    failed.hint = "lower_value";
    store.record_result("r1", failed);
    PointResult again = sample_result(0, 0.6, Verdict::fail, 7);
    again.hint = "short";
    store.record_result("r1", again);
    const auto results = store.results("r1");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], again);
    EXPECT_EQ(results[1], failed);
}

INSTANTIATE_TEST_SUITE_P(Engines, HintColumnOnEngine, ::testing::Values(Engine::sqlite, Engine::postgresql),
                         engine_name);

}  // namespace
