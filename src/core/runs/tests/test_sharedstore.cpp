// A bench on a shop's server: connection faults with clear messages, the local queue while the
// server is away, moving the queue back once, a damaged queue file set aside.

#include "core/runs/pgconnect.h"
#include "core/runs/sharedstore.h"
#include "core/runs/tests/engines.h"
#include "support/silentport.h"
#include "support/testing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <optional>

namespace {

using namespace tarnis::core::runs;
using namespace tarnis::testing::runs;
using tarnis::testing::PostgresServer;
using tarnis::testing::SilentPort;
using Kind = QueueNotice::Kind;

// A file that cannot be opened reads as empty, so the caller's comparison with the expected bytes
// is what fails.
QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A server of this test's own, so stopping it disturbs no other test of the program.
class SharedStore : public ::testing::Test {
protected:
    // PGPASSFILE names a file that is not there, so a password in the developer's own home folder
    // cannot let a login through. The variable belongs to the whole process, and one test points
    // it elsewhere, so it is set anew before each test.
    void SetUp() override
    {
        qputenv("PGPASSFILE", _dir.filePath("no-pgpass").toUtf8());
        _server.create_database("shop");
        address.host = _server.host().toStdString();
        address.port = _server.port();
        address.database = "shop";
        address.user = PostgresServer::superuser().toStdString();
        // The folder "queue" is not created here: opening a store on this path has to make it.
        // Every store of a test gets this same path unless told otherwise, which is how two of
        // them come to share one queue.
        queue_path = _dir.filePath("queue/runs-queue.sqlite").toStdString();
    }

    // With the default of zero every poll() may try the server again. Tests that want no retry of
    // the store's own accord pass an hour and call reconnect() or write instead.
    SharedRunStore bench(std::chrono::milliseconds retry = std::chrono::milliseconds(0))
    {
        return SharedRunStore(address, queue_path, retry);
    }

    /// (run, point, verdict) rows on the server, each result once per key by the primary key;
    /// counted apart to see that none is doubled or lost.
    int server_results(const std::string& run_id)
    {
        // A plain store on the server, with a connection of its own, so results still waiting in
        // the queue are not counted.
        RunStore store(StoreLocation::postgresql(address));
        return static_cast<int>(store.results(run_id).size());
    }

    // The test framework builds a new fixture for each test, so each starts with an empty folder
    // and no queue file.
    QTemporaryDir _dir;
    PostgresServer _server;
    PostgresAddress address;
    std::string queue_path;
};

// Turns the outcome into text the tests can search. The prefix "unreachable: " is added only for a
// server that does not answer, which lets a test tell an outage from a refusal. Other exception
// types pass through and fail the test.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ServerUnreachableError& e) {
        return std::string("unreachable: ") + e.what();
    } catch (const RunStoreError& e) {
        return e.what();
    }
    return "no error";
}

