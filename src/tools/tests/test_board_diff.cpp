// tarnis-board diff on two small boards with known faults: the table, the CSV line by line, the
// exit statuses and a plan mismatch.

#include "core/elements/board.h"
#include "core/filemanager/boardfiles.h"

#include "support/testing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace tarnis;
namespace el = tarnis::core::elements;
namespace fm = tarnis::core::filemanager;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Source resistance in Ohm, used both for the curves and in the settings stored with them. Test
// resistors are multiples of it, which keeps the voltage divider easy to follow.
constexpr double kR = 475.0;

struct Result {
    // The tool's exit code, or -1 after a crash, which matches none of the expected 0, 1 and 2.
    int status;
    QString out, err;
};

// Runs the built program as a separate process, so the tests see the exit status and both output
// streams just as an operator would.
Result tool(const QStringList& args)
{
    QProcess p;
    p.start(QString::fromStdString(tarnis::testing::dist_path("tarnis-board")), args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A resistor of `ohm` (infinite: an open point) at 5 V behind 475 Ohm, one period of 100 points.
el::IVCurve resistor(double ohm)
{
    std::vector<double> v(100), c(100);
    for (int k = 0; k < 100; ++k) {
        // The source voltage. At k = 0 it is 5 * sin(0.3), about 1.48 V; a resistor of 475 Ohm
        // then carries 1.48 / 950, about 1.56 mA, and the point sees half the voltage, 0.74 V.
        const double vs = 5.0 * std::sin(0.3 + 2 * kPi * k / 100);
        // An open point carries no current, so nothing drops across the source resistance and v
        // equals the source voltage.
        c[k] = std::isinf(ohm) ? 0.0 : vs / (ohm + kR);
        v[k] = vs - c[k] * kR;
    }
    return el::IVCurve(c, v);
}

// The voltage goes into the stored settings alone. The curve is passed in ready made, so a point
// can claim other settings while its curve stays the same.
el::PinPtr point(const el::IVCurve& curve, std::optional<std::string> comment = std::nullopt, double voltage = 5.0)
{
    auto pin = std::make_shared<el::Pin>();
    pin->comment = std::move(comment);
    pin->measurements.emplace_back(el::MeasurementSettings(10000, kR, voltage, 100), curve, std::nullopt, std::nullopt,
                                   true);
    return pin;
}

el::Element element(std::vector<el::PinPtr> pins, std::optional<std::string> name)
{
    el::Element e(std::move(pins));
    e.name = std::move(name);
    return e;
}

// Golden: R1 (two points), D? unnamed (one point), C4 (one point). The suspect board: R1's second
// point open, the unnamed element's resistance halved, C4 the same.
struct Boards {
    // Points in plan order: 0 and 1 belong to R1, 2 to the unnamed element and 3 to C4. The
    // expected messages and CSV lines below use these numbers.
    el::Board golden, suspect;
};

// The voltage reaches only the settings of C4 on the suspect board; its curve is still the one for
// 5 V.
Boards boards(double suspect_voltage = 5.0)
{
    Boards b;
    // The comments are test data as well: one starts like a formula, one holds a comma and quotes,
    // one a line break. The suspect board has none, so those in the output come from the golden
    // board.
    b.golden.elements = {element({point(resistor(kR)), point(resistor(2 * kR), "=SUM(A1)")}, "R1"),
                         element({point(resistor(kR), "near C5, \"top\" side")}, std::nullopt),
                         element({point(resistor(3 * kR), "C4\nunder the radiator")}, "C4")};
    b.suspect.elements = {element({point(resistor(kR)), point(resistor(INFINITY))}, "R1"),
                          element({point(resistor(0.5 * kR))}, std::nullopt),
                          element({point(resistor(3 * kR), std::nullopt, suspect_voltage)}, "C4")};
    return b;
}

class BoardDiff : public ::testing::Test {
protected:
    // Writes the golden board in two kinds and the suspect board in one. GoogleTest builds a new
    // fixture for each test, so the tests share no files and may add their own.
    void SetUp() override
    {
        dir = QDir(tmp.path());
        const Boards b = boards();
        // The golden board as a document beside no image, the suspect one as an archive.
        QFile doc(dir.filePath("golden.json"));
        ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
        doc.write(QByteArray::fromStdString(fm::board_document_text(b.golden)));
        doc.close();
        fm::reset_image_source_path();
        fm::save_board_to_veze(path("suspect.uzf"), b.suspect);
        fm::save_board_to_veze(path("golden.uzf"), b.golden);
    }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    QString file(const char* name) const { return dir.filePath(name); }

    // Deletes the folder with everything in it when the fixture goes.
    QTemporaryDir tmp;
    QDir dir;
};

// Splitting at CRLF leaves the bare line feed inside a quoted comment alone, so that record stays
// one entry. A file that cannot be opened gives an empty list, which the size checks then catch.
QStringList csv_lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split("\r\n");
}

}  // namespace

