/*
 * Runs boards through saving and loading on real files, and checks the archive bytes, the image
 * handling, the errors and what a failed save leaves behind. Loading a document with an image
 * beside it, or adding an image, remembers that image's path, and a later save copies the bytes
 * from there. That memory outlives a single board, so the fixture resets it before each test.
 * Failure tests compare both the old archive's bytes and the folder listing, since a save must
 * neither damage the target nor leave temporary files.
 */
#include "core/common/json.h"
#include "core/filemanager/archive.h"
#include "core/filemanager/boardfiles.h"

#include "boardfixtures.h"
#include "support/smalldisk.h"
#include "support/testing.h"
#include "ziptestreader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>

using namespace tarnis;
using namespace tarnis::core::filemanager;
using namespace boardfixtures;

namespace {

// Encodes in memory, so a test can write the bytes under a name of its choice and compare them
// later with an archive member.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Each call makes a new pin, so changing the pin of one board does not reach another. The Cyrillic
// comment takes non-ASCII text through each test that uses it.
Board one_pin_board()
{
    Measurement m(MeasurementSettings(10000, 475.0, 5.0, 100), IVCurve({0.001, -0.001}, {1.0, -1.0}));
    m.is_reference = true;
    return Board({Element({std::make_shared<Pin>(3, 4, std::vector<Measurement>{m}, "Точка")})});
}

class BoardFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // A source remembered by an earlier test would otherwise be written into this test's
        // archives.
        reset_image_source_path();
    }
    QDir dir() const { return QDir(tmp.path()); }
    std::string path(const QString& name) const { return dir().filePath(name).toStdString(); }
    QTemporaryDir tmp;
};

}  // namespace

TEST(BoardDocumentText, MatchesTheStoredFixture)
{
    // One curve holds NaN, both infinities and an ordinary fraction, and the fifth setting is the
    // optional one, so the stored file pins down how each of them is written.
    Measurement m(MeasurementSettings(10000, 475.0, 5.0, 100, 0.25),
                  IVCurve({std::nan(""), -std::numeric_limits<double>::infinity()},
                          {std::numeric_limits<double>::infinity(), 0.1}));
    m.comment = "Опорная 𝄞";
    m.is_reference = true;
    Element element({std::make_shared<Pin>(1.5, 2, std::vector<Measurement>{m}, "Вход \"A\"")});
    element.name = "R1";
    Board board({element, Element()});
    const std::string text = board_document_text(board);
    // Compared byte for byte: a change in member order, spacing or number format fails here even
    // if the document still loads.
    EXPECT_EQ(QByteArray::fromStdString(text), read_bytes(tarnis::testing::data_path("boards/cyrillic_nan.json")));
    // Cyrillic letters and the clef must come out as escapes, which keeps the document pure ASCII.
    for (char c : text)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80);
    // Reads back to the same board (NaN compared by text).
    Board back = Board::create_from_json(json::parse(text));
    EXPECT_EQ(board_document_text(back), text);
}

TEST_F(BoardFiles, RandomBoardsSurviveSaveAndLoad)
{
    // The trace prints the seed, and random_board(seed) then rebuilds the failing board. From the
    // second seed on, each save also replaces an existing archive.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Board board = random_board(seed);
        std::string written = save_board_to_veze(path("random"), board);
        // The name was given without an extension; the save adds it and returns the path really
        // used.
        EXPECT_EQ(written, path("random.uzf"));
        Board back = load_board_from_veze(written);
        EXPECT_EQ(back, board);
        EXPECT_FALSE(back.has_image());
    }
}

TEST_F(BoardFiles, ArchiveMembersSeenByAnIndependentReader)
{
    const QByteArray jpeg = encoded(small_image(), "JPG");
    // The document and the picture share the base name "a", which is how the load finds the image
    // and remembers its path.
    write_file(dir(), "a.json", QByteArray::fromStdString(board_document_text(one_pin_board())));
    write_file(dir(), "a.jpg", jpeg);
    Board board = load_board_from_veze(path("a.json"));
    ASSERT_TRUE(board.has_image());
    EXPECT_EQ(image_source_path(), path("a.jpg"));

    std::string written = save_board_to_veze(path("b"), board);
    ASSERT_EQ(written, path("b.uzf"));
    auto members = ziptest::read_members(written);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "b.json");
    // Method 0 is ZIP's "stored": the member data lies in the archive uncompressed.
    EXPECT_EQ(members[0].method, 0);
    EXPECT_EQ(members[0].data.toStdString(), board_document_text(board));
    // The member is called .png although it holds JPEG bytes, so whoever reads it must go by the
    // content and not by the extension.
    EXPECT_EQ(members[1].name, "b.png");
    EXPECT_EQ(members[1].method, 0);
    EXPECT_EQ(members[1].data, jpeg);  // the source file's bytes, unchanged

    Board again = load_board_from_veze(written);
    // JPEG is lossy, but both loads decode the same bytes, so the pixels match exactly. Encoding
    // the picture again on saving could break this.
    EXPECT_EQ(again.image, board.image);
    // Rebuilding both boards from their elements leaves the images out of the comparison.
    EXPECT_EQ(Board(again.elements), Board(board.elements));
}

