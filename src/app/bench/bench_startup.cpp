// Start-up of the program beside a minimal Qt main window: each is started as a child process of
// this program (offscreen), several times, interleaved. Printed per kind: the time from process
// start to the first shown window and the resident memory then (median and minimum), and the
// ratios Tarnis / minimal.
//   bench_startup            runs the comparison
//   bench_startup --child K  (internal) K = tarnis | minimal: shows the window, prints
//                            "SHOWN <resident kB>" once it is shown, and ends

#include "app/mainwindow.h"
#include "core/common/logging.h"
#include "core/ivmeasurer/virtual.h"
#include "core/product/product.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Takes the second field of the VmRSS line: for "VmRSS:   51234 kB" mid(6) drops the label,
// trimming and splitting leave "51234". Without a readable /proc the result is -1, which main()
// discards together with its pair.
long resident_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the content is read in one go and split, not looped
    // over with atEnd().
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Body of the child process. main() has set TARNIS_DIST_DIR before calling it, so the getenv()
// below finds a value.
int child(int argc, char** argv, const char* kind)
{
    QApplication app(argc, argv);
    tarnis::install_default_log_filter();
    // Declared after app, so the window is destroyed before the QApplication that widgets need.
    std::unique_ptr<QMainWindow> window;
    if (std::strcmp(kind, "tarnis") == 0) {
        QDir::setCurrent(QString::fromLocal8Bit(std::getenv("TARNIS_DIST_DIR")));
        QTemporaryDir state;
        // Both places are static settings and are set before the window is constructed, so that
        // its constructor already finds them.
        tarnis::app::TarnisWindow::set_recovery_folder(state.path());
        tarnis::app::TarnisWindow::set_auto_save_file(state.filePath(QStringLiteral("auto.ini")).toStdString());
        auto m = std::make_shared<tarnis::core::ivmeasurer::IVMeasurerVirtual>();
        m->nominal = 1000;
        m->set_name("test");
        window = std::make_unique<tarnis::app::TarnisWindow>(
            std::make_shared<tarnis::core::measurementmanager::MeasurementSystem>(
                std::vector<std::shared_ptr<tarnis::core::ivmeasurer::IVMeasurerBase>>{m}),
            std::make_unique<tarnis::core::product::Tarnis>());
    } else {
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QLabel(QStringLiteral("minimal")));
    }
    window->resize(1200, 600);
    window->show();
    // Shown once the event loop has painted it.
    QTimer::singleShot(0, [] {
        // Memory is read here, while the window still exists, and not after the event loop has
        // ended.
        std::printf("SHOWN %ld\n", resident_kb());
        // Standard output is a pipe here and thus fully buffered: without the flush the line would
        // leave only at exit, and the parent would time the teardown too.
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}

// One start as the parent saw it; -1 in either field means that the marker never arrived.
struct Sample {
    double ms;
    long kb;
};

// Starts one child and times it from outside, so process creation and library loading count. A
// child that cannot start leaves the state at NotRunning, the read loop is skipped and both values
// stay -1.
Sample run_child(const QString& self, const char* kind)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(self, {QStringLiteral("--child"), QString::fromLatin1(kind)});
    process.waitForStarted(10000);
    QByteArray out;
    double ms = -1;
    // The second condition picks up output still buffered after a child that has already ended.
    while (process.state() != QProcess::NotRunning || process.bytesAvailable()) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        if (ms < 0 && out.contains("SHOWN "))
            ms = clock.nsecsElapsed() * 1e-6;
        // The time is taken at the marker, but the loop also waits for a newline, as one read may
        // end inside the number: "SHOWN 51" and then "234\n".
        if (ms >= 0 && out.contains('\n'))
            break;
    }
    // Waits for the exit so that this child does not compete with the next one measured.
    process.waitForFinished(10000);
    const int at = out.indexOf("SHOWN ");
    const long kb = at >= 0 ? out.mid(at + 6).trimmed().toLong() : -1;
    return {ms, kb};
}

// Needs at least one value: with none, the even branch would index before the start. {4, 1, 3, 2}
// gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    if (!std::getenv("TARNIS_DIST_DIR"))
        setenv(
            "TARNIS_DIST_DIR",
            QDir(QFileInfo(self).absolutePath() + QStringLiteral("/../dist")).absolutePath().toLocal8Bit().constData(),
            0);
    // The child gets argc 1, which hides --child and the kind from QApplication.
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return child(1, argv, argv[2]);

    const int repetitions = 7;
    std::vector<double> t_ms, m_ms, t_kb, m_kb, time_ratio, memory_ratio;
    for (int i = 0; i < repetitions; ++i) {
        const Sample minimal = run_child(self, "minimal");
        const Sample tarnis = run_child(self, "tarnis");
        // A failed start drops the whole pair, so the six vectors keep equal lengths and each
        // ratio compares two neighbouring runs.
        if (minimal.ms <= 0 || tarnis.ms <= 0 || minimal.kb <= 0 || tarnis.kb <= 0)
            continue;
        t_ms.push_back(tarnis.ms);
        m_ms.push_back(minimal.ms);
        t_kb.push_back(tarnis.kb);
        m_kb.push_back(minimal.kb);
        time_ratio.push_back(tarnis.ms / minimal.ms);
        memory_ratio.push_back(static_cast<double>(tarnis.kb) / minimal.kb);
    }
    // Also guards the medians and the dereferenced min_element() results below, which need a
    // value.
    if (t_ms.empty()) {
        std::fprintf(stderr, "no start-up was measured\n");
        return 1;
    }
    std::printf("start-up to the first shown window, %zu interleaved runs each (offscreen)\n", t_ms.size());
    std::printf("  tarnis   time median %.1f ms  min %.1f ms   resident median %.0f kB  min %.0f kB\n", median(t_ms),
                *std::min_element(t_ms.begin(), t_ms.end()), median(t_kb), *std::min_element(t_kb.begin(), t_kb.end()));
    std::printf("  minimal  time median %.1f ms  min %.1f ms   resident median %.0f kB  min %.0f kB\n", median(m_ms),
                *std::min_element(m_ms.begin(), m_ms.end()), median(m_kb), *std::min_element(m_kb.begin(), m_kb.end()));
    std::printf("  ratio    time median %.2f  min %.2f   memory median %.2f  min %.2f\n", median(time_ratio),
                *std::min_element(time_ratio.begin(), time_ratio.end()), median(memory_ratio),
                *std::min_element(memory_ratio.begin(), memory_ratio.end()));
    return 0;
}
