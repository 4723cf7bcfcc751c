/*
 * Checks a test run from start to end: the verdict each score gets, the walk to the next flagged
 * or unrecorded point, and the match between the run in memory and its rows in the store. The
 * rules are tried first on plain verdict lists, then through a run on a SQLite file in a temporary
 * folder. Further tests make a write fail, reopen a run from its file, and kill a recording
 * process to see that what it reported as recorded is still there.
 */
#include "core/runs/testrun.h"

#include "core/runs/tests/fixture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <limits>

namespace {

using namespace tarnis::core::runs;
using namespace tarnis::testing::runs;

// One-letter names keep the tables of verdicts below readable as rows of points.
constexpr auto P = Verdict::pass;
constexpr auto S = Verdict::suspect;
constexpr auto F = Verdict::fail;
// An empty optional stands for a point without a result, which is different from any verdict.
const std::optional<Verdict> N;

// Counts are listed as pass, suspect, fail, unrecorded. Both searches begin after the given point,
// wrap round and look at that point last. For {F, P, S, N} from 2 they see 3, 0, 1, 2: the next
// flagged point is 0 and the next unrecorded one is 3.
TEST(TestRunRules, CountsAndNextPoints)
{
    struct Case {
        PointVerdicts verdicts;
        int from;
        VerdictCounts counts;
        std::optional<int> next_flagged, next_unrecorded;
    };
    const Case cases[] = {
        {{}, 0, {0, 0, 0, 0}, std::nullopt, std::nullopt},
        {{N, N, N}, 0, {0, 0, 0, 3}, std::nullopt, 1},
        {{N, N, N}, 2, {0, 0, 0, 3}, std::nullopt, 0},  // wraps round
        {{P, N, P}, 1, {2, 0, 0, 1}, std::nullopt, 1},  // itself last
        {{F, P, S, N}, 0, {1, 1, 1, 1}, 2, 3},
        {{F, P, S, N}, 2, {1, 1, 1, 1}, 0, 3},
        {{F, P, S, N}, 3, {1, 1, 1, 1}, 0, 3},
        {{F, P, S, N}, -1, {1, 1, 1, 1}, 0, 3},  // no current point: from the start
        {{P, P, F}, 2, {2, 0, 1, 0}, 2, std::nullopt},
        {{P, P, F}, 7, {2, 0, 1, 0}, 2, std::nullopt},  // out of range: from the start
    };
    for (const Case& c : cases) {
        const std::string at = "from " + std::to_string(c.from) + " of " + std::to_string(c.verdicts.size());
        EXPECT_EQ(count_verdicts(c.verdicts), c.counts) << at;
        EXPECT_EQ(next_flagged_point(c.verdicts, c.from), c.next_flagged) << at;
        EXPECT_EQ(next_unrecorded_point(c.verdicts, c.from), c.next_unrecorded) << at;
    }
}

// The order of the members matters: the store's path comes from dir, so dir must be built first.
// Destruction runs backwards, so the store closes its file before the folder is removed.
struct Bench {
    QTemporaryDir dir;
    el::Board board = sample_board(2, 2);
    std::unique_ptr<RunStore> store =
        std::make_unique<RunStore>(StoreLocation::sqlite_file(dir.filePath("runs.sqlite").toStdString()));
    RunStart start{"SN-7", "Петров", {0.35, 0.5}, {{"Программа", "Tarnis"}}};
};

TEST(TestRun, WalkRecordReRecordAndEnd)
{
    Bench bench;
    TestRun run = TestRun::start(*bench.store, bench.board, "/boards/b.uzf", bench.start, at());
    // 36 characters is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(run.info().id.size(), 36u);
    EXPECT_EQ(run.info().board.file_name, "b.uzf");
    EXPECT_EQ(run.counts(), (VerdictCounts{0, 0, 0, 4}));
    // The run is in the store as soon as it starts, before any result, so later results have a run
    // to belong to.
    ASSERT_TRUE(bench.store->find_run(run.info().id));

    // The thresholds are 0.35 and 0.5, and a score equal to one belongs to the worse side: 0.1
    // passes, 0.35 is already suspect, 0.5 already fails.
    EXPECT_EQ(run.record(0, 0.1, sample_settings(), sample_curve(), at(1)), P);
    EXPECT_EQ(run.record(1, 0.35, sample_settings(), sample_curve(), at(2)), S);
    EXPECT_EQ(run.record(3, 0.5, sample_settings(), sample_curve(), at(3)), F);
    EXPECT_EQ(run.counts(), (VerdictCounts{1, 1, 1, 1}));
    // From point 1 the search passes over point 2, which has no result and so is not flagged, and
    // stops at the failed point 3.
    EXPECT_EQ(run.next_flagged(1), 3);
    EXPECT_EQ(run.next_unrecorded(0), 2);

    // Point 1 goes from suspect to pass, so the counts change from {1, 1, 1, 1} to {2, 0, 1, 1}
    // and the total stays at four points.
    EXPECT_EQ(run.record(1, 0.05, sample_settings(), sample_curve(), at(4)), P);  // replaces
    EXPECT_EQ(run.counts(), (VerdictCounts{2, 0, 1, 1}));
    const std::vector<PointResult> stored = bench.store->results(run.info().id);
    // Four calls of record() but three rows, for points 0, 1 and 3. Position 2 in the list
    // therefore holds point 3.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].score, 0.05);
    EXPECT_EQ(stored[2].element, "");  // second component: no name
    EXPECT_EQ(stored[2].pin, 2);

    EXPECT_EQ(run.end(at(5)), 1);
    EXPECT_TRUE(run.ended());
    EXPECT_THROW(run.record(2, 0.1, sample_settings(), sample_curve(), at(6)), tarnis::ValueError);
    EXPECT_THROW(run.end(at(7)), tarnis::ValueError);
    // These counts are worked out from the store, not from the run object, and must agree with it.
    EXPECT_EQ(bench.store->list_runs(run.info().board.plan_hash)[0].counts, (VerdictCounts{2, 0, 1, 1}));
}

TEST(TestRun, RefusesWhatCannotBeRecorded)
{
    Bench bench;
    TestRun run = TestRun::start(*bench.store, bench.board, "b.uzf", bench.start, at());
    // The board has four points, so 4 is the first index past the end.
    EXPECT_THROW(run.record(4, 0.1, sample_settings(), sample_curve(), at()), tarnis::ValueError);
    EXPECT_THROW(run.record(-1, 0.1, sample_settings(), sample_curve(), at()), tarnis::ValueError);
    // NaN compares false with both thresholds, so without a check of its own it would slip through
    // to some verdict.
    EXPECT_THROW(run.record(0, std::numeric_limits<double>::quiet_NaN(), sample_settings(), sample_curve(), at()),
                 tarnis::ValueError);
    EXPECT_THROW(run.verdict(4), tarnis::ValueError);

    RunStart bad = bench.start;
    // Equal thresholds leave no range for suspect, and the run must not start with them.
    bad.thresholds = {0.5, 0.5};
    EXPECT_THROW(TestRun::start(*bench.store, bench.board, "b.uzf", bad, at()), tarnis::ValueError);
}

TEST(TestRun, AResultThatCannotBeStoredLeavesTheRunAsItWas)
{
    Bench bench;
    TestRun run = TestRun::start(*bench.store, bench.board, "b.uzf", bench.start, at());
    run.record(0, 0.9, sample_settings(), sample_curve(), at(1));
    {
        // The limit set here holds for one connection only, so it has to be set on the store's own
        // and not on a second one to the same file.
        QSqlQuery query(QSqlDatabase::database(bench.store->connection_name(), false));
        ASSERT_TRUE(query.exec("PRAGMA page_count") && query.next());
        // Capping the file at its present number of pages makes SQLite report a full database as
        // soon as a write needs a new page.
        ASSERT_TRUE(query.exec(QString("PRAGMA max_page_count = %1").arg(query.value(0).toInt())));
    }
    // The curve of 30000 is large so that it cannot fit into space left free in the existing
    // pages.
    EXPECT_THROW(run.record(1, 0.1, sample_settings(), sample_curve(30000), at(2)), RunStoreError);
    // The verdict in memory may change only after the store has accepted the result; otherwise the
    // screen and the file would disagree.
    EXPECT_EQ(run.verdict(1), std::nullopt);
    EXPECT_EQ(run.counts(), (VerdictCounts{0, 0, 1, 3}));
}

TEST(TestRun, ReopenedRunHasItsVerdictsAndBelongsToItsPlan)
{
    Bench bench;
    std::string id;
    {
        TestRun run = TestRun::start(*bench.store, bench.board, "b.uzf", bench.start, at());
        run.record(2, 0.4, sample_settings(), sample_curve(), at(1));
        id = run.info().id;
    }
    // The program ended: a new store on the same file.
    bench.store =
        std::make_unique<RunStore>(StoreLocation::sqlite_file(bench.dir.filePath("runs.sqlite").toStdString()));
    TestRun reopened = TestRun::open(*bench.store, bench.board, id);
    // The verdicts are rebuilt from the stored results: the 0.4 of point 2 lies between 0.35 and
    // 0.5 and comes back as suspect.
    EXPECT_EQ(reopened.verdicts(), (PointVerdicts{N, N, S, N}));
    EXPECT_EQ(reopened.info().serial_number, "SN-7");
    EXPECT_FALSE(reopened.ended());
    // open() is given no thresholds, so the ones used here are those the run was started with.
    reopened.record(0, 0.0, sample_settings(), sample_curve(), at(2));  // the walk goes on
    EXPECT_EQ(reopened.counts(), (VerdictCounts{1, 1, 0, 2}));

    // The copy must be deep, as the pins are reached through pointers and bench.board is needed
    // unchanged for the last check.
    el::Board changed = bench.board.deep_copy();
    // Moving a single pin is enough to make it another plan, and the stored results must not be
    // applied to it.
    changed.elements[0].pins[0]->x += 5;
    EXPECT_THROW(TestRun::open(*bench.store, changed, id), tarnis::ValueError);
    EXPECT_THROW(TestRun::open(*bench.store, bench.board, "no-such-run"), tarnis::LookupError);
}

TEST(TestRun, ResultsSurviveTheBenchBeingKilled)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("runs.sqlite");
    QProcess bench;
    // The recorder is a process of its own, so it can be killed outright while this test lives on
    // to read the file.
    bench.start(QStringLiteral(TARNIS_TEST_RECORDER), {db});
    ASSERT_TRUE(bench.waitForStarted(10000));
    std::string id;
    int recorded = 0;
    // Ends after 20 results, or when the recorder says nothing for ten seconds; the check on
    // recorded below then fails instead of the test hanging.
    while (recorded < 20 && bench.waitForReadyRead(10000)) {
        // Only whole lines are taken. A line that arrives in pieces stays in the buffer until its
        // end has come.
        while (bench.canReadLine()) {
            const QString line = QString::fromUtf8(bench.readLine()).trimmed();
            if (line.startsWith("run "))
                id = line.mid(4).toStdString();
            else if (line.startsWith("recorded "))
                recorded = line.mid(9).toInt();
        }
    }
    bench.kill();  // SIGKILL: no clean-up of any kind
    ASSERT_TRUE(bench.waitForFinished(10000));
    ASSERT_GE(recorded, 20);

    RunStore store(StoreLocation::sqlite_file(db.toStdString()));
    const std::vector<PointResult> results = store.results(id);
    // At least as many, not exactly: the recorder may have stored more between the last line read
    // and the kill. What it announced must be there.
    ASSERT_GE(static_cast<int>(results.size()), recorded);
    for (int k = 0; k < static_cast<int>(results.size()); ++k) {
        // Index and position agree, so the results run from 0 without a gap or a double.
        EXPECT_EQ(results[static_cast<std::size_t>(k)].point_index, k);
        EXPECT_EQ(results[static_cast<std::size_t>(k)].curve.voltages.size(), 3u);
    }
    // The recorder never got to end the run, so it has to be found as still open.
    EXPECT_FALSE(store.find_run(id)->ended_at);
}

}  // namespace