// The run is split on purpose: its row and points 0 to 2 reach the server directly, points 3 to 5
// and the end time go to the queue. Moving back therefore has to add to a run the server already
// knows.
TEST_F(SharedStore, ServerStoppedMidRunQueuesOnceAndMovesEveryResultOnce)
{
    SharedRunStore store(address, queue_path, std::chrono::milliseconds(0));
    EXPECT_FALSE(store.queuing());
    store.create_run(sample_run("r1", 0, "h1", 6));
    for (int i = 0; i < 3; ++i)
        store.record_result("r1", sample_result(i, 0.1, Verdict::pass, i));

    _server.stop();
    // The first of these writes discovers the outage; it must be queued itself and not lost to the
    // discovery.
    for (int i = 3; i < 6; ++i)
        store.record_result("r1", sample_result(i, 0.8, Verdict::fail, i));
    store.end_run("r1", at(9000));
    EXPECT_TRUE(store.queuing());
    EXPECT_EQ(store.queued_runs(), 1);
    // Taking the notices also empties the list, so the next call below returns only what happened
    // after this one.
    std::vector<QueueNotice> notices = store.take_notices();
    ASSERT_EQ(notices.size(), 1u) << "one notice for the outage, not one per point";
    EXPECT_EQ(notices[0].kind, Kind::queuing);
    EXPECT_NE(notices[0].detail.find("does not answer"), std::string::npos) << notices[0].detail;

    _server.start();
    int moved = 0;
    // poll() does not wait for the server, so the move may be reported only by a later call. The
    // lambda keeps the count of the call that ended the wait.
    EXPECT_TRUE(tarnis::testing::wait_until([&] { return (moved = store.poll()) > 0; }));
    // The count is of runs, not results: three queued results of r1 make one.
    EXPECT_EQ(moved, 1);
    EXPECT_FALSE(store.queuing());
    EXPECT_EQ(store.queued_runs(), 0);
    notices = store.take_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (QueueNotice{Kind::moved, 1, {}}));

    RunStore shop(StoreLocation::postgresql(address));
    const std::vector<PointResult> results = shop.results("r1");
    ASSERT_EQ(results.size(), 6u);
    // Points 0 to 2 carry 0.1 and pass from before the outage, points 3 to 5 carry 0.8 and fail
    // from the queue.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(results[i], sample_result(i, i < 3 ? 0.1 : 0.8, i < 3 ? Verdict::pass : Verdict::fail, i));
    // end_run() was called during the outage, so the end time too must have travelled through the
    // queue.
    EXPECT_EQ(shop.find_run("r1")->ended_at, at(9000));

    // Later results go straight to the server again.
    store.create_run(sample_run("r2", 100000));
    store.record_result("r2", sample_result(0, 0.1, Verdict::pass));
    EXPECT_EQ(shop.results("r2").size(), 1u);
    EXPECT_TRUE(store.take_notices().empty());
}

// The restart cuts the store's connection although the server answers again. The next write has to
// notice the dead connection, connect anew and repeat itself, without turning to the queue.
TEST_F(SharedStore, ServerRestartedBetweenResultsIsNotAnOutage)
{
    SharedRunStore store = bench();
    store.create_run(sample_run("r1"));
    store.record_result("r1", sample_result(0, 0.1, Verdict::pass));
    _server.stop();
    _server.start();
    store.record_result("r1", sample_result(1, 0.1, Verdict::pass));
    EXPECT_FALSE(store.queuing());
    EXPECT_TRUE(store.take_notices().empty());
    // One result from before the restart and one from after it: the repeated write is neither lost
    // nor doubled.
    EXPECT_EQ(server_results("r1"), 2);
}

TEST_F(SharedStore, UnreachableAtStartQueuesAndRetriesOnlyAfterTheInterval)
{
    _server.stop();
    // A clock moved by hand. The store reads it through the lambda, which holds a reference, so
    // adding to it later makes time pass for the store without any sleeping.
    auto now = std::chrono::steady_clock::time_point();
    SharedRunStore store(address, queue_path, std::chrono::seconds(30), [&] { return now; });
    EXPECT_TRUE(store.queuing());
    store.create_run(sample_run("r1"));
    store.record_result("r1", sample_result(0, 0.5, Verdict::suspect));
    _server.start();
    // Ten of the thirty seconds have passed. The server is back already, but the store must not
    // find out yet.
    now += std::chrono::seconds(10);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(store.poll(), 0) << "tried again before the interval";
    // A write inside the interval must not try the server either; it joins the first result in the
    // queue.
    store.record_result("r1", sample_result(1, 0.1, Verdict::pass));
    EXPECT_TRUE(store.queuing());
    // 10 + 25 = 35 seconds since the start, past the interval of 30, so the next poll() may try
    // again.
    now += std::chrono::seconds(25);
    int moved = 0;
    EXPECT_TRUE(tarnis::testing::wait_until([&] { return (moved = store.poll()) > 0; }));
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(server_results("r1"), 2);
    std::vector<QueueNotice> notices = store.take_notices();
    // Nobody took the notices before, so the one from the start is still there and comes first.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].kind, Kind::queuing);
    EXPECT_EQ(notices[1], (QueueNotice{Kind::moved, 1, {}}));
}

