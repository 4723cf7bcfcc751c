// Report of a 500-point board with 50 failed and 25 suspect points: the PDF and the CSV, and the
// time to record one result into the run database (median and worst). A yardstick (sorting a
// million numbers) is timed in the same run, interleaved, so figures compare across machines.
// Run on one core: taskset -c 0 build/bench/bench_report [KEEP.pdf]  (keeps the last PDF)

#include "core/product/product.h"
#include "core/runs/testrun.h"
#include "report/csvreport.h"
#include "report/pdfreport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace el = tarnis::core::elements;
namespace runs = tarnis::core::runs;

namespace {

// One closed loop of 100 samples, in volts and amperes. The current is that of a 475 ohm resistor
// plus a cosine part of bend * 4 mA, which opens the straight line into an ellipse. With bend 1.0,
// sample 0 is 0 V and about 4 mA, and sample 25 is 5 V and about 10.5 mA. The noise adds at most
// 0.01 mA either way.
el::IVCurve curve(std::mt19937& rng, double bend)
{
    std::uniform_real_distribution<double> noise(-1e-5, 1e-5);
    std::vector<double> v(100), c(100);
    for (int i = 0; i < 100; ++i) {
        // Dividing by 100, not 99, ends the loop one step before its start, so the first sample is
        // not repeated.
        const double phase = 2 * M_PI * i / 100;
        v[i] = 5.0 * std::sin(phase);
        c[i] = v[i] / 475.0 + bend * 0.004 * std::cos(phase) + noise(rng);
    }
    return el::IVCurve(c, v);
}

// 50 chips of 10 pins on a green board picture; a point on every pin.
el::Board board_of_500(std::mt19937& rng)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    image.fill(QColor(24, 92, 52));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(196, 160, 60), 6));
    for (int k = 0; k < 40; ++k)  // traces
        painter.drawLine(QPointF(60 + k * 72, 40), QPointF(60 + k * 72 + 200 * std::sin(k), 1960));
    std::vector<el::Element> elements;
    for (int e = 0; e < 50; ++e) {
        // A grid of 10 columns and 5 rows: chip 49 has its centre at 2810, 1790, so its body and
        // pins still fit in the 3000 by 2000 picture.
        const double cx = 200 + (e % 10) * 290, cy = 230 + (e / 10) * 390;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 30, 34));
        painter.drawRect(QRectF(cx - 70, cy - 110, 140, 220));
        std::vector<el::PinPtr> pins;
        for (int p = 0; p < 10; ++p) {
            // Pins 0 to 4 run down the left side and 5 to 9 down the right, 44 apart from cy - 88
            // to cy + 88.
            const double x = cx + (p < 5 ? -95 : 95), y = cy - 88 + (p % 5) * 44;
            painter.setBrush(QColor(200, 200, 205));
            painter.drawRect(QRectF(x - 22, y - 12, 44, 24));
            auto pin = std::make_shared<el::Pin>(x, y);
            // Bend 0.0 makes each reference a straight line with noise; the test curves in main
            // depart from it through their own bend.
            pin->set_reference_measurement(
                el::Measurement(el::MeasurementSettings(10000, 475, 5.0, 100), curve(rng, 0.0), {}, {}, true));
            pin->comment = "вывод " + std::to_string(p + 1) + " микросхемы";
            pins.push_back(pin);
        }
        el::Element element(std::move(pins));
        element.name = "U" + std::to_string(e + 1);
        elements.push_back(std::move(element));
    }
    // Painting must finish before the board takes the image, as the painter would otherwise stay
    // active on it until this function returns.
    painter.end();
    return el::Board(std::move(elements), image);
}

// Only the sort is timed; filling the vector happens before the timer starts. Each call draws a
// million numbers from the shared generator, so moving or adding a call changes the curves made
// after it.
double yardstick_ms(std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> values(1000000);
    for (double& v : values)
        v = u(rng);
    QElapsedTimer t;
    t.start();
    std::sort(values.begin(), values.end());
    return t.nsecsElapsed() / 1e6;
}

