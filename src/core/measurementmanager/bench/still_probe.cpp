// A probe held still on a good part in the real window: two virtual measurers under the same part
// (the test one 1 % off, within tolerance; noise of their own), every voltage x sensitivity x
// frequency option of the shipped profile chosen on the window's option buttons in turn, the
// cycle run for a while at each, and the score label read after every shown curve set. Prints per
// option combination and part the curve sets seen, the highest score and how many were drawn
// amber or red; ends with status 1 when any was red.
//
//   still_probe [--seconds=S] [--min-sets=N] [--parts=resistor,capacitor,diode,open] [--shard=I/N]
//               [--shots=DIR]
//
// S seconds per combination and part (default 60), at least N curve sets each (default 3, the
// 1 Hz option gives one every 2 s); --shard=I/N runs every N-th combination from the I-th (0-based)
// so that several displays share the work; --shots keeps a picture of the window at the highest
// score of each combination. Run it on a real display (scripts/still-probe.sh starts it under
// Xvfb) or offscreen.

#include "app/mainwindow.h"
#include "app/score.h"
#include "core/common/logging.h"
#include "core/ivmeasurer/virtual.h"
#include "core/product/product.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tarnis::app::ScoreWrapper;
using tarnis::app::TarnisWindow;
using tarnis::core::ivmeasurer::IVMeasurerBase;
using tarnis::core::ivmeasurer::IVMeasurerVirtual;
using tarnis::core::product::Parameter;

constexpr double kPi = 3.14159265358979323846;

struct Options {
    double seconds = 60.0;
    int min_sets = 3;
    std::vector<std::string> parts{"resistor", "capacitor", "diode", "open"};
    int shard = 0, shards = 1;
    QString shots;
};

Options parse(int argc, char** argv)
{
    Options o;
    for (int k = 1; k < argc; ++k) {
        const char* a = argv[k];
        if (std::strncmp(a, "--seconds=", 10) == 0)
            o.seconds = std::atof(a + 10);
        else if (std::strncmp(a, "--min-sets=", 11) == 0)
            o.min_sets = std::atoi(a + 11);
        else if (std::strncmp(a, "--parts=", 8) == 0) {
            o.parts.clear();
            for (const QString& p : QString::fromLocal8Bit(a + 8).split(',', Qt::SkipEmptyParts))
                o.parts.push_back(p.toStdString());
        } else if (std::strncmp(a, "--shard=", 8) == 0)
            std::sscanf(a + 8, "%d/%d", &o.shard, &o.shards);
        else if (std::strncmp(a, "--shots=", 8) == 0)
            o.shots = QString::fromLocal8Bit(a + 8);
    }
    return o;
}

// Places the same part under both measurers at the settings of the window: a resistor equal to
// the internal resistance (the curve fills the screen), a capacitor whose loop is round there, a
// diode, or nothing (the probe in the air).
// (The capacitor model charges over 1 / (2 pi f) seconds per period.)
void place_part(IVMeasurerVirtual& test, IVMeasurerVirtual& ref, const std::string& part, double resistance,
                double frequency)
{
    double nominal = resistance;
    if (part == "capacitor")
        nominal = 1.0 / (4 * kPi * kPi * frequency * resistance);
    ref.model = part;
    test.model = part;
    ref.nominal = nominal;
    test.nominal = nominal * 1.01;
}

QRadioButton* option_button(const TarnisWindow& window, Parameter parameter, const std::string& name)
{
    for (const auto& [option, button] : window.option_buttons(parameter))
        if (option == name)
            return button;
    return nullptr;
}

struct Seen {
    long long sets = 0;
    int highest = -1;  // percent
    int amber = 0, red = 0;
};