TEST_F(SharedStore, PollingAServerThatStoppedAnsweringNeverWaitsForIt)
{
    SilentPort silent;  // bound, not yet listening: connections are refused at once
    PostgresAddress dark = address;
    dark.host = "127.0.0.1";
    dark.port = silent.port;
    SharedRunStore store(dark, queue_path, std::chrono::milliseconds(0));
    // Fatal if it fails, because the timing below means something only for a store that is already
    // queuing.
    ASSERT_TRUE(store.queuing());
    store.create_run(sample_run("r1"));

    silent.listen();  // now each attempt hangs until the connect timeout
    qint64 longest = 0;
    // With a retry interval of zero every step may start an attempt. The pauses of 20 ms stretch
    // the loop over at least 600 ms, so attempts are under way while results are written. i % 4
    // records the same four points again and again.
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer step;
        step.start();
        store.record_result("r1", sample_result(i % 4, 0.1, Verdict::pass, i));
        store.poll();
        // The longest single step is kept, not the sum: one blocked call would vanish in an
        // average but shows here.
        longest = std::max(longest, step.elapsed());
        QThread::msleep(20);
    }
    // A retry waiting for the network would hold one step for the whole connect timeout.
    EXPECT_LT(longest, kConnectTimeoutSeconds * 1000 / 2) << "a retry waited for the network";
    EXPECT_TRUE(store.queuing());
    EXPECT_EQ(store.queued_runs(), 1);
    silent.close();
}

// Connecting to a server out of reach: waiting, the bench gives up after the connect timeout;
// in the background, nothing waits and results are queued; dropping the store never waits for
// the ping still under way.
TEST_F(SharedStore, UnreachableServerAtTheFirstConnectionNeverHoldsTheBench)
{
    const qint64 timeout_ms = kConnectTimeoutSeconds * 1000;
    // The two ways of being out of reach differ in time: a closed port refuses at once, a silent
    // one lets the attempt hang until the timeout.
    for (const bool silent_network : {false, true}) {
        SCOPED_TRACE(silent_network ? "port that never answers" : "closed port");
        SilentPort port;
        if (silent_network)
            port.listen();
        PostgresAddress dark = address;
        dark.host = "127.0.0.1";
        dark.port = port.port;
        // The first round leaves r1 in the queue file. Without this the second round would not
        // begin with an empty queue.
        QFile::remove(QString::fromStdString(queue_path));

        QElapsedTimer timer;
        timer.start();
        {
            // The hour between retries keeps a second attempt out of the measured time. The store
            // ends inside the braces, so its destruction is measured as well.
            SharedRunStore store(dark, queue_path, std::chrono::hours(1), std::chrono::steady_clock::now,
                                 SharedRunStore::FirstConnect::wait);
            EXPECT_TRUE(store.queuing());
        }
        // One connect timeout at most, not one for the login and another for telling why.
        EXPECT_LT(timer.elapsed(), timeout_ms + 1500);

        timer.restart();
        // Held in an optional so that the test chooses the moment the store is destroyed and can
        // time it.
        std::optional<SharedRunStore> store;
        store.emplace(dark, queue_path, std::chrono::hours(1), std::chrono::steady_clock::now,
                      SharedRunStore::FirstConnect::in_background);
        store->create_run(sample_run("r1"));
        for (int i = 0; i < 5; ++i)
            store->record_result("r1", sample_result(i, 0.1, Verdict::pass, i));
        store->poll();
        EXPECT_LT(timer.elapsed(), timeout_ms / 2) << "the first connection held the bench";
        EXPECT_EQ(store->queued_runs(), 1);
        // The comma runs poll() first and then asks connecting(), since polling is what takes up
        // the answer of the background attempt. The limit is the connect timeout plus five
        // seconds.
        EXPECT_TRUE(tarnis::testing::wait_until([&] { return store->poll(), !store->connecting(); },
                                                static_cast<int>(timeout_ms) + 5000));
        const std::vector<QueueNotice> notices = store->take_notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, Kind::queuing);

        // The first ping still under way does not hold the store's end.
        store.emplace(dark, queue_path, std::chrono::hours(1), std::chrono::steady_clock::now,
                      SharedRunStore::FirstConnect::in_background);
        // Started only after the new store is built, so the time measured is that of reset()
        // alone. On the silent port the ping is then still hanging.
        timer.restart();
        store.reset();
        EXPECT_LT(timer.elapsed(), timeout_ms / 2) << "dropping the store waited for its ping";
    }
}