TEST_F(BoardDiff, CsvLineByLine)
{
    const Result r = tool({"diff", file("golden.json"), file("suspect.uzf"), "--csv", file("out.csv")});
    // Status 1, not 2: the run worked, but the open point and the halved resistor do not pass.
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    const QStringList lines = csv_lines(file("out.csv"));
    ASSERT_EQ(lines.size(), 6) << lines.join("|").toStdString();  // header, 4 points, empty after the last CRLF
    EXPECT_EQ(lines[0], "element,pin,comment,score,verdict,hint");
    EXPECT_EQ(lines[1], "R1,0,,0.0000,pass,");
    // Scores other than 0 come from the comparator library; the verdict must agree with them.
    const QStringList open = lines[2].split(',');
    ASSERT_EQ(open.size(), 6);
    EXPECT_EQ(open.mid(0, 3), (QStringList{"R1", "1", "'=SUM(A1)"})) << "no comment taken for a formula";
    // 0.5 is the default fail threshold.
    EXPECT_GE(open[3].toDouble(), 0.5);
    EXPECT_EQ(open.mid(4), (QStringList{"fail", "open"}));
    // The unnamed element is named by its number; the comment is quoted (comma, quotes).
    ASSERT_TRUE(lines[3].startsWith("1,0,\"near C5, \"\"top\"\" side\",")) << lines[3].toStdString();
    // The quoted comment has a comma of its own, so the known beginning is cut off first; score,
    // verdict and hint remain.
    const QStringList lower = lines[3].mid(QString("1,0,\"near C5, \"\"top\"\" side\",").size()).split(',');
    ASSERT_EQ(lower.size(), 3);
    // 0.35 is the default suspect threshold, 70 % of 50 %.
    EXPECT_GE(lower[0].toDouble(), 0.35);
    EXPECT_EQ(lower[2], "lower_value");
    // The exact score is left open, so the expected verdict is derived from the printed one.
    EXPECT_EQ(lower[1], lower[0].toDouble() >= 0.5 ? "fail" : "suspect");
    EXPECT_EQ(lines[4], "C4,0,\"C4\nunder the radiator\",0.0000,pass,");
    EXPECT_EQ(lines[5], "");

    EXPECT_TRUE(r.out.startsWith("point  element  pin  score  verdict  hint")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("lower_value (resistance)")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("C4 under the radiator")) << "line breaks in comments stay out of the table";
    // Points 0 and 3 pass and point 1 fails in any case. Point 2 is the one that may fall either
    // side, giving two fails or one suspect and one fail.
    EXPECT_TRUE(r.out.endsWith("4 points: 2 pass, " + QString(lower[1] == "fail" ? "0 suspect, 2" : "1 suspect, 1") +
                               " fail, 0 not compared\n"))
        << r.out.toStdString();
}