// Runs the window's cycle for `seconds` (and until `min_sets` curve sets were shown), reading the
// score label after every shown set.
Seen watch(TarnisWindow& window, QLabel& label, double seconds, int min_sets, const QString& shot)
{
    Seen seen;
    long long last = window.shown_curve_sets();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const long long now = window.shown_curve_sets();
        if (now != last) {
            seen.sets += now - last;
            last = now;
            const QColor color = ScoreWrapper::shown_color(label);
            const int percent = window.score_wrapper().get_score().remove('%').toInt();
            seen.red += color == QColor(ScoreWrapper::bad_color);
            seen.amber += color == QColor(ScoreWrapper::suspect_color);
            if (percent > seen.highest) {
                seen.highest = percent;
                if (!shot.isEmpty())
                    window.grab().save(shot);
            }
        }
        if (clock.elapsed() >= seconds * 1000.0 && seen.sets >= min_sets)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return seen;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tarnis::install_default_log_filter();
    const Options options = parse(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // A working folder of its own with the runtime tree's forms and media, so that nothing the
    // window saves lands in the tree.
    QTemporaryDir state;
    const QDir dist(
        QString::fromLocal8Bit(std::getenv("TARNIS_DIST_DIR") ? std::getenv("TARNIS_DIST_DIR") : TARNIS_DIST_DIR));
    QDir(state.path()).mkdir(QStringLiteral("run"));
    const QString run = QDir(state.path()).filePath(QStringLiteral("run"));
    for (const char* name : {"gui", "media", "core"})
        QFile::link(dist.absoluteFilePath(QString::fromLatin1(name)), QDir(run).filePath(QString::fromLatin1(name)));
    QDir::setCurrent(run);
    TarnisWindow::set_recovery_folder(QDir(state.path()).filePath(QStringLiteral("recovery")));
    TarnisWindow::set_auto_save_file(QDir(state.path()).filePath(QStringLiteral("auto.ini")).toStdString());

    auto test = std::make_shared<IVMeasurerVirtual>();
    auto ref = std::make_shared<IVMeasurerVirtual>();
    test->set_name("test");
    ref->set_name("ref");
    test->seed(static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()));
    ref->seed(static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()) + 1);
    TarnisWindow window(std::make_shared<tarnis::core::measurementmanager::MeasurementSystem>(
                            std::vector<std::shared_ptr<IVMeasurerBase>>{test, ref}),
                        std::make_unique<tarnis::core::product::Tarnis>());
    // The label is read after every shown set: it is drawn with every pair.
    window.set_readout_pace(0);
    window.resize(1200, 600);
    window.show();
    auto* label = window.findChild<QLabel*>(QStringLiteral("score_label"));
    if (!label) {
        std::fprintf(stderr, "still_probe: the window has no score label\n");
        return 2;
    }

    const char* voltages[] = {"1.2v", "3.3v", "5v", "12v"};
    const std::pair<const char*, double> sensitivities[] = {{"high", 475}, {"middle", 4750}, {"low", 47500}};
    const std::pair<const char*, double> frequencies[] = {{"1hz", 1},     {"10hz", 10},     {"100hz", 100},
                                                          {"1khz", 1000}, {"10khz", 10000}, {"100khz", 100000}};
    std::printf("%-8s %-7s %-7s %-10s %8s %8s %6s %6s\n", "voltage", "sens.", "freq.", "part", "sets", "highest",
                "amber", "red");
    long long all_sets = 0;
    int all_red = 0, combination = 0;
    for (const char* v : voltages)
        for (const auto& [r, resistance] : sensitivities)
            for (const auto& [f, frequency] : frequencies) {
                if (combination++ % options.shards != options.shard)
                    continue;
                for (auto [parameter, name] : {std::pair{Parameter::voltage, v}, std::pair{Parameter::sensitive, r},
                                               std::pair{Parameter::frequency, f}}) {
                    QRadioButton* b = option_button(window, parameter, name);
                    if (!b) {
                        std::fprintf(stderr, "still_probe: no option button %s\n", name);
                        return 2;
                    }
                    b->click();
                }
                for (const std::string& part : options.parts) {
                    place_part(*test, *ref, part, resistance, frequency);
                    // the curves in the pipeline were taken before the part was placed
                    Seen settle = watch(window, *label, 0.0, 2, QString());
                    (void)settle;
                    const QString shot =
                        options.shots.isEmpty()
                            ? QString()
                            : QDir(options.shots)
                                  .filePath(QStringLiteral("%1-%2-%3-%4.png").arg(v, r, f).arg(part.c_str()));
                    const Seen seen = watch(window, *label, options.seconds, options.min_sets, shot);
                    std::printf("%-8s %-7s %-7s %-10s %8lld %7d%% %6d %6d\n", v, r, f, part.c_str(), seen.sets,
                                seen.highest, seen.amber, seen.red);
                    all_sets += seen.sets;
                    all_red += seen.red;
                }
            }
    std::printf("curve sets: %lld, shown red: %d\n", all_sets, all_red);
    return all_red > 0 ? 1 : 0;
}
