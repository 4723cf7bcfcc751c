// tarnis-board stats and report on either engine, --db as a file or a postgresql:// address.

#include "core/filemanager/boardfiles.h"
#include "core/runs/testrun.h"
#include "core/runs/tests/engines.h"

#include "support/testing.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

namespace {

using namespace tarnis::core::runs;
using namespace tarnis::testing::runs;

using Result = tarnis::testing::ToolResult;

Result tool(const QStringList& args, const QString& working_dir)
{
    return tarnis::testing::run_tool("tarnis-board", args, working_dir);
}

class StatsCommand : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        const el::Board board = sample_board(2, 3);
        board_file = QString::fromStdString(
            tarnis::core::filemanager::save_board_to_veze(_dir.filePath("plate").toStdString(), board));
        RunStore store(location());
        // Point 4 fails in all three runs, point 1 is suspect in two, point 5 fails once.
        const std::vector<std::vector<std::pair<int, double>>> runs = {
            {{0, 0.1}, {1, 0.4}, {4, 0.9}},
            {{1, 0.45}, {4, 0.8}, {5, 0.6}},
            {{4, 0.95}, {2, 0.1}},
        };
        for (std::size_t r = 0; r < runs.size(); ++r) {
            TestRun run = TestRun::start(store, board, board_file.toStdString(), {"SN", "Иванов", {0.35, 0.5}, {}},
                                         at(static_cast<qint64>(r) * 60000));
            for (const auto& [point, score] : runs[r])
                run.record(point, score, sample_settings(), sample_curve(), at(1));
        }
    }

    QString db() const
    {
        return QString::fromStdString(GetParam() == Engine::postgresql ? location().server.url() : location().path);
    }

    QString board_file;
};

TEST_P(StatsCommand, MostOftenFaultyFirstAsTableAndCsv)
{
    const Result r = tool({"stats", board_file, "--db", db(), "--csv", "stats.csv"}, _dir.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 9) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("board: plate.uzf (plan ")) << r.out.toStdString();
    EXPECT_EQ(lines[1], "runs: 3");
    EXPECT_EQ(lines[3], "    4  -          2            3    100.0");
    EXPECT_EQ(lines[4], "    1  U1         2            2     66.7");
    EXPECT_EQ(lines[5], "    5  -          3            1     33.3");
    EXPECT_EQ(lines[6], "    0  U1         1            0      0.0");

    QFile csv(_dir.filePath("stats.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    EXPECT_TRUE(
        bytes.startsWith("\xEF\xBB\xBF"
                         "point,element,pin,comment,faulty_runs,runs,share_percent\r\n"
                         "4,,2,,3,3,100.0\r\n1,U1,2,,2,3,66.7\r\n5,,3,,1,3,33.3\r\n0,U1,1,вход 1,0,3,0.0\r\n"))
        << bytes.toStdString();
}

TEST_P(StatsCommand, ReportReadsTheSameDatabase)
{
    const Result r = tool({"report", board_file, "--db", db(), "--csv", "latest.csv"}, _dir.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("pass 1, suspect 0, fail 1, not recorded 4")) << r.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, StatsCommand, ::testing::Values(Engine::sqlite, Engine::postgresql), engine_name);

TEST(DbArgument, PasswordInTheAddressIsRefusedAndNotRepeated)
{
    QTemporaryDir dir;
    for (const char* command : {"stats", "report"}) {
        QStringList args{command, "board.uzf", "--db", "postgresql://bench:hunter2@localhost/shop"};
        if (QString(command) == "report")
            args << "--csv"
                 << "x.csv";
        const Result r = tool(args, dir.path());
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_TRUE(r.err.contains("~/.pgpass")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("hunter2") || r.out.contains("hunter2")) << r.err.toStdString();
    }
}

TEST(DbArgument, ServerThatDoesNotAnswerIsNamed)
{
    QTemporaryDir dir;
    const QString url = "postgresql://bench@" + QString::fromLatin1(QUrl::toPercentEncoding(dir.path())) + ":5432/shop";
    const Result r = tool({"stats", "board.uzf", "--db", url}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("ServerUnreachableError: The run database server does not answer (run database " + url))
        << r.err.toStdString();
}

}  // namespace
