#include "core/filemanager/boardfiles.h"
#include "core/runs/testrun.h"
#include "core/runs/tests/fixture.h"

#include "support/testing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using namespace tarnis::core::runs;
using namespace tarnis::testing::runs;

struct Result {
    int status;
    QString out, err;
};

Result tool(const QStringList& args, const QString& working_dir)
{
    QProcess p;
    p.setWorkingDirectory(working_dir);
    p.start(QString::fromStdString(tarnis::testing::dist_path("tarnis-board")), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A saved board with two runs in the default database ../Tarnis-Files/runs.sqlite of `bin`.
struct Bench {
    QTemporaryDir tmp;
    QDir dir{tmp.path()};
    QString bin = dir.filePath("bin");
    QString board_file;
    std::string first, second;

    Bench()
    {
        QDir().mkpath(bin);
        el::Board board = sample_board(2, 3, true);
        board_file = QString::fromStdString(
            tarnis::core::filemanager::save_board_to_veze(dir.filePath("plate").toStdString(), board));
        RunStore store(StoreLocation::sqlite_file(default_store_path(dir.filePath("Tarnis-Files").toStdString())));
        TestRun a = TestRun::start(store, board, board_file.toStdString(), {"SN-A", "Иванов", {0.35, 0.5}, {}}, at());
        a.record(0, 0.9, sample_settings(), sample_curve(), at(1));
        first = a.info().id;
        TestRun b =
            TestRun::start(store, board, board_file.toStdString(), {"SN-B", "Иванов", {0.35, 0.5}, {}}, at(60000));
        b.record(1, 0.4, sample_settings(), sample_curve(), at(60001));
        b.record(4, 0.7, sample_settings(), sample_curve(), at(60002));
        second = b.info().id;
    }
};

TEST(ReportCommand, LatestRunFromTheDefaultDatabase)
{
    Bench bench;
    const Result r = tool({"report", bench.board_file, "--pdf", "out.pdf", "--csv", "out.csv"}, bench.bin);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("pass 0, suspect 1, fail 1, not recorded 4")) << r.out.toStdString();
    EXPECT_TRUE(bytes_of(QDir(bench.bin).filePath("out.pdf")).startsWith("%PDF"));
    const QByteArray csv = bytes_of(QDir(bench.bin).filePath("out.csv"));
    EXPECT_TRUE(
        csv.startsWith("\xEF\xBB\xBF"
                       "Точка,"));
    EXPECT_TRUE(csv.contains("4,,2,,70,отказ,,общие\r\n"));
}

TEST(ReportCommand, NamedRunOtherDatabaseAndEnglish)
{
    Bench bench;
    const QString db = bench.dir.filePath("Tarnis-Files/runs.sqlite");
    const QString moved = bench.dir.filePath("elsewhere.sqlite");
    ASSERT_TRUE(QFile::copy(db, moved));
    const Result r = tool({"report", bench.board_file, "--run", QString::fromStdString(bench.first), "--csv",
                           "first.csv", "--db", moved, "--en"},
                          bench.dir.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QByteArray csv = bytes_of(bench.dir.filePath("first.csv"));
    EXPECT_TRUE(csv.contains("Point,Component,Pin,Comment,\"Difference, %\",Verdict,Hint,Thresholds\r\n"));
    EXPECT_TRUE(csv.contains("0,U1,1,вход 1,90,fail,,global\r\n"));
}

TEST(ReportCommand, ClearErrors)
{
    Bench bench;
    Result r = tool({"report", bench.board_file}, bench.bin);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("--pdf")) << r.err.toStdString();

    r = tool({"report", bench.board_file, "--run", "no-such-run", "--csv", "x.csv"}, bench.bin);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("No run no-such-run")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(bench.bin).filePath("x.csv")));

    const QString missing = bench.dir.filePath("none.sqlite");
    r = tool({"report", bench.board_file, "--db", missing, "--csv", "x.csv"}, bench.bin);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("RunStoreError")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(missing));  // a report never creates a database

    QFile corrupt(bench.dir.filePath("corrupt.sqlite"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray(2048, 'z'));
    corrupt.close();
    r = tool({"report", bench.board_file, "--db", corrupt.fileName(), "--csv", "x.csv"}, bench.bin);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("not a database")) << r.err.toStdString();
}

}  // namespace