TEST_F(BoardFiles, ArchiveNamesAndImagelessBoards)
{
    // An extension already present is not added a second time.
    std::string written = save_board_to_veze(path("plain.uzf"), one_pin_board());
    EXPECT_EQ(written, path("plain.uzf"));
    auto members = ziptest::read_members(written);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, "plain.json");
    EXPECT_FALSE(load_board_from_veze(written).has_image());

    // Without a remembered source the image is written as PNG.
    Board with_image = one_pin_board();
    // Set directly on the board, the image has no file behind it whose bytes could be copied.
    with_image.image = small_image();
    // Repeated extensions are all stripped for the member names: x.uzf.uzf gives x.json and x.png.
    written = save_board_to_veze(path("x.uzf.uzf"), with_image);
    members = ziptest::read_members(written);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "x.json");
    EXPECT_EQ(members[1].name, "x.png");
    EXPECT_TRUE(members[1].data.startsWith("\x89PNG"));
    // PNG keeps the pixels exact, but the decoder may choose another pixel format; converting
    // first makes == compare colours only.
    EXPECT_EQ(load_board_from_veze(written).image.convertToFormat(QImage::Format_RGB32), small_image());
}

TEST_F(BoardFiles, ImageBesideTheDocument)
{
    write_file(dir(), "a.json", QByteArray::fromStdString(board_document_text(one_pin_board())));
    write_file(dir(), "a.png", encoded(small_image(qRgb(1, 2, 3)), "PNG"));
    // This name merely starts with "a", and the next one merely contains ".PNG"; neither may be
    // taken for the image of a.json.
    write_file(dir(), "ab.png", encoded(small_image(qRgb(9, 9, 9)), "PNG"));
    write_file(dir(), "a.PNG.txt", "x");
    FileVEZEFormat source(path("a.json"));
    EXPECT_EQ(source.img_pth, path("a.png"));
    EXPECT_EQ(detect_format(path("a.json")), Formats::VEZE);
    // Pixel (0, 0) has the fill colour, which differs between the two pictures; the red pixel at
    // (1, 1) is the same in both.
    EXPECT_EQ(load_board_from_veze(path("a.json")).image.pixel(0, 0), qRgb(1, 2, 3));
}

TEST_F(BoardFiles, ZephDocumentsLoadConverted)
{
    for (const char* name : {"zeph_normal.json", "zeph_new.json"}) {
        SCOPED_TRACE(name);
        QTemporaryDir folder;
        // Each document is copied into a folder of its own, because the image is looked up beside
        // the document and the test data folder should stay untouched.
        QFile::copy(QString::fromStdString(tarnis::testing::data_path(std::string("boards/") + name)),
                    QDir(folder.path()).filePath("elements.json"));
        write_file(QDir(folder.path()), "image.png", encoded(small_image(), "PNG"));
        const std::string file = QDir(folder.path()).filePath("elements.json").toStdString();
        EXPECT_EQ(detect_format(file), std::string(name) == "zeph_new.json" ? Formats::NEW_ZEPH : Formats::NORMAL_ZEPH);

        Board board = load_board_from_veze(file);
        EXPECT_TRUE(board.has_image());
        ASSERT_EQ(board.elements.size(), 2u);
        EXPECT_EQ(board.elements[0].name, "R1");
        EXPECT_FALSE(board.elements[0].width);
        const auto& pins = board.elements[0].pins;
        ASSERT_EQ(pins.size(), 2u);
        EXPECT_EQ(pins[0]->comment, "Вход");
        ASSERT_EQ(pins[0]->measurements.size(), 1u);
        // A pin's only measurement becomes the reference. With two, as on the next pin, just the
        // first one is.
        EXPECT_TRUE(pins[0]->measurements[0].reference());  // forced: no separate reference
        EXPECT_EQ(pins[0]->measurements[0].settings, MeasurementSettings(10000, 4750.0, 5.0, 100));
        ASSERT_EQ(pins[1]->measurements.size(), 2u);
        EXPECT_TRUE(pins[1]->measurements[0].reference());
        EXPECT_FALSE(pins[1]->measurements[1].reference());
        EXPECT_EQ(pins[1]->measurements[1].is_dynamic, true);
        EXPECT_EQ(board.elements[1].bounding_zone->size(), 2u);

        // With the third argument false the document is refused instead of converted. Validation
        // reports it first; with validation off as well, reading stops at an absent member with
        // KeyError.
        EXPECT_THROW(load_board_from_veze(file, true, false), ValidationError);
        EXPECT_THROW(load_board_from_veze(file, false, false), KeyError);
    }
}

