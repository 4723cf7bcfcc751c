// Two benches as two real processes recording runs of the same board into one server: no result
// lost, doubled or mixed, also when one bench is cut off for a while and reconnects.

#include "core/runs/runstore.h"
#include "support/pgserver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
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

}  // namespace
