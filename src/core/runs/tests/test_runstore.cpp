#include "core/runs/runstore.h"

#include "core/runs/boardpoints.h"
#include "core/runs/tests/fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <unistd.h>

namespace {

using namespace tarnis::core::runs;
using namespace tarnis::testing::runs;

RunInfo sample_run(const std::string& id, qint64 start_ms = 0, const std::string& hash = "h1")
{
    RunInfo run;
    run.id = id;
    run.board = {"board.uzf", hash};
    run.serial_number = "SN-0042";
    run.operator_name = "Иванов";
    run.started_at = at(start_ms);
    run.thresholds = {0.35, 0.5};
    run.settings = {{"Программа", "Tarnis 1.1.4"}, {"Измеритель", "virtual"}};
    run.point_count = 4;
    return run;
}

// A query on the store's own connection (pragmas, the schema tables).
QVariant scalar(const RunStore& store, const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database(store.connection_name(), false));
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    return query.next() ? query.value(0) : QVariant();
}

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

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

TEST(RunStore, NewFileGetsTheWholeSchemaInWalModeWithForeignKeys)
{
    QTemporaryDir dir;
    const std::string path = default_store_path(dir.filePath("files").toStdString());
    EXPECT_EQ(path, dir.filePath("files/runs.sqlite").toStdString());
    RunStore store(StoreLocation::sqlite_file(path));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
    EXPECT_EQ(store.schema_version(), latest_schema_version());
    EXPECT_EQ(scalar(store, "PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(scalar(store, "PRAGMA foreign_keys").toInt(), 1);
    EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'runs_by_board'").toInt(), 1);
    EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM schema_version").toInt(), 1);

    // An empty file (zero bytes) is an empty database and gets the same schema.
    const QString empty = dir.filePath("empty.sqlite");
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    RunStore from_empty(StoreLocation::sqlite_file(empty.toStdString()));
    EXPECT_EQ(from_empty.schema_version(), latest_schema_version());
    from_empty.create_run(sample_run("r1"));
    EXPECT_TRUE(from_empty.find_run("r1"));
}

TEST(RunStore, PreviousVersionIsMigratedKeepingItsRuns)
{
    QTemporaryDir dir;
    const StoreLocation location = StoreLocation::sqlite_file(dir.filePath("runs.sqlite").toStdString());
    {
        RunStore old(location, 1);
        EXPECT_EQ(old.schema_version(), 1);
        EXPECT_EQ(scalar(old, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'runs_by_board'").toInt(), 0);
        old.create_run(sample_run("r1"));
        old.record_result("r1", sample_result(0, 0.1, Verdict::pass));
    }
    RunStore store(location);
    EXPECT_EQ(store.schema_version(), latest_schema_version());
    EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'runs_by_board'").toInt(), 1);
    EXPECT_EQ(store.find_run("r1"), sample_run("r1"));
    ASSERT_EQ(store.results("r1").size(), 1u);
    EXPECT_EQ(store.results("r1")[0], sample_result(0, 0.1, Verdict::pass));
}

TEST(RunStore, AFailedMigrationLeavesTheDatabaseAsItWas)
{
    QTemporaryDir dir;
    const StoreLocation location = StoreLocation::sqlite_file(dir.filePath("runs.sqlite").toStdString());
    {
        RunStore old(location, 1);
        old.create_run(sample_run("r1"));
        // Something of the next version's name is already there: migration 2 cannot run.
        QSqlQuery query(QSqlDatabase::database(old.connection_name(), false));
        ASSERT_TRUE(query.exec("CREATE TABLE runs_by_board (x INTEGER)"));
    }
    EXPECT_NE(error_of([&] { RunStore store(location); }).find("Can't update the run database to version 2"),
              std::string::npos);
    RunStore old(location, 1);
    EXPECT_EQ(old.schema_version(), 1);
    EXPECT_TRUE(old.find_run("r1"));
}

TEST(RunStore, RecordReplaceListAndOpen)
{
    QTemporaryDir dir;
    RunStore store(StoreLocation::sqlite_file(dir.filePath("runs.sqlite").toStdString()));
    store.create_run(sample_run("older", 0));
    store.create_run(sample_run("newer", 60000));
    store.create_run(sample_run("other-board", 120000, "h2"));

    store.record_result("newer", sample_result(0, 0.1, Verdict::pass, 1));
    store.record_result("newer", sample_result(1, 0.4, Verdict::suspect, 2));
    store.record_result("newer", sample_result(2, 0.9, Verdict::fail, 3));
    store.record_result("newer", sample_result(1, 0.2, Verdict::pass, 4));  // re-recorded: replaces
    store.record_result("older", sample_result(3, 0.7, Verdict::fail, 5));

    const std::vector<PointResult> results = store.results("newer");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], sample_result(0, 0.1, Verdict::pass, 1));
    EXPECT_EQ(results[1], sample_result(1, 0.2, Verdict::pass, 4));
    EXPECT_EQ(results[2], sample_result(2, 0.9, Verdict::fail, 3));
    EXPECT_EQ(results[0].settings.precharge_delay, 0.2);

    const std::vector<RunSummary> runs = store.list_runs("h1");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].run.id, "newer");
    EXPECT_EQ(runs[0].counts, (VerdictCounts{2, 0, 1, 1}));
    EXPECT_EQ(runs[1].run.id, "older");
    EXPECT_EQ(runs[1].counts, (VerdictCounts{0, 0, 1, 3}));
    EXPECT_EQ(store.latest_run_id("h1"), "newer");
    EXPECT_EQ(store.latest_run_id("h2"), "other-board");
    EXPECT_EQ(store.latest_run_id("none"), std::nullopt);
    EXPECT_EQ(store.find_run("missing"), std::nullopt);

    EXPECT_FALSE(store.find_run("newer")->ended_at);
    store.end_run("newer", at(9000));
    EXPECT_EQ(store.find_run("newer")->ended_at, at(9000));
    EXPECT_EQ(store.find_run("newer")->settings, sample_run("newer").settings);
}