TEST_F(BoardFiles, LoadFailures)
{
    write_file(dir(), "good.json", QByteArray::fromStdString(board_document_text(one_pin_board())));
    write_file(dir(), "good.png", encoded(small_image(), "PNG"));
    ASSERT_NO_THROW(load_board_from_veze(path("good.json")));
    // Taken after a good load, so the last check can tell "left alone" from "cleared".
    const auto remembered = image_source_path();

    write_file(dir(), "bad.json", R"({"elements":[{"pins":[]}]})");
    write_file(dir(), "broken.json", R"({"elements":)");
    // The pin has no "y". With validation on this is a ValidationError; with it off the reader
    // itself meets the gap and throws KeyError.
    write_file(dir(), "missing.json", R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"iv_curves":[]}]}]})");
    write_file(dir(), "badimage.json", QByteArray::fromStdString(board_document_text(one_pin_board())));
    write_file(dir(), "badimage.png", "not an image");
    write_file(dir(), "notzip.uzf", "not a zip");
    // The document in this folder is good in itself; its path, with .uzf inside a folder name, is
    // what makes the load below end in ArchiveError.
    dir().mkpath("old.uzf.backup");
    write_file(QDir(dir().filePath("old.uzf.backup")), "board.json",
               QByteArray::fromStdString(board_document_text(one_pin_board())));

    try {
        load_board_from_veze(path("bad.json"));
        ADD_FAILURE();
    } catch (const ValidationError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The input file has invalid format: ", 0), 0u) << e.what();
        // 35 is the length of the fixed opening text checked above, so MAX_ERR_MSG_LEN bounds only
        // the part after it.
        EXPECT_LE(std::string(e.what()).size(), 35 + MAX_ERR_MSG_LEN);
    }
    EXPECT_THROW(load_board_from_veze(path("broken.json")), ValueError);
    EXPECT_THROW(load_board_from_veze(path("nothing.json")), OSError);
    EXPECT_THROW(load_board_from_veze(path("missing.json")), ValidationError);
    EXPECT_THROW(load_board_from_veze(path("missing.json"), false), KeyError);
    EXPECT_THROW(load_board_from_veze(path("badimage.json")), ImageError);
    EXPECT_THROW(load_board_from_veze(path("notzip.uzf")), ArchiveError);
    EXPECT_THROW(load_board_from_veze(dir().filePath("old.uzf.backup/board.json").toStdString()), ArchiveError);
    EXPECT_EQ(image_source_path(), remembered);  // failed loads leave the image source alone
}

TEST_F(BoardFiles, AddImageRemembersTheSource)
{
    Board board = one_pin_board();
    const std::string bmp = write_file(dir(), "photo.bmp", encoded(small_image(), "BMP"));
    write_file(dir(), "junk.png", "junk");
    // A picture that cannot be decoded must change neither the board nor the remembered source.
    EXPECT_THROW(add_image_to_veze(path("junk.png"), board), ImageError);
    EXPECT_FALSE(board.has_image());
    EXPECT_FALSE(image_source_path());
    add_image_to_veze(bmp, board);
    EXPECT_EQ(board.image.convertToFormat(QImage::Format_RGB32), small_image());
    EXPECT_EQ(image_source_path(), bmp);
    auto members = ziptest::read_members(save_board_to_veze(path("with_bmp"), board));
    ASSERT_EQ(members.size(), 2u);
    // The BMP file's bytes go into the archive as they are, not converted to PNG.
    EXPECT_EQ(members[1].data, read_bytes(bmp));
}

