/*
 * Checks unpacking and atomic writing against real files in temporary folders. make_zip() builds
 * archives directly with libzip, so they can hold member names and layouts that a board save would
 * not produce. Each successful unpack hands over an extraction folder, which the test must give
 * back through release_extraction_folder().
 */
#include "core/filemanager/archive.h"

#include "boardfixtures.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <zip.h>

using namespace tarnis;
using namespace tarnis::core::filemanager;

namespace {

// Writes a ZIP with the given (name, content) members, deflated when `deflate`.
void make_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members,
              bool deflate = false)
{
    int code = 0;
    // Truncating lets a test build one archive after another under the same path.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, content] : members) {
        // libzip neither copies nor frees this buffer (last argument 0) and reads it only in
        // zip_close, so `members` must stay alive until then.
        zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
        zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << name;
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

}  // namespace

TEST(Archive, UnpacksStoredAndDeflatedMembersUnderTheirBaseNames)
{
    QTemporaryDir tmp;
    for (bool deflate : {false, true}) {
        const std::string path = QDir(tmp.path()).filePath("a.uzf").toStdString();
        const std::string big(100000, 'x');
        // The bare folder entry yields no file, and a.json loses its folder, so three members give
        // two files.
        make_zip(path, {{"folder/", ""}, {"folder/a.json", "{}"}, {"a.png", big}}, deflate);
        auto [folder, files] = unpack_archive(path);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0], QDir(QString::fromStdString(folder)).filePath("a.json").toStdString());
        EXPECT_EQ(boardfixtures::read_bytes(files[0]), "{}");
        EXPECT_EQ(boardfixtures::read_bytes(files[1]).toStdString(), big);
        release_extraction_folder(folder);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder)));
    }
}

TEST(Archive, RefusesMembersThatWouldLandOutside)
{
    QTemporaryDir tmp;
    // A fresh tag keeps files left in the shared temporary folder by another run from being taken
    // for this one's.
    const std::string tag = QUuid::createUuid().toString(QUuid::Id128).toStdString();
    const std::string evil = "evil-" + tag;
    // A plain parent step, one hidden behind a folder, an absolute path, a drive letter and a
    // backslash.
    const std::string names[] = {"../" + evil, "a/../../" + evil, "/tmp/" + evil, "C:/" + evil, "..\\" + evil};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = QDir(tmp.path()).filePath("bad.uzf").toStdString();
        // The good member comes first, so a refusal must also hold once an acceptable one has been
        // seen.
        make_zip(path, {{"ok.json", "{}"}, {name, "gotcha"}});
        try {
            unpack_archive(path);
            ADD_FAILURE() << "accepted";
        } catch (const ArchiveError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath(QString::fromStdString(evil))));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString("/tmp/" + evil)));
        EXPECT_FALSE(QFileInfo::exists(QDir(tmp.path()).filePath(QString::fromStdString(evil))));
    }
}

TEST(Archive, RefusesOversizedAndAmbiguousArchives)
{
    QTemporaryDir tmp;
    const std::string path = QDir(tmp.path()).filePath("big.uzf").toStdString();
    // Each member has 600 bytes and deflates to far less, so the limit of 1000 is exceeded only by
    // the sum of the unpacked sizes. A limit of exactly 1200 is still accepted.
    make_zip(path, {{"a.json", std::string(600, 'a')}, {"b.png", std::string(600, 'b')}}, true);
    EXPECT_THROW(unpack_archive(path, 1000), ArchiveError);
    EXPECT_NO_THROW(release_extraction_folder(unpack_archive(path, 1200).first));

    // Both members would unpack to a.json, and one would overwrite the other.
    make_zip(path, {{"x/a.json", "{}"}, {"y/a.json", "[]"}});
    EXPECT_THROW(unpack_archive(path), ArchiveError);
}

TEST(Archive, AtomicWriteReplacesOnlyWhenComplete)
{
    QTemporaryDir tmp;
    const std::string path = QDir(tmp.path()).filePath("f.bin").toStdString();
    write_file_atomically(path, "first");
    write_file_atomically(path, "second");
    EXPECT_EQ(boardfixtures::read_bytes(path), "second");
    EXPECT_THROW(write_file_atomically(QDir(tmp.path()).filePath("missing/f.bin").toStdString(), "x"), OSError);
    // Hidden files are listed too, so a leftover temporary file would show.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f.bin"});
}