TEST_F(SharedStore, FirstConnectionInTheBackgroundQueuesUntilTheServerAnswersThenMovesOnce)
{
    // With an hour between retries, only the first background connection can bring the queued
    // results over during this test.
    SharedRunStore store(address, queue_path, std::chrono::hours(1), std::chrono::steady_clock::now,
                         SharedRunStore::FirstConnect::in_background);
    store.create_run(sample_run("r1"));
    store.record_result("r1", sample_result(0, 0.9, Verdict::fail));
    // queuing() is asked before poll(), so a store that has already left the queue is not polled
    // again.
    EXPECT_TRUE(tarnis::testing::wait_until([&] { return !store.queuing() || (store.poll(), !store.queuing()); }));
    EXPECT_FALSE(store.connecting());
    store.record_result("r1", sample_result(1, 0.1, Verdict::pass, 1));
    EXPECT_EQ(store.queued_runs(), 0);
    // Result 0 was written before the connection was known to be up, result 1 straight after it;
    // both must be on the server once.
    EXPECT_EQ(server_results("r1"), 2);
    EXPECT_TRUE(store.take_notices().empty()) << "a server that answered at once is neither an outage nor a move";
}

TEST_F(SharedStore, RefusedLoginFoundInTheBackgroundIsToldOnceAndNothingIsLost)
{
    // The role needs a password and SetUp() left no password file, so the server answers but turns
    // the login down.
    _server.add_password_role("bench3", "right-horse");
    PostgresAddress guarded = address;
    guarded.user = "bench3";
    auto now = std::chrono::steady_clock::time_point();
    SharedRunStore store(
        guarded, queue_path, std::chrono::seconds(30), [&] { return now; },
        SharedRunStore::FirstConnect::in_background);
    store.create_run(sample_run("r1"));
    store.record_result("r1", sample_result(0, 0.9, Verdict::fail));
    std::string message;
    // The constructor cannot report the refusal, as it does not wait for it. It comes out of a
    // later poll() as an exception, and until then error_of() gives "no error".
    EXPECT_TRUE(tarnis::testing::wait_until([&] {
        message = error_of([&] { store.poll(); });
        return message != "no error";
    }));
    EXPECT_NE(message.find("The server refused the login of user \"bench3\""), std::string::npos) << message;
    // One minute is past the interval of 30 seconds, so new attempts are allowed, yet none of the
    // 50 polls may throw the same refusal again.
    now += std::chrono::minutes(1);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(error_of([&] { store.poll(); }), "no error") << "told again";
    EXPECT_TRUE(store.queuing());
    EXPECT_EQ(store.queued_runs(), 1);
}

TEST_F(SharedStore, TwoInstancesSharingOneQueueFileStoreEveryResultOnce)
{
    // Two program instances with one files folder: one queue file for both.
    _server.stop();
    // Neither instance retries by itself within the hour, so each move happens exactly where
    // reconnect() is called.
    SharedRunStore a = bench(std::chrono::hours(1)), b = bench(std::chrono::hours(1));
    a.create_run(sample_run("a1"));
    b.create_run(sample_run("b1", 1000));
    a.record_result("a1", sample_result(0, 0.1, Verdict::pass));
    b.record_result("b1", sample_result(0, 0.9, Verdict::fail));
    _server.start();
    // A moves both runs; B, not knowing, goes on into the queue, and moves what it added later.
    EXPECT_EQ(a.reconnect(), 2);
    // B still believes the server is away. Its run has just left the queue, and the queue must
    // accept a further result and an end time for it all the same.
    b.record_result("b1", sample_result(1, 0.9, Verdict::fail, 1));
    b.end_run("b1", at(5000));
    EXPECT_EQ(b.reconnect(), 1);
    EXPECT_EQ(a.queued_runs(), 0);
    EXPECT_EQ(server_results("a1"), 1);
    RunStore shop(StoreLocation::postgresql(address));
    // Result 0 came with A's move and result 1 with B's, so the second move must add to the run on
    // the server without replacing it.
    EXPECT_EQ(shop.results("b1"), (std::vector<PointResult>{sample_result(0, 0.9, Verdict::fail),
                                                            sample_result(1, 0.9, Verdict::fail, 1)}));
    EXPECT_EQ(shop.find_run("b1")->ended_at, at(5000));
}

