// The run store's schema, migrations and records, the same test code on SQLite and PostgreSQL.

#include "core/runs/tests/engines.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

using namespace tarnis::core::runs;
using namespace tarnis::testing::runs;

std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const RunStoreError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other error: ") + e.what();
    }
    return "no error";
}

class RunStoreOnEngine : public EngineTest {};

TEST_P(RunStoreOnEngine, EmptyDatabaseGetsTheWholeSchemaInOneVersionRow)
{
    RunStore store(location());
    EXPECT_EQ(store.schema_version(), latest_schema_version());
    EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM schema_version").toInt(), 1);
    EXPECT_TRUE(has_index(store, "runs_by_board"));
    // Opening again changes nothing.
    RunStore again(location());
    EXPECT_EQ(again.schema_version(), latest_schema_version());
    EXPECT_EQ(scalar(again, "SELECT COUNT(*) FROM schema_version").toInt(), 1);
}

TEST_P(RunStoreOnEngine, PreviousVersionIsMigratedKeepingItsRuns)
{
    {
        RunStore old(location(), 1);
        EXPECT_EQ(old.schema_version(), 1);
        EXPECT_FALSE(has_index(old, "runs_by_board"));
        old.create_run(sample_run("r1"));
        old.record_result("r1", sample_result(0, 0.1, Verdict::pass));
    }
    RunStore store(location());
    EXPECT_EQ(store.schema_version(), latest_schema_version());
    EXPECT_TRUE(has_index(store, "runs_by_board"));
    EXPECT_EQ(store.find_run("r1"), sample_run("r1"));
    ASSERT_EQ(store.results("r1").size(), 1u);
    EXPECT_EQ(store.results("r1")[0], sample_result(0, 0.1, Verdict::pass));
}

TEST_P(RunStoreOnEngine, AFailedMigrationLeavesTheDatabaseAsItWas)
{
    {
        RunStore old(location(), 1);
        old.create_run(sample_run("r1"));
        QSqlQuery query(QSqlDatabase::database(old.connection_name(), false));
        ASSERT_TRUE(query.exec("CREATE TABLE runs_by_board (x INTEGER)"));
    }
    EXPECT_NE(error_of([&] { RunStore store(location()); }).find("Can't update the run database to version 2"),
              std::string::npos);
    RunStore old(location(), 1);
    EXPECT_EQ(old.schema_version(), 1);
    EXPECT_TRUE(old.find_run("r1"));
}

TEST_P(RunStoreOnEngine, RecordReplaceListAndEnd)
{
    RunStore store(location());
    store.create_run(sample_run("older", 0));
    store.create_run(sample_run("newer", 60000));
    store.create_run(sample_run("other-board", 120000, "h2"));

    store.record_result("newer", sample_result(0, 0.1, Verdict::pass, 1));
    store.record_result("newer", sample_result(1, 0.4, Verdict::suspect, 2));
    store.record_result("newer", sample_result(2, 0.9, Verdict::fail, 3));
    store.record_result("newer", sample_result(1, 0.2, Verdict::pass, 4));
    store.record_result("older", sample_result(3, 0.7, Verdict::fail, 5));

    const std::vector<PointResult> results = store.results("newer");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], sample_result(0, 0.1, Verdict::pass, 1));
    EXPECT_EQ(results[1], sample_result(1, 0.2, Verdict::pass, 4));
    EXPECT_EQ(results[2], sample_result(2, 0.9, Verdict::fail, 3));

    const std::vector<RunSummary> runs = store.list_runs("h1");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].run, sample_run("newer", 60000));
    EXPECT_EQ(runs[0].counts, (VerdictCounts{2, 0, 1, 1}));
    EXPECT_EQ(runs[1].counts, (VerdictCounts{0, 0, 1, 3}));
    EXPECT_EQ(store.latest_run_id("h2"), "other-board");

    store.end_run("newer", at(9000));
    EXPECT_EQ(store.find_run("newer")->ended_at, at(9000));
}

TEST_P(RunStoreOnEngine, WrongIdsAreRefusedAndTheStoreGoesOn)
{
    RunStore store(location());
    store.create_run(sample_run("r1"));
    EXPECT_NE(error_of([&] { store.record_result("nope", sample_result(0, 0.1, Verdict::pass)); }), "no error");
    EXPECT_NE(error_of([&] { store.create_run(sample_run("r1")); }), "no error");
    EXPECT_NE(error_of([&] { store.end_run("nope", at()); }).find("no such run"), std::string::npos);
    EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM results").toInt(), 0);
    store.record_result("r1", sample_result(0, 0.1, Verdict::pass));
    EXPECT_EQ(store.results("r1").size(), 1u);
}

TEST_P(RunStoreOnEngine, AReaderSeesOnlyCommittedResults)
{
    RunStore bench(location());
    RunStore report(location());
    bench.create_run(sample_run("r1"));
    bench.record_result("r1", sample_result(0, 0.1, Verdict::pass));

    // Another writer's open transaction: its result is not there for the report until it commits.
    QSqlDatabase writer = QSqlDatabase::database(bench.connection_name(), false);
    ASSERT_TRUE(writer.transaction());
    QSqlQuery query(writer);
    ASSERT_TRUE(query.exec("UPDATE results SET verdict = 'fail' WHERE run_id = 'r1'"));
    EXPECT_EQ(report.results("r1").at(0).verdict, Verdict::pass);
    EXPECT_EQ(report.list_runs("h1").at(0).counts, (VerdictCounts{1, 0, 0, 3}));
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(report.results("r1").at(0).verdict, Verdict::fail);
}

INSTANTIATE_TEST_SUITE_P(Engines, RunStoreOnEngine, ::testing::Values(Engine::sqlite, Engine::postgresql), engine_name);

}  // namespace
