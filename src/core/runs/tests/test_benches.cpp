// Two benches as two real processes recording runs of the same board into one server: no result
// lost, doubled or mixed, also when one bench is cut off for a while and reconnects.

#include "core/runs/runstore.h"
#include "support/pgserver.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <map>
#include <memory>

namespace {

using namespace tarnis::core::runs;
using tarnis::testing::PostgresServer;

const QString kSocket = QStringLiteral("/.s.PGSQL.5432");

class TwoBenches : public ::testing::Test {
protected:
    void SetUp() override
    {
        _server.create_database("shop");
        _server.psql("CREATE ROLE bench_b LOGIN");
        // The schema made once by the shop's owner; the second bench's role may use it.
        {
            PostgresAddress owner;
            owner.host = _server.host().toStdString();
            owner.database = "shop";
            owner.user = PostgresServer::superuser().toStdString();
            RunStore store(StoreLocation::postgresql(owner));
        }
        _server.psql("GRANT ALL ON ALL TABLES IN SCHEMA public TO bench_b", "shop");
        // Bench B reaches the server through a socket link of its own, which the test can cut.
        ASSERT_TRUE(QFile::link(_server.host() + kSocket, _b_socket.path() + kSocket));
    }

    std::unique_ptr<QProcess> start_bench(int bench, const QString& url, int runs, int points, int pause_ms)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(QStringLiteral(TARNIS_TEST_BENCH),
                 {url, _queues.filePath(QString("queue-%1.sqlite").arg(bench)), QString::number(bench),
                  QString::number(runs), QString::number(points), QString::number(pause_ms)});
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    static QString finish(QProcess& p)
    {
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QString url_b() const
    {
        return "postgresql://bench_b@" + QString::fromLatin1(QUrl::toPercentEncoding(_b_socket.path())) + "/shop";
    }

    /// Results on the server, of every bench.
    int count_results()
    {
        PostgresAddress owner;
        owner.host = _server.host().toStdString();
        owner.database = "shop";
        owner.user = PostgresServer::superuser().toStdString();
        RunStore store(StoreLocation::postgresql(owner));
        QSqlQuery query(QSqlDatabase::database(store.connection_name(), false));
        return query.exec("SELECT COUNT(*) FROM results") && query.next() ? query.value(0).toInt() : -1;
    }

    /// Per bench (serial number): runs, results, and results whose score is not that bench's.
    struct Tally {
        int runs = 0, results = 0, foreign = 0, not_full = 0;
    };
    std::map<std::string, Tally> tally(int points)
    {
        PostgresAddress owner;
        owner.host = _server.host().toStdString();
        owner.database = "shop";
        owner.user = PostgresServer::superuser().toStdString();
        RunStore store(StoreLocation::postgresql(owner));
        std::map<std::string, Tally> out;
        for (const RunSummary& s : store.list_runs("shared-plan")) {
            Tally& t = out[s.run.serial_number];
            const int bench = std::stoi(s.run.serial_number.substr(6));
            ++t.runs;
            const std::vector<PointResult> results = store.results(s.run.id);
            t.results += static_cast<int>(results.size());
            t.not_full += results.size() != static_cast<std::size_t>(points) || !s.run.ended_at;
            for (const PointResult& r : results)
                t.foreign += std::abs(r.score - (bench * 0.1 + r.point_index * 0.0001)) > 1e-9;
        }
        return out;
    }

    PostgresServer _server;
    QTemporaryDir _b_socket{QDir::tempPath() + "/tarnis-b-XXXXXX"};
    QTemporaryDir _queues;
};

TEST_F(TwoBenches, RecordingAtOnceKeepsEveryResultOnceAndApart)
{
    auto a = start_bench(1, _server.url("shop"), 4, 60, 0);
    auto b = start_bench(2, url_b(), 4, 60, 0);
    const QString out_a = finish(*a), out_b = finish(*b);
    EXPECT_FALSE(out_a.contains("queuing")) << out_a.toStdString();
    EXPECT_FALSE(out_b.contains("queuing")) << out_b.toStdString();
    const auto t = tally(60);
    ASSERT_EQ(t.size(), 2u);
    for (const auto& [bench, counts] : t) {
        SCOPED_TRACE(bench);
        EXPECT_EQ(counts.runs, 4);
        EXPECT_EQ(counts.results, 240);
        EXPECT_EQ(counts.foreign, 0);
        EXPECT_EQ(counts.not_full, 0);
    }
}

TEST_F(TwoBenches, OneCutOffAndReconnectedEndsWithEveryResultOnce)
{
    auto a = start_bench(1, _server.url("shop"), 3, 40, 10);
    auto b = start_bench(2, url_b(), 3, 40, 10);
    QThread::msleep(500);
    // Bench B's network goes: no new connection, its open one cut by the server.
    ASSERT_TRUE(QFile::remove(_b_socket.path() + kSocket));
    _server.psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'bench_b'");
    QThread::msleep(1000);
    ASSERT_TRUE(QFile::link(_server.host() + kSocket, _b_socket.path() + kSocket));

    const QString out_a = finish(*a), out_b = finish(*b);
    EXPECT_FALSE(out_a.contains("queuing")) << out_a.toStdString();
    EXPECT_EQ(out_b.count("queuing"), 1) << out_b.toStdString();
    EXPECT_TRUE(out_b.contains("moved ")) << out_b.toStdString();
    const auto t = tally(40);
    ASSERT_EQ(t.size(), 2u);
    for (const auto& [bench, counts] : t) {
        SCOPED_TRACE(bench);
        EXPECT_EQ(counts.runs, 3);
        EXPECT_EQ(counts.results, 120);
        EXPECT_EQ(counts.foreign, 0);
        EXPECT_EQ(counts.not_full, 0);
    }
}

TEST_F(TwoBenches, StartingTogetherOnAnEmptyDatabaseMigratesItOnce)
{
    _server.create_database("fresh");
    std::vector<std::unique_ptr<QProcess>> benches;
    for (int bench = 1; bench <= 4; ++bench)
        benches.push_back(start_bench(bench, _server.url("fresh"), 1, 5, 0));
    for (auto& p : benches)
        finish(*p);
    PostgresAddress owner;
    owner.host = _server.host().toStdString();
    owner.database = "fresh";
    owner.user = PostgresServer::superuser().toStdString();
    RunStore store(StoreLocation::postgresql(owner));
    EXPECT_EQ(store.schema_version(), latest_schema_version());
    EXPECT_EQ(store.list_runs("shared-plan").size(), 4u);
}

TEST_F(TwoBenches, ABenchKilledInTheMiddleOfAMoveLosesAndDoublesNothing)
{
    // A queue left by an earlier session: 30 runs of 100 results.
    const QString queue = _queues.filePath("queue-1.sqlite");
    {
        RunStore store(StoreLocation::sqlite_file(queue.toStdString()));
        for (int r = 0; r < 30; ++r) {
            RunInfo run;
            run.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            run.board = {"board.uzf", "shared-plan"};
            run.serial_number = "bench 1";
            run.started_at = QDateTime::currentDateTimeUtc();
            run.ended_at = run.started_at;
            run.thresholds = {0.35, 0.5};
            run.point_count = 100;
            store.create_run(run);
            for (int p = 0; p < 100; ++p) {
                PointResult result;
                result.point_index = p;
                result.pin = p + 1;
                result.score = 0.1 + p * 0.0001;
                result.settings = tarnis::core::elements::MeasurementSettings(10000, 475, 5.0, 100);
                result.curve = tarnis::core::elements::IVCurve({0.0, 0.001}, {0.0, 1.0});
                result.recorded_at = run.started_at;
                store.record_result(run.id, result);
            }
        }
    }
    // The bench starts, begins moving the queue, and is killed part of the way through.
    auto first = start_bench(1, _server.url("shop"), 0, 0, 0);
    ASSERT_TRUE(tarnis::testing::wait_until([&] { return count_results() >= 300; }, 30000));
    first->kill();
    first->waitForFinished();
    EXPECT_LT(count_results(), 3000) << "the move ended before the kill; nothing was cut";

    auto second = start_bench(1, _server.url("shop"), 0, 0, 0);
    const QString out = finish(*second);
    EXPECT_TRUE(out.contains("moved ")) << out.toStdString();
    const Tally t = tally(100)["bench 1"];
    EXPECT_EQ(t.runs, 30);
    EXPECT_EQ(t.results, 3000);
    EXPECT_EQ(t.not_full, 0);
    EXPECT_EQ(RunStore(StoreLocation::sqlite_file(queue.toStdString())).list_runs("shared-plan").size(), 0u);
}

}  // namespace
