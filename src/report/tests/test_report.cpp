#include "report/csvreport.h"
#include "report/pdfreport.h"
#include "report/report.h"

#include "core/runs/testrun.h"
#include "core/runs/tests/fixture.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>

namespace {

using namespace tarnis::core::runs;
using namespace tarnis::testing::runs;
using namespace tarnis::report;

// A board of 3 components with 4 points each; points 0 pass, 1 suspect, 2 and 5 fail, the rest
// not recorded.
struct RecordedRun {
    QTemporaryDir dir;
    el::Board board = sample_board(3, 4, true);
    tarnis::core::product::Tarnis product;
    std::unique_ptr<RunStore> store =
        std::make_unique<RunStore>(StoreLocation::sqlite_file(dir.filePath("runs.sqlite").toStdString()));
    std::string id;

    RecordedRun()
    {
        board.elements[0].pins[1]->comment = "сказал \"да\", потом";
        board.elements[0].pins[2]->comment = "=SUM(A1)";
        TestRun run = TestRun::start(*store, board, "/boards/plate.uzf",
                                     {"SN-0042", "Иванов", {0.35, 0.5}, {{"Программа", "Tarnis 1.1.4"}}}, at());
        run.record(0, 0.10, sample_settings(), sample_curve(), at(1));
        // Point 1 judged with its own (learnt) thresholds.
        run.record(1, 0.40, sample_settings(), sample_curve(40, 0.4), at(2), {},
                   tarnis::core::measurementmanager::Thresholds{0.3, 0.45});
        run.record(2, 0.93, sample_settings(), sample_curve(40, 1.0), at(3), "open");
        run.record(5, 0.5, sample_settings(), sample_curve(40, 0.8), at(4));
        run.end(at(5));
        id = run.info().id;
    }
    Report report() const { return load_report(*store, board, product, id); }
};

QString pdf_text(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdf_pages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(p.waitForFinished(30000));
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

TEST(Report, LoadsTheRunWithEveryPoint)
{
    RecordedRun recorded;
    const Report report = recorded.report();
    EXPECT_EQ(report.rows.size(), 12u);
    EXPECT_EQ(report.counts, (VerdictCounts{1, 1, 2, 8}));
    EXPECT_EQ(load_report(*recorded.store, recorded.board, recorded.product, "latest").run.id, recorded.id);
    EXPECT_TRUE(report.rows[2].result && report.rows[2].reference);
    EXPECT_FALSE(report.rows[3].result);

    el::Board changed = recorded.board.deep_copy();
    changed.elements[2].pins[3]->y += 1;
    EXPECT_THROW(load_report(*recorded.store, changed, recorded.product, recorded.id), tarnis::ValueError);
    EXPECT_THROW(load_report(*recorded.store, changed, recorded.product, "latest"), tarnis::LookupError);
    EXPECT_THROW(load_report(*recorded.store, recorded.board, recorded.product, "nope"), tarnis::LookupError);
}

TEST(Report, CsvLineByLine)
{
    RecordedRun recorded;
    const QByteArray bytes = csv_bytes(recorded.report());
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    const QStringList expected{
        "Точка,Элемент,Вывод,Комментарий,\"Различие, %\",Вердикт,Подсказка,Пороги",
        "0,U1,1,вход 1,10,норма,,общие",
        "1,U1,2,\"сказал \"\"да\"\", потом\",40,подозрение,,свои 30/45 %",
        "2,U1,3,'=SUM(A1),93,отказ,open,общие",
        "3,U1,4,,,не записана,,",
        "4,U2,1,вход 2,,не записана,,",
        "5,U2,2,,50,отказ,,общие",
        "6,U2,3,,,не записана,,",
        "7,U2,4,,,не записана,,",
        "8,,1,вход 3,,не записана,,",
        "9,,2,,,не записана,,",
        "10,,3,,,не записана,,",
        "11,,4,,,не записана,,",
        "",  // the last line ends with CRLF too
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (int k = 0; k < expected.size(); ++k)
        EXPECT_EQ(lines[k], expected[k]) << "line " << k;
    EXPECT_FALSE(QString::fromUtf8(bytes).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')));

    struct Case {
        const char* in;
        const char* out;
    } fields[] = {{"plain", "plain"}, {"a,b", "\"a,b\""}, {"line\nbreak", "\"line\nbreak\""},
                  {"-1", "'-1"},      {"@x", "'@x"},      {"", ""},
                  {"\tx", "'\tx"}};
    for (const Case& c : fields)
        EXPECT_EQ(csv_field(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(csv_field("-1", true), "-1");
}

TEST(Report, PdfHasItsPagesSerialAndEveryFlaggedPoint)
{
    RecordedRun recorded;
    const QString pdf = recorded.dir.filePath("report.pdf");
    const int pages = write_pdf(pdf.toStdString(), recorded.report());
    // Header and picture, the table, one page of plots.
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(pdf_pages(pdf), 3);
    const QString text = pdf_text(pdf);
    EXPECT_TRUE(text.contains("SN-0042"));
    EXPECT_TRUE(text.contains("Иванов"));
    EXPECT_TRUE(text.contains("plate.uzf"));
    for (const char* name : {"Точка 1 · U1, вывод 2", "Точка 2 · U1, вывод 3", "Точка 5 · U2, вывод 2"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(text.contains(QStringLiteral("Точка 0 ·")));  // a passed point gets no plot
    EXPECT_TRUE(text.contains(QStringLiteral("подозрение от 35 %, отказ от 50 %")));
    EXPECT_TRUE(text.contains(QStringLiteral("свои 30/45 %"))) << "the thresholds point 1 was judged with";
    // The recorded hint of point 2, in the table and beside its plot.
    EXPECT_EQ(text.count(QStringLiteral("похоже на обрыв")), 2);
}

TEST(Report, EnglishWithTheCatalogue)
{
    RecordedRun recorded;
    QTranslator english;
    ASSERT_TRUE(english.load(QString::fromStdString(tarnis::testing::dist_path("gui/super_translate_en.qm"))));
    QCoreApplication::installTranslator(&english);
    const QString pdf = recorded.dir.filePath("report-en.pdf");
    write_pdf(pdf.toStdString(), recorded.report());
    const QByteArray csv = csv_bytes(recorded.report());
    QCoreApplication::removeTranslator(&english);

    const QString text = pdf_text(pdf);
    EXPECT_TRUE(text.contains("Board test report"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Point 2 · U1, pin 3")));
    EXPECT_TRUE(text.contains("suspect from 35 %, fail from 50 %"));
    EXPECT_TRUE(
        QString::fromUtf8(csv).contains("Point,Component,Pin,Comment,\"Difference, %\",Verdict,Hint,Thresholds\r\n"));
    EXPECT_TRUE(QString::fromUtf8(csv).contains("3,U1,4,,,not recorded,,\r\n"));
    EXPECT_TRUE(QString::fromUtf8(csv).contains("40,suspect,,own 30/45 %\r\n"));
}

TEST(Report, AFileThatCannotBeWrittenKeepsTheOldOne)
{
    RecordedRun recorded;
    const QString pdf = recorded.dir.filePath("old.pdf");
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    const std::string below_file = (pdf + "/x.pdf").toStdString();
    EXPECT_THROW(write_pdf(below_file, recorded.report()), tarnis::OSError);
    EXPECT_THROW(write_csv(below_file, recorded.report()), tarnis::OSError);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
}

}  // namespace