TEST(RunStore, AReaderSeesCommittedResultsWhileAWriterIsBusy)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("runs.sqlite").toStdString();
    RunStore writer(StoreLocation::sqlite_file(path));
    writer.create_run(sample_run("r1"));
    writer.record_result("r1", sample_result(0, 0.1, Verdict::pass));
    RunStore reader(StoreLocation::sqlite_file(path, true));

    // The writer is in the middle of a transaction: the reader is not blocked and
    // sees only what was committed.
    QSqlDatabase db = QSqlDatabase::database(writer.connection_name(), false);
    ASSERT_TRUE(db.transaction());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("UPDATE results SET score = 0.99 WHERE point_index = 0"));
    const std::vector<PointResult> seen = reader.results("r1");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].score, 0.1);
    ASSERT_TRUE(db.rollback());

    writer.record_result("r1", sample_result(1, 0.9, Verdict::fail));
    EXPECT_EQ(reader.results("r1").size(), 2u);
}

TEST(RunStore, WrongIdsAreRefusedAndChangeNothing)
{
    QTemporaryDir dir;
    RunStore store(StoreLocation::sqlite_file(dir.filePath("runs.sqlite").toStdString()));
    store.create_run(sample_run("r1"));
    EXPECT_NE(error_of([&] { store.record_result("nope", sample_result(0, 0.1, Verdict::pass)); }).find("FOREIGN KEY"),
              std::string::npos);
    EXPECT_NE(error_of([&] { store.create_run(sample_run("r1")); }), "no error");
    EXPECT_NE(error_of([&] { store.end_run("nope", at()); }).find("no such run"), std::string::npos);
    EXPECT_THROW(store.create_run(sample_run("")), tarnis::ValueError);
    EXPECT_EQ(scalar(store, "SELECT COUNT(*) FROM results").toInt(), 0);
    // The store goes on working after the errors.
    store.record_result("r1", sample_result(0, 0.1, Verdict::pass));
    EXPECT_EQ(store.results("r1").size(), 1u);
}

TEST(RunStore, FolderThatCannotHoldTheFileIsAClearError)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::string below_file = dir.filePath("plain-file/sub/runs.sqlite").toStdString();
    const std::string message = error_of([&] { RunStore store(StoreLocation::sqlite_file(below_file)); });
    EXPECT_NE(message.find("Can't create the folder of the run database"), std::string::npos) << message;
    EXPECT_NE(message.find(below_file), std::string::npos) << message;

    const std::string folder = dir.path().toStdString();
    EXPECT_NE(error_of([&] { RunStore store(StoreLocation::sqlite_file(folder)); }).find("the path is a folder"),
              std::string::npos);
}

TEST(RunStore, ReadOnlyFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser; ReadOnlyDatabase covers the write refusal";
    QTemporaryDir dir;
    const QString folder = dir.filePath("ro");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const std::string message = error_of(
        [&] { RunStore store(StoreLocation::sqlite_file(QDir(folder).filePath("runs.sqlite").toStdString())); });
    EXPECT_NE(message.find("Can't open the run database"), std::string::npos) << message;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(RunStore, ReadOnlyDatabaseReadsButRefusesWrites)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("runs.sqlite").toStdString();
    {
        RunStore store(StoreLocation::sqlite_file(path));
        store.create_run(sample_run("r1"));
        store.record_result("r1", sample_result(0, 0.1, Verdict::pass));
    }
    RunStore reader(StoreLocation::sqlite_file(path, true));
    EXPECT_EQ(reader.results("r1").size(), 1u);
    const std::string message = error_of([&] { reader.record_result("r1", sample_result(1, 0.9, Verdict::fail)); });
    EXPECT_NE(message.find("Can't record the result of point 1 of run r1"), std::string::npos) << message;
    EXPECT_NE(message.find("readonly"), std::string::npos) << message;
    EXPECT_EQ(reader.results("r1").size(), 1u);

    EXPECT_NE(error_of([&] {
                  RunStore r(StoreLocation::sqlite_file(dir.filePath("none.sqlite").toStdString(), true));
              }).find("file not found"),
              std::string::npos);
}