TEST_F(SharedStore, AWriteThatReconnectsAlsoMovesWhatTheSharedQueueHolds)
{
    // A is connected; B, sharing its queue file, started while the server was down and queued a
    // run (then B may have been closed or killed). The server back, A's next write finds its old
    // connection cut, connects anew and takes B's run along.
    SharedRunStore a = bench(std::chrono::hours(1));
    a.create_run(sample_run("a1"));
    a.record_result("a1", sample_result(0, 0.1, Verdict::pass));
    _server.stop();
    {
        // B is gone before the server returns, so nothing but the queue file still knows of b1.
        SharedRunStore b = bench(std::chrono::hours(1));
        b.create_run(sample_run("b1", 1000));
        b.record_result("b1", sample_result(0, 0.9, Verdict::fail));
        b.end_run("b1", at(5000));
    }
    _server.start();
    // A was never queuing, so the hour between retries does not hold this write back.
    a.record_result("a1", sample_result(1, 0.1, Verdict::pass, 1));
    EXPECT_FALSE(a.queuing());
    EXPECT_EQ(a.queued_runs(), 0);
    // The whole list is compared: the write succeeded after connecting anew, so A has no outage to
    // report, only the move of b1.
    EXPECT_EQ(a.take_notices(), (std::vector<QueueNotice>{{Kind::moved, 1, {}}}));
    EXPECT_EQ(server_results("a1"), 2);
    RunStore shop(StoreLocation::postgresql(address));
    EXPECT_EQ(shop.results("b1"), (std::vector<PointResult>{sample_result(0, 0.9, Verdict::fail)}));
    EXPECT_EQ(shop.find_run("b1")->ended_at, at(5000));
}

TEST_F(SharedStore, AMoveCutShortIsDoneAgainWithoutDoubles)
{
    // What a bench killed in the middle of a move leaves: the run and some of its results on the
    // server (each result is its own transaction), the whole run still in the queue.
    {
        // Both sides are written through plain stores, which gives the half-done state exactly,
        // with no need to kill a process at the right moment.
        RunStore queue(StoreLocation::sqlite_file(queue_path));
        RunStore shop(StoreLocation::postgresql(address));
        for (const char* id : {"cut", "untouched"}) {
            queue.create_run(sample_run(id));
            for (int i = 0; i < 4; ++i)
                queue.record_result(id, sample_result(i, 0.9, Verdict::fail, i));
        }
        queue.end_run("cut", at(5000));
        // On the server the run "cut" has results 0 and 1 and no end time; the queue has results 0
        // to 3 and the end time. Repeating the move must fill in the rest.
        shop.create_run(sample_run("cut"));
        shop.record_result("cut", sample_result(0, 0.9, Verdict::fail, 0));
        shop.record_result("cut", sample_result(1, 0.9, Verdict::fail, 1));
    }
    // The server is up, so the constructor connects and moves the queue before it returns; no
    // poll() is needed.
    SharedRunStore store = bench();
    EXPECT_EQ(store.queued_runs(), 0);
    EXPECT_EQ(store.take_notices(), (std::vector<QueueNotice>{{Kind::moved, 2, {}}}));
    RunStore shop(StoreLocation::postgresql(address));
    ASSERT_EQ(shop.results("cut").size(), 4u);
    EXPECT_EQ(shop.results("untouched").size(), 4u);
    EXPECT_EQ(shop.find_run("cut")->ended_at, at(5000));
    // Counts the table itself over the store's own open connection: 2 runs of 4 points make 8
    // rows, so a stray row under another run would show too.
    QSqlQuery count(QSqlDatabase::database(shop.connection_name(), false));
    ASSERT_TRUE(count.exec("SELECT COUNT(*) FROM results") && count.next());
    EXPECT_EQ(count.value(0).toInt(), 8);
}