// Times in milliseconds. The median sorts a copy, so the samples keep their order, and takes the
// element at size / 2: index 2 of 5, or the upper of the two middle ones, index 250 of 500. All
// three figures need at least one sample.
struct Figures {
    std::vector<double> samples;
    void add(double ms) { samples.push_back(ms); }
    double median() const
    {
        std::vector<double> s = samples;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double min() const { return *std::min_element(samples.begin(), samples.end()); }
    double max() const { return *std::max_element(samples.begin(), samples.end()); }
};

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name when the application object is built, so this must come before
    // it. The offscreen platform lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A directory already set in the environment wins over the one compiled in.
    if (qEnvironmentVariableIsEmpty("TARNIS_DIST_DIR"))
        qputenv("TARNIS_DIST_DIR", TARNIS_DIST_DIR);  // the product profile's options file
    QApplication app(argc, argv);
    // The fixed seed gives the same sequence of curves on every run of one build.
    std::mt19937 rng(13);
    // Declared before the store, so it is destroyed after it: the database is closed before its
    // directory is removed.
    QTemporaryDir dir;
    const el::Board board = board_of_500(rng);
    const tarnis::core::product::Tarnis product;
    runs::RunStore store(runs::StoreLocation::sqlite_file(dir.filePath("runs.sqlite").toStdString()));

    // Recording: every point once, 50 failed and 25 suspect.
    runs::TestRun run = runs::TestRun::start(store, board, "bench.uzf", {"SN-1", "bench", {0.35, 0.5}, {}},
                                             QDateTime::currentDateTimeUtc());
    Figures record, record_yard;
    for (int k = 0; k < 500; ++k) {
        // Failed points are 3, 13, ... 493, which makes 50; suspect ones are 7, 27, ... 487, which
        // makes 25. The two never meet, as their last digits differ. The scores 0.8, 0.4 and 0.05
        // lie above, between and below the limits 0.5 and 0.35 given to the run.
        const bool failed = k % 10 == 3, suspect = k % 20 == 7;
        const double score = failed ? 0.8 : suspect ? 0.4 : 0.05;
        // The curve is made before the timer starts, so its cost stays out of the figure.
        const el::IVCurve test = curve(rng, failed ? 1.0 : suspect ? 0.4 : 0.0);
        QElapsedTimer t;
        t.start();
        run.record(k, score, el::MeasurementSettings(10000, 475, 5.0, 100), test, QDateTime::currentDateTimeUtc());
        record.add(t.nsecsElapsed() / 1e6);
        // Ten yardstick samples spread over the recording, taken after the record time has been
        // read.
        if (k % 50 == 0)
            record_yard.add(yardstick_ms(rng));
    }
    run.end(QDateTime::currentDateTimeUtc());
    std::printf(
        "record one result (100-point curve, own transaction, WAL): median %.3f ms, min %.3f ms, "
        "worst %.3f ms over %zu; yardstick median %.2f ms; median / yardstick %.3f\n",
        record.median(), record.min(), record.max(), record.samples.size(), record_yard.median(),
        record.median() / record_yard.median());

    Figures pdf, csv, load, yard;
    int pages = 0;
    qint64 pdf_size = 0;
    // Every round loads the report anew and overwrites the same two files. The timer restarts
    // between the stages, so load, PDF and CSV are timed apart; the page count and file size
    // printed below come from the last round.
    for (int rep = 0; rep < 5; ++rep) {
        yard.add(yardstick_ms(rng));
        QElapsedTimer t;
        t.start();
        const tarnis::report::Report report = tarnis::report::load_report(store, board, product, run.info().id);
        load.add(t.nsecsElapsed() / 1e6);
        t.restart();
        pages = tarnis::report::write_pdf(dir.filePath("r.pdf").toStdString(), report);
        pdf.add(t.nsecsElapsed() / 1e6);
        t.restart();
        tarnis::report::write_csv(dir.filePath("r.csv").toStdString(), report);
        csv.add(t.nsecsElapsed() / 1e6);
        pdf_size = QFileInfo(dir.filePath("r.pdf")).size();
    }
    // QFile::copy does not overwrite, so an earlier file of that name is removed first. The copy
    // has to be made here, as the temporary directory goes when main returns.
    if (argc > 1) {
        QFile::remove(QString::fromLocal8Bit(argv[1]));
        QFile::copy(dir.filePath("r.pdf"), QString::fromLocal8Bit(argv[1]));
    }
    std::printf("report of 500 points, 50 failed, 25 suspect (%d pages, %lld KB):\n", pages,
                static_cast<long long>(pdf_size / 1024));
    std::printf("  load from database: median %.1f ms, min %.1f ms\n", load.median(), load.min());
    std::printf("  PDF: median %.1f ms, min %.1f ms (goal < 2000 ms); median / yardstick %.2f\n", pdf.median(),
                pdf.min(), pdf.median() / yard.median());
    std::printf("  CSV: median %.2f ms, min %.2f ms\n", csv.median(), csv.min());
    std::printf("  yardstick (sort 1e6 doubles): median %.2f ms, min %.2f ms\n", yard.median(), yard.min());
    return 0;
}