TEST_F(BoardDiff, ExitStatuses)
{
    // The same board: everything passes, whatever kinds of file.
    Result r = tool({"diff", file("golden.json"), file("golden.uzf")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("4 points: 4 pass, 0 suspect, 0 fail, 0 not compared\n")) << r.out.toStdString();

    // A Zeph board against its conversion.
    const QString zeph = file("elements.json");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(tarnis::testing::data_path("boards/zeph_normal.json")), zeph));
    // The destination has no suffix; the next call opens "converted.uzf", which also checks that
    // the tool appended it.
    ASSERT_EQ(tool({"convert", zeph, file("converted")}).status, 0);
    r = tool({"diff", zeph, file("converted.uzf")});
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("3 points: 3 pass, 0 suspect, 0 fail, 0 not compared\n")) << r.out.toStdString();

    // Thresholds in percent: at 100 % nothing fails, and a suspect threshold of 1 % catches the rest.
    r = tool({"diff", file("golden.json"), file("suspect.uzf"), "--threshold", "100%", "--suspect", "1"});
    // Still 1 with nothing failed: a suspect point is enough to keep the boards from passing.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains(" 0 fail")) << r.out.toStdString();
    // A threshold of 0 is a valid percentage, so the result is 1 for failed points and not 2 for
    // bad usage.
    EXPECT_EQ(tool({"diff", file("golden.json"), file("golden.uzf"), "--threshold", "0"}).status, 1)
        << "at a threshold of 0 every score fails";

    // Usage and file errors.
    const QList<QStringList> errors = {
        {"diff", file("golden.json")},
        {"diff", file("golden.json"), file("absent.uzf")},
        {"diff", file("absent.json"), file("golden.uzf")},
        {"diff", file("golden.json"), file("suspect.uzf"), "--threshold", "150"},
        {"diff", file("golden.json"), file("suspect.uzf"), "--threshold", "abc"},
        {"diff", file("golden.json"), file("suspect.uzf"), "--threshold", "40", "--suspect", "45"},
        {"diff", file("golden.json"), file("suspect.uzf"), "--csv", file("no/such/dir/out.csv")},
    };
    // The first case is stopped by the parser for its missing argument, the rest inside the diff
    // itself. Both ways must give status 2 and say something on standard error.
    for (const QStringList& args : errors) {
        r = tool(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
    EXPECT_TRUE(tool({"diff", file("golden.json"), file("absent.uzf")}).err.contains("absent.uzf"));
}

TEST_F(BoardDiff, CsvKeepsAGoodFileOnFailure)
{
    QFile old(file("out.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("kept");
    old.close();
    // The suspect board cannot be loaded, so the run ends before any CSV is produced and the old
    // content must survive.
    EXPECT_EQ(tool({"diff", file("golden.json"), file("absent.uzf"), "--csv", file("out.csv")}).status, 2);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("kept"));
}

TEST_F(BoardDiff, PlanMismatchNamesTheFirstDifferingPoint)
{
    Boards b = boards();
    // The unnamed element now has two pins against one. R1 takes points 0 and 1, so the surplus
    // pin 1 is point 2 + 1 = 3.
    b.suspect.elements[1].pins.push_back(point(resistor(kR)));
    fm::save_board_to_veze(path("extra.uzf"), b.suspect);
    Result r = tool({"diff", file("golden.uzf"), file("extra.uzf"), "--csv", file("out.csv")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.trimmed(), "Plans differ at point 3 (element 1, pin 1): only the suspect board has it");
    EXPECT_FALSE(QFile::exists(file("out.csv"))) << "no CSV for boards that cannot be compared";

    b = boards();
    // Without C4 the suspect board has no pin against the golden board's one, and the three points
    // before it make pin 0 of element 2 point 3.
    b.suspect.elements.pop_back();
    fm::save_board_to_veze(path("short.uzf"), b.suspect);
    r = tool({"diff", file("golden.uzf"), file("short.uzf")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.trimmed(), "Plans differ at point 3 (element 2 \"C4\", pin 0): only the golden board has it");

    b = boards();
    // The pin counts still agree, so the comparison of names alone has to find this.
    b.suspect.elements[2].name = "C7";
    fm::save_board_to_veze(path("renamed.uzf"), b.suspect);
    r = tool({"diff", file("golden.uzf"), file("renamed.uzf")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.trimmed(),
              "Plans differ at point 3 (element 2 \"C4\", pin 0): the element is \"C4\" on the "
              "golden board and \"C7\" on the suspect board");
}

TEST_F(BoardDiff, ABoardWithTooManyReferencesIsAFileError)
{
    Boards b = boards();
    auto& measurements = b.suspect.elements[0].pins[1]->measurements;
    // Three references on one pin. They are copies of one another, yet the choice between them is
    // refused, and that ends the diff with status 2 instead of a note on the point.
    measurements.push_back(measurements.front());
    measurements.push_back(measurements.front());
    fm::save_board_to_veze(path("three.uzf"), b.suspect);
    const Result r = tool({"diff", file("golden.uzf"), file("three.uzf")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.trimmed(),
              "point 1 (element 0 \"R1\", pin 1) on the suspect board: Too many reference curves; "
              "can't choose");
}

TEST_F(BoardDiff, PointsThatCannotBeCompared)
{
    // A point without reference on the suspect board, and one measured with other settings.
    Boards b = boards(3.3);
    // Without measurements the pin has no reference, but the plan still matches because the pin
    // itself is there.
    b.suspect.elements[0].pins[0]->measurements.clear();
    fm::save_board_to_veze(path("partial.uzf"), b.suspect);
    const Result r = tool({"diff", file("golden.uzf"), file("partial.uzf"), "--csv", file("out.csv")});
    // A point that was not compared prevents status 0, yet the run is no error: the table and the
    // CSV are both written.
    EXPECT_EQ(r.status, 1);
    const QStringList lines = csv_lines(file("out.csv"));
    ASSERT_GE(lines.size(), 5);
    // The row stays in place with comment, score, verdict and hint empty.
    EXPECT_EQ(lines[1], "R1,0,,,,");
    EXPECT_TRUE(r.out.contains("[no reference measurement on the suspect board]")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[measured with other settings on the suspect board]")) << r.out.toStdString();
    EXPECT_TRUE(lines[4].startsWith("C4,0,")) << lines[4].toStdString();
    // The two C4 curves are the same, but their settings differ, so the test accepts a pass
    // without a hint or the hint "unsure".
    EXPECT_TRUE(lines[4].endsWith(",unsure") || lines[4].endsWith(",pass,")) << lines[4].toStdString();
}