TEST_F(BoardFiles, FailedSaveKeepsTheOldArchive)
{
    Board board = one_pin_board();
    const std::string target = save_board_to_veze(path("keep"), board);
    const QByteArray before = read_bytes(target);

    // The remembered image source has vanished.
    const std::string source = write_file(dir(), "photo.png", encoded(small_image(), "PNG"));
    add_image_to_veze(source, board);
    board.elements[0].pins[0]->comment = "changed";
    // The board still holds the decoded picture, but the save needs the source file's bytes and
    // fails without them instead of encoding the picture anew.
    QFile::remove(QString::fromStdString(source));
    EXPECT_THROW(save_board_to_veze(target, board), OSError);
    EXPECT_EQ(read_bytes(target), before);
    // The listing includes hidden files, so a temporary file left by the failed save would be
    // seen.
    EXPECT_EQ(dir().entryList(QDir::Files | QDir::Hidden), QStringList{"keep.uzf"});

    // A folder that cannot be written.
    EXPECT_THROW(save_board_to_veze(path("no/such/folder/board"), one_pin_board()), OSError);
}

// A save onto a full disk used to report success and leave a short file (0 bytes with no space
// left, a cut archive with 8 KB left); an injected write failure must be seen the same way.
TEST_F(BoardFiles, FullDiskKeepsTheOldArchiveAndReports)
{
    // Some 11 KB of archive (below the writer's buffer): 14 points with 20-point curves.
    Board board = one_pin_board();
    // The added pins make this board's archive clearly larger than the one-pin archive it is meant
    // to replace, so the limits below are hit by the new archive while the old one fits.
    for (int i = 0; i < 14; ++i) {
        std::vector<double> c(20, 0.001 * i), v(20, 0.5 * i);
        Measurement m(MeasurementSettings(10000, 475.0, 5.0, 100), IVCurve(c, v));
        board.elements[0].pins.push_back(std::make_shared<Pin>(i, i, std::vector<Measurement>{m}));
    }
    board.image = small_image();
    const std::string good = save_board_to_veze(path("good"), one_pin_board());
    const QByteArray old = read_bytes(good);
    {
        // The limit lies just above the old archive's size, so the larger new one breaks off while
        // being written. The block ends the limit's lifetime before the files are checked.
        tarnis::testing::FileSizeLimit limit(static_cast<std::uint64_t>(old.size()) + 100);
        EXPECT_THROW(save_board_to_veze(good, board), OSError);
    }
    EXPECT_EQ(read_bytes(good), old);
    EXPECT_EQ(dir().entryList(QDir::Files | QDir::Hidden), QStringList{"good.uzf"});

    // With nothing free the write cannot begin to store data; with 8 KB free part of the archive
    // fits and the failure comes late.
    for (std::uint64_t free_bytes : {0u, 8192u}) {
        SCOPED_TRACE(free_bytes);
        tarnis::testing::SmallDisk disk;
        // Where no small disk can be mounted the test ends here as skipped; the write limit part
        // above has already run.
        if (!disk.mounted())
            GTEST_SKIP() << disk.why_not();
        const std::string target = disk.file("board.uzf").toStdString();
        // The old archive must be on the disk before the space is filled, or there would be
        // nothing to keep.
        QFile::copy(QString::fromStdString(good), QString::fromStdString(target));
        // Done once, while there is still room: it proves that the archive needs between 8 and 16
        // KB, so the round with 8192 bytes left really runs out of space. The trial file is
        // removed so that only the target remains for the listing at the end.
        if (free_bytes == 0) {
            const std::string fits = disk.file("fits.uzf").toStdString();
            save_board_to_veze(fits, board);
            EXPECT_GT(read_bytes(fits).size(), 8192);  // does not fit into the 8 KB left below
            EXPECT_LT(read_bytes(fits).size(), 16384);
            QFile::remove(QString::fromStdString(fits));
        }
        disk.fill_leaving(free_bytes);
        try {
            save_board_to_veze(target, board);
            ADD_FAILURE() << "saved";
        } catch (const OSError& e) {
            // The message must name the path the caller asked for, not that of a temporary file.
            EXPECT_NE(std::string(e.what()).find("Cannot write " + target), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_bytes(target), old);
        EXPECT_EQ(disk.entries(), QStringList{"board.uzf"});
    }
}

// Schema errors used to name only the rule and the place in pointer form ("'required' failed
// at #/elements/0/pins/0 (schema #/definitions/pin)"); they name the member in operator words.
TEST_F(BoardFiles, ValidationErrorsNameTheMemberInWords)
{
    // Complete settings and a complete measurement, spliced into the longer cases so that each
    // document has one fault only.
    const std::string settings =
        R"({"sampling_rate":10000,"internal_resistance":475,"max_voltage":5,"probe_signal_frequency":100})";
    const std::string measurement = R"({"measurement_settings":)" + settings + R"(,"voltages":[1,2],"currents":[1,2]})";
    struct Case {
        std::string document, message;
    };
    // Messages count from 1 while JSON arrays count from 0: the pin at index 1 of the element at
    // index 0 is "pin 2 of element 1". The message is compared as a whole, so any change of
    // wording must be made here too.
    const Case cases[] = {
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"y":1}]}]})",
         "pin 1 of element 1: member \"iv_curves\" is missing"},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"y":1,"iv_curves":[]},{"x":"1","y":1,"iv_curves":[]}]}]})",
         "member \"x\" of pin 2 of element 1 must be a number, not a text"},
        {R"({"elements":[]})", "the document: member \"version\" is missing"},
        {R"({"version":"1.1.1","elements":{}})", "member \"elements\" must be a list, not an object"},
        {R"({"version":"1.1.1","elements":[{"pins":[],"center":[1,2,3]}]})",
         "member \"center\" of element 1 must hold at most 2 items, not 3"},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"y":1,"iv_curves":[)" + measurement + "," +
             R"({"measurement_settings":{"internal_resistance":475,"max_voltage":5,"probe_signal_frequency":100},"voltages":[1,2],"currents":[1,2]}]}]}]})",
         "the measurement settings of measurement 2 of pin 1 of element 1: member \"sampling_rate\" is missing"},
        {R"({"version":"1.1.1","elements":[{"pins":[{"x":1,"y":1,"iv_curves":[{"measurement_settings":)" + settings +
             R"(,"voltages":[1,2],"currents":[1,2],"is_reference":"yes"}]}]}]})",
         "member \"is_reference\" of measurement 1 of pin 1 of element 1 must be true or false, not a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string expected = "The input file has invalid format: " + c.message;
        write_file(dir(), "doc.json", QByteArray::fromStdString(c.document));
        // The archive is validated during its one parse, the .json document as well; both say the same.
        QFile::remove(dir().filePath("doc.uzf"));
        {
            // Built directly with libzip, because saving a board could not produce these invalid
            // documents. The buffer is not copied and must live until zip_close; it belongs to
            // `cases`, which does.
            int code = 0;
            zip_t* z = zip_open(path("doc.uzf").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
            zip_source_t* s = zip_source_buffer(z, c.document.data(), c.document.size(), 0);
            zip_file_add(z, "doc.json", s, 0);
            ASSERT_EQ(zip_close(z), 0);
        }
        // Without "version" a .json document is taken for a Zeph board (and this one loads so).
        const bool zeph = c.document.find("\"version\"") == std::string::npos;
        // Only the case without "version" is limited to the archive; the others must give the same
        // message through both ways of loading.
        for (const std::string& file : zeph ? std::vector<std::string>{path("doc.uzf")}
                                            : std::vector<std::string>{path("doc.json"), path("doc.uzf")}) {
            try {
                load_board_from_veze(file);
                ADD_FAILURE() << file << " loaded";
            } catch (const ValidationError& e) {
                EXPECT_EQ(e.what(), expected) << file;
            }
        }
    }
}

// Replacing an archive keeps its permissions, and a link to an archive stays a link.
TEST_F(BoardFiles, ReplacedArchiveKeepsPermissionsAndLinks)
{
    const std::string target = save_board_to_veze(path("kept"), one_pin_board());
    // 0640 is neither the 0600 usual for temporary files nor the common 0644 of new ones, so
    // finding it afterwards shows that the mode was carried over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = path("link.uzf");
    ASSERT_TRUE(QFile::link(QString::fromStdString(target), QString::fromStdString(link)));
    Board changed = one_pin_board();
    changed.elements[0].pins[0]->comment = "changed";
    save_board_to_veze(target, changed);
    // Saving through the link must write to the file it points at; renaming a new file over the
    // link would turn it into an ordinary file.
    save_board_to_veze(link, changed);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());
    // Read through the link, which must still lead to a complete archive.
    EXPECT_EQ(load_board_from_veze(link), changed);
}
