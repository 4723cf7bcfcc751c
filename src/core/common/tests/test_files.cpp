/*
 * Exercises atomic writing and bounded reading on real temporary folders and judges the result by
 * what is left on disk. The failure tests on existing files first store kOld in the target, then
 * provoke an error through a filled disk or a file size limit, and finally compare the target's
 * bytes and the folder listing, so a damaged target and a forgotten temporary file both show up.
 * The other tests offer a FIFO, a device, a link or a folder, which both the reader and the writer
 * have to refuse with an OSError.
 */
#include "core/common/errors.h"
#include "core/common/files.h"

#include "support/smalldisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnis;

namespace {

// A file that can't be opened reads as an empty array, which the comparisons with kOld or "new"
// then report as a mismatch.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The ASSERT macros return from this helper only, so the calling test goes on after a failure
// here. The file is closed when f is destroyed, so its bytes have left Qt's buffer before the
// caller continues.
void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

const QByteArray kOld = "the old file, which must survive\n";

}  // namespace

// A full disk: small writes used to be reported as written (the buffered writer's error was
// lost), the old file replaced by a short one.
TEST(AtomicFile, FullDiskLeavesTheOldFileAndReports)
{
    struct Case {
        std::uint64_t free_bytes;
        std::size_t size;
    };
    // With 0 bytes free nothing fits, and 100 bytes are few enough to sit in a buffer until it is
    // flushed. With 8192 free, 10681 bytes run out of room 2489 bytes before the end, so the
    // failure comes after a part was stored.
    const Case cases[] = {{0, 100}, {0, 10681}, {8192, 10681}, {8192, 300000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.free_bytes << " bytes free, " << c.size << " bytes written");
        tarnis::testing::SmallDisk disk;
        // The skip returns from the whole test, not just from this case.
        if (!disk.mounted())
            GTEST_SKIP() << disk.why_not();
        const QString target = disk.file(QStringLiteral("board.uzf"));
        // The old file has to be stored before the disk is filled, since afterwards there may be
        // no room for it.
        put(target, kOld);
        disk.fill_leaving(c.free_bytes);
        const std::string bytes(c.size, 'n');
        try {
            files::write_file_atomically(target.toStdString(), bytes);
            ADD_FAILURE() << "no error";
        } catch (const OSError& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot write " + target.toStdString()), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(read_all(target), kOld);
        EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("board.uzf")});  // no temporary file left
    }
}

TEST(AtomicFile, FitsOnAnAlmostFullDisk)
{
    tarnis::testing::SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not();
    const QString target = disk.file(QStringLiteral("a.ini"));
    put(target, kOld);
    // 65536 bytes stay free, plenty for three new bytes, so this shows that a small disk alone is
    // no reason to fail.
    disk.fill_leaving(64 * 1024);
    files::write_file_atomically(target.toStdString(), "new");
    EXPECT_EQ(read_all(target), "new");
}

// The same on any machine: a file size limit makes the write past it fail.
TEST(AtomicFile, InjectedWriteFailureLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(QStringLiteral("out.json"));
    put(target, kOld);
    for (std::size_t size : {5000u, 70000u}) {
        SCOPED_TRACE(size);
        {
            // The inner braces end the limit before the folder is inspected. Both sizes pass 4096
            // bytes: 5000 by only 904, 70000 by many times.
            tarnis::testing::FileSizeLimit limit(4096);
            EXPECT_THROW(files::write_file_atomically(target.toStdString(), std::string(size, 'x')), OSError);
        }
        EXPECT_EQ(read_all(target), kOld);
        // QDir::Hidden matters here: without it a leftover whose name starts with a dot would go
        // unnoticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.json")});
    }
    {
        files::AtomicFile file(target.toStdString());
        file.write("abandoned");
    }  // destroyed without commit
    EXPECT_EQ(read_all(target), kOld);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.json")});
}

// Only regular files of a bounded size are read: a FIFO would hang, /dev/zero never ends.
TEST(ReadRegularFile, RefusesSpecialAndOversizedFiles)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    const QString fifo = d.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString link = d.filePath(QStringLiteral("zero.ini"));
    // The link's own name looks like an ordinary settings file, so the refusal can't rest on the
    // path.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    const QString big = d.filePath(QStringLiteral("big.ini"));
    put(big, QByteArray(2000, 'b'));
    const QString small = d.filePath(QStringLiteral("small.ini"));
    put(small, "x=1\n");

    struct Case {
        QString path;
        const char* message;
    };
    // The limit passed below is 1000, so the 2000 bytes of big.ini are too many, while the 4 bytes
    // of small.ini pass at the end.
    const Case refused[] = {{fifo, "not a regular file"},
                            {link, "not a regular file"},
                            {QStringLiteral("/dev/zero"), "not a regular file"},
                            {dir.path(), "not a regular file"},
                            {big, "larger than 1000 bytes"},
                            {d.filePath(QStringLiteral("missing.ini")), "No such file"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            files::read_regular_file(c.path.toStdString(), 1000, "settings file");
            ADD_FAILURE() << "read";
        } catch (const OSError& e) {
            const std::string text = e.what();
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test: the message must begin with the description and the path.
            EXPECT_EQ(text.rfind("Cannot read settings file " + c.path.toStdString() + ": ", 0), 0u) << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
    }
    EXPECT_EQ(files::read_regular_file(small.toStdString(), 1000, "settings file"), "x=1\n");
}

// Writing "over" a device, a FIFO or a folder used to rename the new file over it: a report
// written to /dev/null replaced the machine's null device with a regular file.
TEST(AtomicFile, RefusesToReplaceWhatIsNotARegularFile)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    const QString fifo = d.filePath(QStringLiteral("fifo.csv"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString folder = d.filePath(QStringLiteral("folder.csv"));
    ASSERT_TRUE(d.mkdir(QStringLiteral("folder.csv")));
    const QString link = d.filePath(QStringLiteral("link.csv"));
    ASSERT_TRUE(QFile::link(fifo, link));

    for (const QString& path : {fifo, folder, link}) {
        SCOPED_TRACE(path.toStdString());
        try {
            files::write_file_atomically(path.toStdString(), "bytes");
            ADD_FAILURE() << "written";
        } catch (const OSError& e) {
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }
        // The second route to the same target: a finished temporary file is moved over it. A
        // refusal must also delete that temporary file, which the check after the throw confirms.
        const std::string temp = files::temporary_path_beside(path.toStdString());
        put(QString::fromStdString(temp), "staged");
        EXPECT_THROW(files::replace_file(temp, path.toStdString()), OSError);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(temp)));
    }
    // The refusals alone don't prove that nothing was touched, so the kind of each target is
    // checked again afterwards.
    struct stat st {};
    ASSERT_EQ(::stat(fifo.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // QDir::System makes the listing include FIFOs and other special entries, so a leftover of
    // such a kind is counted too.
    EXPECT_EQ(d.entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".part")).size(), 0);
}