TEST(RunStore, FullDiskFailsTheResultAndKeepsTheEarlierOnes)
{
    QTemporaryDir dir;
    RunStore store(StoreLocation::sqlite_file(dir.filePath("runs.sqlite").toStdString()));
    store.create_run(sample_run("r1"));
    store.record_result("r1", sample_result(0, 0.1, Verdict::pass));
    // SQLite's page limit stands in for a full disk: the same SQLITE_FULL on the next write.
    const int pages = scalar(store, "PRAGMA page_count").toInt();
    scalar(store, QString("PRAGMA max_page_count = %1").arg(pages));
    PointResult big = sample_result(1, 0.9, Verdict::fail);
    big.curve = sample_curve(20000);
    const std::string message = error_of([&] { store.record_result("r1", big); });
    EXPECT_NE(message.find("full"), std::string::npos) << message;
    EXPECT_EQ(store.results("r1").size(), 1u);
    scalar(store, "PRAGMA max_page_count = 1000000");
    store.record_result("r1", big);
    EXPECT_EQ(store.results("r1").size(), 2u);
}

TEST(RunStore, CorruptForeignAndNewerFilesAreRefusedUntouched)
{
    QTemporaryDir dir;
    const QString corrupt = dir.filePath("corrupt.sqlite");
    {
        QFile f(corrupt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    std::string message = error_of([&] { RunStore s(StoreLocation::sqlite_file(corrupt.toStdString())); });
    EXPECT_NE(message.find("not a database"), std::string::npos) << message;
    EXPECT_NE(message.find(corrupt.toStdString()), std::string::npos) << message;
    message = error_of([&] { RunStore s(StoreLocation::sqlite_file(corrupt.toStdString(), true)); });
    EXPECT_NE(message.find("not a database"), std::string::npos) << message;
    EXPECT_EQ(file_bytes(corrupt), QByteArray(4096, 'x'));

    const QString foreign = dir.filePath("foreign.sqlite");
    {
        RunStore s(StoreLocation::sqlite_file(foreign.toStdString()));
        QSqlQuery query(QSqlDatabase::database(s.connection_name(), false));
        ASSERT_TRUE(query.exec("DROP TABLE schema_version"));
    }
    message = error_of([&] { RunStore s(StoreLocation::sqlite_file(foreign.toStdString())); });
    EXPECT_NE(message.find("not a run database"), std::string::npos) << message;

    const QString newer = dir.filePath("newer.sqlite");
    {
        RunStore s(StoreLocation::sqlite_file(newer.toStdString()));
        scalar(s, "UPDATE schema_version SET version = 99");
    }
    message = error_of([&] { RunStore s(StoreLocation::sqlite_file(newer.toStdString())); });
    EXPECT_NE(message.find("newer program"), std::string::npos) << message;
}

TEST(RunStore, PlanHashFollowsPointsAndReferencesNotNamesOrComments)
{
    const el::Board board = sample_board(2, 3);
    const std::string hash = plan_hash(board);
    EXPECT_EQ(hash.size(), 64u);
    EXPECT_EQ(board_identity(board, "/some/where/a.uzf"), (BoardIdentity{"a.uzf", hash}));

    el::Board renamed = board.deep_copy();
    renamed.elements[0].name = "X9";
    renamed.elements[0].pins[0]->comment = "другой";
    EXPECT_EQ(plan_hash(renamed), hash);

    el::Board moved = board.deep_copy();
    moved.elements[1].pins[2]->x += 1.0;
    EXPECT_NE(plan_hash(moved), hash);

    el::Board new_reference = board.deep_copy();
    new_reference.elements[0].pins[1]->set_reference_measurement(
        el::Measurement(sample_settings(), sample_curve(40, 0.5), std::nullopt, std::nullopt, true));
    EXPECT_NE(plan_hash(new_reference), hash);

    const std::vector<PointLabel> labels = point_labels(board);
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels[0].element, "U1");
    EXPECT_EQ(labels[0].comment, "вход 1");
    EXPECT_EQ(labels[4].element, "");  // the last component has no name
    EXPECT_EQ(labels[4].pin, 2);
}

}  // namespace
