#include "core/common/json.h"
#include "core/filemanager/boardfiles.h"

#include "support/smalldisk.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace tarnis;

namespace {

struct Result {
    int status;
    QString out, err;
};

Result tool(const QStringList& args)
{
    QProcess p;
    p.start(QString::fromStdString(tarnis::testing::dist_path("tarnis-board")), args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

class TarnisBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = QDir(tmp.path());
        zeph = dir.filePath("elements.json");
        QFile::copy(QString::fromStdString(tarnis::testing::data_path("boards/zeph_normal.json")), zeph);
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(dir.filePath("image.png"));
        QFile bad(dir.filePath("bad.json"));
        bad.open(QIODevice::WriteOnly);
        bad.write(R"({"version":"1.1.1"})");
    }
    QTemporaryDir tmp;
    QDir dir;
    QString zeph;
};

}  // namespace

TEST_F(TarnisBoard, ConvertThenInfo)
{
    Result r = tool({"convert", zeph, dir.filePath("out")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), dir.filePath("out.uzf"));

    r = tool({"info", dir.filePath("out.uzf")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              "kind: VEZE_ARCHIVED\nversion: 1.1.1\ncomponents: 2\ntest points: 3\n"
              "points with reference: 3\nmeasurements: 4\nsamples: 0\nimage: 8x6\n");

    r = tool({"info", "--json", zeph});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    rapidjson::Document doc = json::parse(r.out.toStdString());
    EXPECT_STREQ(doc["kind"].GetString(), "NORMAL_ZEPH");
    EXPECT_EQ(doc["test_points"].GetInt(), 3);
    EXPECT_EQ(doc["points_with_reference"].GetInt(), 3);
    EXPECT_EQ(doc["image"]["width"].GetInt(), 8);
}

// A board with further good samples at its points: validated, counted, and kept through a
// conversion.
TEST_F(TarnisBoard, SamplesAreCounted)
{
    const QString samples = QString::fromStdString(tarnis::testing::data_path("boards/veze_samples.json"));
    Result r = tool({"validate", samples});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    r = tool({"convert", samples, dir.filePath("samples")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    r = tool({"info", dir.filePath("samples.uzf")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              "kind: VEZE_ARCHIVED\nversion: 1.1.1\ncomponents: 1\ntest points: 3\n"
              "points with reference: 2\nmeasurements: 7\nsamples: 4\nimage: none\n");
    r = tool({"info", "--json", samples});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(json::parse(r.out.toStdString())["samples"].GetInt(), 4);
}

TEST_F(TarnisBoard, ExitStatuses)
{
    Result r = tool({"validate", zeph, dir.filePath("bad.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.startsWith(zeph + ": OK\n" + dir.filePath("bad.json") + ": The input file has invalid format"))
        << r.out.toStdString();
    EXPECT_EQ(tool({"validate", zeph}).status, 0);
    EXPECT_EQ(tool({"info", dir.filePath("absent.uzf")}).status, 1);
    EXPECT_EQ(tool({"convert", zeph, dir.filePath("no/dir/x")}).status, 1);

    for (const QStringList& usage : {QStringList{}, QStringList{"frobnicate"}, QStringList{"info"},
                                     QStringList{"convert", "a"}, QStringList{"info", "--bogus", "x"}}) {
        Result u = tool(usage);
        EXPECT_EQ(u.status, 2) << usage.join(' ').toStdString();
        EXPECT_TRUE(u.err.contains("Usage")) << u.err.toStdString();
    }
    r = tool({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* command : {"info", "validate", "convert"})
        EXPECT_TRUE(r.out.contains(command)) << command;
}

// Both commands that write board files, onto a full disk and under an injected write failure:
// a failure exit, the error named, and the old file byte-identical (it used to be cut to the
// free space, exit 0).
TEST_F(TarnisBoard, WriteFailuresLeaveTheOldFileAndFail)
{
    struct Command {
        const char* program;
        QStringList args;  // %1: the destination
    };
    // A Zeph board whose outputs are 8-16 KB (below the writer's buffer): its elements repeated.
    rapidjson::Document big = json::parse_file(zeph.toStdString());
    rapidjson::Value copies(rapidjson::kArrayType);
    for (int i = 0; i < 5; ++i)
        for (const auto& e : big["elements"].GetArray())
            copies.PushBack(rapidjson::Value(e, big.GetAllocator()), big.GetAllocator());
    big["elements"] = copies;
    const QString source = dir.filePath(QStringLiteral("big_elements.json"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(json::to_compact_text(big)));
    }
    const Command commands[] = {{"tarnis-board", {"convert", source, "%1"}},
                                {"converter_zeph", {"--source", source, "--destination", "%1"}}};
    const QByteArray old = "old content that must survive";

    auto run = [&](const Command& c, const QString& target, const QStringList& prefix) {
        QStringList args = prefix;
        args << QString::fromStdString(tarnis::testing::dist_path(c.program));
        for (const QString& a : c.args)
            args << (a == "%1" ? target : a);
        QProcess p;
        p.start(QStringLiteral("/bin/sh"), prefix.isEmpty() ? QStringList{"-c", "exec \"$0\" \"$@\""} + args : args);
        p.waitForFinished(30000);
        return Result{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                      QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };

    for (const Command& c : commands) {
        SCOPED_TRACE(c.program);
        {
            const QString fits = dir.filePath(QStringLiteral("fits.uzf"));
            ASSERT_EQ(run(c, fits, {}).status, 0);
            EXPECT_GT(QFileInfo(fits).size(), 8192);
            EXPECT_LT(QFileInfo(fits).size(), 16384);
        }
        // An injected failure: no file may grow past 4 KiB (the converted board is larger).
        {
            const QString target = dir.filePath(QStringLiteral("limited.uzf"));
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
            f.close();
            Result r = run(c, target, tarnis::testing::FileSizeLimit::shell_prefix(4096));
            EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("Cannot write " + target)) << r.err.toStdString();
            f.open(QIODevice::ReadOnly);
            EXPECT_EQ(f.readAll(), old);
        }
        for (std::uint64_t free_bytes : {0u, 8192u}) {
            SCOPED_TRACE(free_bytes);
            tarnis::testing::SmallDisk disk;
            if (!disk.mounted())
                GTEST_SKIP() << disk.why_not();
            const QString target = disk.file(QStringLiteral("board.uzf"));
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
            f.close();
            disk.fill_leaving(free_bytes);
            Result r = run(c, target, {});
            EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("Cannot write " + target)) << r.err.toStdString();
            f.open(QIODevice::ReadOnly);
            EXPECT_EQ(f.readAll(), old);
            EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("board.uzf")});
        }
    }
}
