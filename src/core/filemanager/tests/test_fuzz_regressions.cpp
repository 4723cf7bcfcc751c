// Inputs that once made the fuzz targets fail; each must now load or fail with an error.

#include "core/common/json.h"
#include "core/filemanager/archive.h"
#include "core/filemanager/boardfiles.h"
#include "core/utils/zeph.h"

#include "support/testing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tarnis;

namespace {

// Gives full paths, sorted by name so that the inputs run in the same order each time. An empty
// folder gives an empty list, and the loops over it then do nothing.
QStringList inputs(const char* target)
{
    QDir dir(QString::fromStdString(tarnis::testing::data_path(std::string("fuzz/") + target)));
    QStringList out;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

// Copies the input to a temporary file named "input" plus the suffix, so that the same bytes can
// be offered as a .json or a .uzf file. Only Error counts as a proper refusal; another exception
// type leaves this function and fails the test.
void load_as(const QString& input, const char* suffix)
{
    QTemporaryDir tmp;
    const QString path = QDir(tmp.path()).filePath(QStringLiteral("input") + suffix);
    QFile::copy(input, path);
    try {
        core::filemanager::load_board_from_veze(path.toStdString());
    } catch (const Error&) {
    }
}

}  // namespace

TEST(FuzzRegressions, LoaderInputs)
{
    for (const QString& input : inputs("load_json"))
        load_as(input, ".json");
    for (const QString& input : inputs("load_uzf"))
        load_as(input, ".uzf");
    // The zero-significand input reads its number as zero.
    for (const QString& input : inputs("load_json"))
        if (input.endsWith("zero-significand-exponent")) {
            QFile f(input);
            f.open(QIODevice::ReadOnly);
            const QByteArray bytes = f.readAll();
            // Only the bytes before the first 0xD0 byte are parsed.
            EXPECT_EQ(json::parse(bytes.left(bytes.indexOf('\xd0')).toStdString()).GetDouble(), 0.0);
        }
}

TEST(FuzzRegressions, ZephInputs)
{
    for (const QString& input : inputs("zeph")) {
        SCOPED_TRACE(input.toStdString());
        try {
            rapidjson::Document doc = json::parse_file(input.toStdString());
            // The inner try lets convert_zeph_2 run even when convert_zeph refuses the document. A
            // parse failure goes to the outer catch and skips both.
            try {
                core::utils::convert_zeph(doc, "1.1.1", true);
            } catch (const Error&) {
            }
            core::utils::convert_zeph_2(doc, "1.1.1", true);
        } catch (const Error&) {
        }
    }
}
