#include "core/common/json.h"
#include "core/filemanager/boardfiles.h"

#include "support/testing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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
    EXPECT_EQ(r.out, "kind: VEZE_ARCHIVED\nversion: 1.1.1\ncomponents: 2\ntest points: 3\n"
                     "points with reference: 3\nmeasurements: 4\nimage: 8x6\n");

    r = tool({"info", "--json", zeph});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    rapidjson::Document doc = json::parse(r.out.toStdString());
    EXPECT_STREQ(doc["kind"].GetString(), "NORMAL_ZEPH");
    EXPECT_EQ(doc["test_points"].GetInt(), 3);
    EXPECT_EQ(doc["points_with_reference"].GetInt(), 3);
    EXPECT_EQ(doc["image"]["width"].GetInt(), 8);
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
