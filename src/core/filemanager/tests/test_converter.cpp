/*
 * Runs the converter_zeph program as a child process and judges it by exit status, printed text
 * and the files it leaves. Each run works in a temporary folder, so relative names and default
 * file names resolve there. The written JSON is parsed again to check its layout and members, and
 * in one test it is also loaded as a board. Sources that cannot be converted have to end in a
 * failing status.
 */
#include "core/common/json.h"
#include "core/filemanager/boardfiles.h"

#include "boardfixtures.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace tarnis;

namespace {

struct ProcessResult {
    int status;
    QString output;
};

// Blocks until the program ends, for at most 30 seconds. Both output channels are merged, so error
// messages can be looked up in `output` too. A crash gives status -1, which differs from the 0 and
// 1 the tests expect.
ProcessResult converter(const QStringList& args, const QString& cwd)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString::fromStdString(tarnis::testing::dist_path("converter_zeph")), args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// True when the members of every object of `v` are in name order.
bool sorted(const rapidjson::Value& v)
{
    // Names compare byte by byte and only a strictly smaller one fails, so equal neighbours pass:
    // "a", "a" is sorted, "b", "a" is not. Arrays keep their own order but their items are
    // searched for objects; scalars and empty containers count as sorted.
    if (v.IsObject()) {
        std::string last;
        for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
            if (it != v.MemberBegin() && std::string(it->name.GetString()) < last)
                return false;
            last = it->name.GetString();
            if (!sorted(it->value))
                return false;
        }
    } else if (v.IsArray()) {
        for (const auto& item : v.GetArray())
            if (!sorted(item))
                return false;
    }
    return true;
}

}  // namespace

TEST(ConverterZeph, ConvertsBothLayouts)
{
    for (const char* name : {"zeph_normal.json", "zeph_new.json"}) {
        SCOPED_TRACE(name);
        QTemporaryDir tmp;
        QFile::copy(QString::fromStdString(tarnis::testing::data_path(std::string("boards/") + name)),
                    QDir(tmp.path()).filePath("elements.json"));
        // No source or destination is named, so this also covers the defaults: elements.json is
        // read and converted.json written in the working folder. `--validate` stands here without
        // a schema path.
        ProcessResult run = converter({"--validate", "--reference"}, tmp.path());
        ASSERT_EQ(run.status, 0) << run.output.toStdString();
        const QByteArray text = boardfixtures::read_bytes(QDir(tmp.path()).filePath("converted.json").toStdString());
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.endsWith('\n'));
        // Pins the exact layout: one space per nesting level, members in name order, and a whole
        // number keeping its decimal part as 10.0.
        EXPECT_TRUE(text.startsWith("{\n \"elements\": [\n  {\n   \"center\": [\n    10.0,"));
        // The cast matters where char is signed: byte 0xC3 would be -61 there and pass the
        // comparison, though it is not ASCII.
        for (char c : text)
            ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80);
        rapidjson::Document doc = json::parse(text.toStdString());
        EXPECT_TRUE(sorted(doc));
        EXPECT_STREQ(doc["version"].GetString(), "1.1.0");
        const auto& first = doc["elements"][0]["pins"][0]["iv_curves"][0];
        EXPECT_TRUE(first["is_reference"].GetBool());
        EXPECT_FALSE(first["measurement_settings"].HasMember("n_points"));
        EXPECT_FALSE(first["measurement_settings"].HasMember("number_points"));
        // Loads as a board (with the version warning).
        EXPECT_NO_THROW(
            core::filemanager::load_board_from_veze(QDir(tmp.path()).filePath("converted.json").toStdString()));
    }
}

TEST(ConverterZeph, OptionsAndFailures)
{
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    QFile::copy(QString::fromStdString(tarnis::testing::data_path("boards/zeph_normal.json")), dir.filePath("in.json"));
    ProcessResult run = converter({"--source", "in.json", "--destination", "out.json"}, tmp.path());
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    rapidjson::Document doc =
        json::parse(boardfixtures::read_bytes(dir.filePath("out.json").toStdString()).toStdString());
    // Without `--reference` the member is left out altogether, not written as false.
    EXPECT_FALSE(doc["elements"][0]["pins"][0]["iv_curves"][0].HasMember("is_reference"));

    EXPECT_NE(converter({"--source", "absent.json"}, tmp.path()).status, 0);
    EXPECT_NE(converter({"--source", "in.json", "--destination", "no/dir/out.json"}, tmp.path()).status, 0);
    // An output that fails the schema: the file stays written, the status reports the failure.
    boardfixtures::write_file(dir, "strict.json", R"({"type":"object","required":["absent"]})");
    // Here `--validate` takes a schema file, found relative to the working folder. It demands a
    // member "absent" that the converted board lacks, so validation must fail.
    run = converter({"--source", "in.json", "--destination", "v.json", "--validate", "strict.json"}, tmp.path());
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.output.contains("The input file has invalid format"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("v.json")));
    run = converter({"--help"}, tmp.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.output.contains("Convert Korvel Zeph format to Tarnis format"));
    EXPECT_TRUE(run.output.contains("Set source file IVC curves as REFERENCE curves in output file"));
}

// Sources that are no regular file: /dev/zero used to grow to 4 GB, a folder gave
// "std::length_error: basic_string::_M_replace_aux".
TEST(ConverterZeph, SourcesThatAreNoRegularFile)
{
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so
    // the refusal must not depend on such an open.
    ASSERT_EQ(::mkfifo(dir.filePath("fifo.json").toLocal8Bit().constData(), 0600), 0);
    // Through the link the check has to look at the target, since the link's own name looks like
    // an ordinary JSON file.
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.json")));
    ASSERT_TRUE(dir.mkdir("folder"));
    for (const QString& source :
         {QString("/dev/zero"), dir.filePath("zero.json"), dir.filePath("fifo.json"), dir.filePath("folder")}) {
        SCOPED_TRACE(source.toStdString());
        ProcessResult run = converter({"--source", source, "--destination", "out.json"}, tmp.path());
        EXPECT_EQ(run.status, 1);
        // The message repeats the source as it was given, so for the link it names zero.json and
        // not /dev/zero.
        EXPECT_EQ(run.output.trimmed(), "OSError: Cannot read board file " + source + ": not a regular file");
    }
    // All four runs share this destination, so one check after the loop shows that none of them
    // created it.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.json")));
}