TEST_F(SharedStore, DamagedQueueFileIsSetAsideNotDeleted)
{
    // The test writes the file before any store exists, so it has to make the folder itself.
    QDir().mkpath(QFileInfo(QString::fromStdString(queue_path)).absolutePath());
    const QByteArray garbage("this is not a database, but somebody's queued runs might be in it\n");
    {
        QFile f(QString::fromStdString(queue_path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage.repeated(200));
    }
    // The server is stopped so that the store has to fall back on its queue, and the notices then
    // show both events in order: the file set aside, then the queuing.
    _server.stop();
    SharedRunStore store = bench();
    std::vector<QueueNotice> notices = store.take_notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].kind, Kind::set_aside);
    // The notice carries the new path. Only its beginning is fixed, so the test takes the full
    // name from here to read the file back.
    const QString aside = QString::fromStdString(notices[0].detail);
    EXPECT_TRUE(aside.startsWith(QString::fromStdString(queue_path) + ".damaged-")) << aside.toStdString();
    EXPECT_EQ(file_bytes(aside), garbage.repeated(200));
    EXPECT_EQ(notices[1].kind, Kind::queuing);

    // A fresh queue takes the results.
    store.create_run(sample_run("r1"));
    store.record_result("r1", sample_result(0, 0.1, Verdict::pass));
    EXPECT_EQ(store.queued_runs(), 1);
}

TEST_F(SharedStore, RefusedLoginAndUnknownDatabaseAreClearAndNotQueued)
{
    _server.add_password_role("bench2", "right-horse");
    PostgresAddress guarded = address;
    guarded.user = "bench2";
    // A server that answers and refuses is a mistake in the settings, not an outage: the
    // constructor throws, and queuing would only hide it.
    std::string message = error_of([&] { SharedRunStore s(guarded, queue_path); });
    EXPECT_EQ(message.find("unreachable"), std::string::npos) << message;
    EXPECT_NE(message.find("The server refused the login of user \"bench2\""), std::string::npos) << message;
    EXPECT_NE(message.find("~/.pgpass"), std::string::npos) << message;

    // The password comes from the file PGPASSFILE names, and nowhere else.
    const QString pgpass = _dir.filePath("pgpass");
    {
        QFile f(pgpass);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("*:*:shop:bench2:wrong-horse\n").toUtf8());
        // On Unix the PostgreSQL client library ignores a password file that others may read. The
        // login would then fail for want of a password, not because of the wrong one.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    qputenv("PGPASSFILE", pgpass.toUtf8());
    message = error_of([&] { RunStore s(StoreLocation::postgresql(guarded)); });
    EXPECT_NE(message.find("refused the login"), std::string::npos) << message;
    // The server's message may be shown to the user, so the password that was tried must not
    // appear in it.
    EXPECT_EQ(message.find("wrong-horse"), std::string::npos) << message;
    {
        QFile f(pgpass);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QString("*:*:shop:bench2:right-horse\n").toUtf8());
    }
    // Being allowed to log in does not include the right to create tables in the schema, which the
    // first store opened on this database needs.
    _server.psql("GRANT ALL ON SCHEMA public TO bench2", "shop");
    EXPECT_EQ(error_of([&] { RunStore s(StoreLocation::postgresql(guarded)); }), "no error");

    PostgresAddress wrong_db = address;
    wrong_db.database = "shopp";
    message = error_of([&] { SharedRunStore s(wrong_db, queue_path); });
    EXPECT_NE(message.find("The server has no database \"shopp\""), std::string::npos) << message;

    // Checked after all the refusals and before the server is stopped: none of the stores above
    // may have created a queue file.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(queue_path))) << "nothing was queued";

    _server.stop();
    message = error_of([&] { RunStore s(StoreLocation::postgresql(address)); });
    // rfind() with position 0 finds the text only at the very start, so this checks the prefix of
    // error_of() and the beginning of the message together.
    EXPECT_EQ(message.rfind("unreachable: The run database server does not answer", 0), 0u) << message;
    EXPECT_EQ(ping_server(address), ServerAnswer::no_response);
}

}  // namespace
