// Hostile board files: bombs, oversized pictures, special files, and the unpack folders of
// killed processes.

#include "core/filemanager/archive.h"
#include "core/filemanager/boardfiles.h"

#include "boardfixtures.h"
#include "support/smalldisk.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>

using namespace tarnis;
using namespace tarnis::core::filemanager;
using namespace boardfixtures;

namespace {

void make_zip(const std::string& path, const std::vector<std::pair<std::string, QByteArray>>& members)
{
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, content] : members) {
        zip_source_t* s = zip_source_buffer(z, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Sets the uncompressed size that the central directory gives for the member `name`.
void claim_size(const std::string& path, const QByteArray& name, std::uint32_t size)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    for (int at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4))
        if (bytes.mid(at + 46, name.size()) == name)
            for (int i = 0; i < 4; ++i)
                bytes[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    f.seek(0);
    f.write(bytes);
}

std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray be32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * (3 - i))) & 0xff);
    return b;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG whose header claims width x height pixels; a few bytes, gigabytes once decoded.
QByteArray png_claiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + chunk("IEND", {});
}

Board one_pin_board_for_safety()
{
    Measurement m(MeasurementSettings(10000, 475.0, 5.0, 100), IVCurve({0.001, -0.001}, {1.0, -1.0}));
    m.is_reference = true;
    return Board({Element({std::make_shared<Pin>(3, 4, std::vector<Measurement>{m}, "Точка")})});
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        _old_tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());  // the unpack folders land here
        reset_image_source_path();
    }
    void TearDown() override
    {
        release_extraction_folders();
        if (_old_tmpdir.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", _old_tmpdir);
    }
    std::string path(const QString& name) const { return QDir(files.path()).filePath(name).toStdString(); }
    QStringList unpack_folders() const
    {
        return QDir(temp.path()).entryList({"tarnis-board-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir files, temp;

private:
    QByteArray _old_tmpdir;
};

std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

// A small archive whose document unpacks to gigabytes used to be unpacked and parsed until the
// memory ran out (SIGSEGV), leaving the unpacked file behind.
TEST_F(HostileFiles, DocumentBombsFailWithOneLineAndLeaveNothing)
{
    const QByteArray document = QByteArray::fromStdString(board_document_text(Board()));
    const QByteArray picture = "not decoded before the document is read";

    const std::string claimed = path("claimed.uzf");
    make_zip(claimed, {{"claimed.json", document}, {"claimed.png", picture}});
    claim_size(claimed, "claimed.json", 1900u << 20);  // 1.9 GB of zeros, as the archive says

    const std::string broken = path("broken.uzf");
    make_zip(broken, {{"broken.png", picture}, {"broken.json", "{\"elements\": [0, 0, 0"}});

    struct Case {
        std::string file, message;
    };
    for (const Case& c : {Case{claimed, "is larger than 1024 MiB"}, Case{broken, "Invalid JSON"}}) {
        SCOPED_TRACE(c.file);
        const std::string error = error_of([&] { load_board_from_veze(c.file); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(unpack_folders(), QStringList());
    }
}

// A 60000 x 60000 picture used to take 4 GB and most of a minute; its size is read first and
// the board's points load without it.
TEST_F(HostileFiles, PictureBombsAreRefusedAndThePointsStillLoad)
{
    const QByteArray bomb = png_claiming(60000, 60000);
    Board board = one_pin_board_for_safety();
    const std::string document = board_document_text(board);
    const std::string archive = path("bomb.uzf");
    make_zip(archive, {{"bomb.json", QByteArray::fromStdString(document)}, {"bomb.png", bomb}});

    QElapsedTimer timer;
    timer.start();
    BoardFile loaded = read_board_file(archive);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(loaded.board.elements, board.elements);
    EXPECT_FALSE(loaded.board.has_image());
    ASSERT_EQ(loaded.warnings.size(), 1u);
    EXPECT_NE(loaded.warnings[0].find("60000 x 60000 pixels (at most 100 megapixels"), std::string::npos)
        << loaded.warnings[0];
    EXPECT_EQ(image_source_path(), std::string());  // the bomb is not stored again at the next save

    // Attaching it as the board picture fails and changes nothing.
    const std::string png = write_file(QDir(files.path()), "bomb.png", bomb);
    Board target = one_pin_board_for_safety();
    EXPECT_THROW(add_image_to_veze(png, target), ImageTooLargeError);
    EXPECT_FALSE(target.has_image());
    EXPECT_EQ(image_source_path(), std::string());

    // A picture at the bound's side of the line is read.
    const QImage fine = small_image();
    QByteArray fine_png;
    QBuffer buffer(&fine_png);
    buffer.open(QIODevice::WriteOnly);
    fine.save(&buffer, "PNG");
    EXPECT_NO_THROW(add_image_to_veze(write_file(QDir(files.path()), "fine.png", fine_png), target));
    EXPECT_TRUE(target.has_image());
}

// Only regular files are read: a FIFO used to hang, /dev/zero to fill the memory.
TEST_F(HostileFiles, SpecialFilesAreRefused)
{
    const QDir dir(files.path());
    ASSERT_EQ(::mkfifo(dir.filePath("fifo.json").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.filePath("fifo.uzf").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.json")));
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.uzf")));
    ASSERT_TRUE(dir.mkdir("folder.json"));
    // A document beside which a FIFO poses as its picture.
    write_file(dir, "pic.json", QByteArray::fromStdString(board_document_text(one_pin_board_for_safety())));
    ASSERT_EQ(::mkfifo(dir.filePath("pic.png").toLocal8Bit().constData(), 0600), 0);

    for (const char* name : {"fifo.json", "fifo.uzf", "zero.json", "zero.uzf", "folder.json"}) {
        SCOPED_TRACE(name);
        const std::string error = error_of([&] { load_board_from_veze(path(name)); });
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
    EXPECT_FALSE(load_board_from_veze(path("pic.json")).has_image());  // not taken for its picture
    Board board = one_pin_board_for_safety();
    EXPECT_THROW(add_image_to_veze(path("pic.png"), board), ImageError);
}

// The unpack folder of a killed process stays in the temporary folder; the next process
// removes those whose process is gone, and only those.
TEST_F(HostileFiles, StaleUnpackFoldersAreRemoved)
{
    QProcess gone;
    gone.start("sh", {"-c", "echo $$"});
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 dead = gone.readAllStandardOutput().trimmed().toLongLong();
    QProcess child;
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());
    const QDir temp(this->temp.path());
    // The pid of a finished process is not reused at once; a fresh sleeper is alive.
    const QString stale = QStringLiteral("tarnis-board-%1-AbC123").arg(dead > 0 ? dead : 999999);
    const QString alive = QStringLiteral("tarnis-board-%1-XyZ789").arg(child.processId());
    const QString own = QStringLiteral("tarnis-board-%1-Own456").arg(QCoreApplication::applicationPid());
    const QString other = QStringLiteral("tarnis-board-Legacy");
    for (const QString& name : {stale, alive, own, other}) {
        ASSERT_TRUE(temp.mkdir(name));
        write_file(QDir(temp.filePath(name)), "board.png", "x");
    }
    remove_stale_extraction_folders();
    EXPECT_FALSE(temp.exists(stale));
    EXPECT_TRUE(temp.exists(alive));
    EXPECT_TRUE(temp.exists(own));
    EXPECT_TRUE(temp.exists(other));
    child.kill();
    child.waitForFinished();
}

// A full temporary folder used to be reported as "Unknown error".
TEST_F(HostileFiles, FullTemporaryFolderIsNamed)
{
    tarnis::testing::SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not();
    const std::string archive = path("board.uzf");
    make_zip(archive, {{"board.json", QByteArray::fromStdString(board_document_text(one_pin_board_for_safety()))},
                       {"board.png", QByteArray(20000, 'p')}});
    qputenv("TMPDIR", disk.path().toLocal8Bit());
    for (std::uint64_t free_bytes : {4096u, 0u}) {
        SCOPED_TRACE(free_bytes);
        disk.fill_leaving(free_bytes);
        const std::string error = error_of([&] { load_board_from_veze(archive); });
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_EQ(error.find("Unknown error"), std::string::npos) << error;
        EXPECT_EQ(disk.entries(), QStringList());
    }
}

// A damaged archive whose picture member no longer has the document's name used to load as a
// board without a picture, without a word.
TEST_F(HostileFiles, PictureThatIsNotTakenIsWarnedAbout)
{
    const std::string archive = path("board.uzf");
    make_zip(archive, {{"board.json", QByteArray::fromStdString(board_document_text(one_pin_board_for_safety()))},
                       {"boarc.png", QByteArray("\x89PNG")}});
    BoardFile loaded = read_board_file(archive);
    EXPECT_FALSE(loaded.board.has_image());
    ASSERT_EQ(loaded.warnings.size(), 1u);
    EXPECT_EQ(
        loaded.warnings[0],
        "The archive member boarc.png is not a picture of the board document; the board is loaded without a picture");
}
