// Recording a test run while the cycle runs: the real window offscreen with two virtual
// measurers walks a 20-point plan at an operator's pace (a key every 200 ms), recording each point,
// against the same walk with the next-point key. Printed, over 5 interleaved repetitions of 2 s each:
//   key_to_row_ms   time from the record key to the committed row (median, worst)
//   pairs_per_s     pairs shown per second without and with recording (median, minimum)
// Run from anywhere: the runtime tree is found beside the benchmark folder (../dist) unless
// TARNIS_DIST_DIR names it. The run database lies in a temporary folder.

#include "app/mainwindow.h"
#include "app/runcontroller.h"
#include "core/common/logging.h"
#include "core/ivmeasurer/virtual.h"
#include "core/product/product.h"
#include "support/bench_main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using tarnis::app::TarnisWindow;
using tarnis::core::ivmeasurer::IVMeasurerVirtual;
using tarnis::core::measurementmanager::MeasurementSystem;

void run_event_loop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int run(const QString& dist)
{
    QTemporaryDir tmp;
    QDir root(tmp.path());
    root.mkdir(QStringLiteral("run"));
    for (const char* name : {"gui", "media"})
        QFile::link(QDir(dist).filePath(QString::fromLatin1(name)), root.filePath(QStringLiteral("run/") + name));
    QDir::setCurrent(root.filePath(QStringLiteral("run")));
    TarnisWindow::set_auto_save_file(root.filePath(QStringLiteral("auto.ini")).toStdString());
    TarnisWindow::set_recovery_folder(root.filePath(QStringLiteral("recovery")));

    std::vector<std::shared_ptr<tarnis::core::ivmeasurer::IVMeasurerBase>> measurers;
    for (int i = 0; i < 2; ++i) {
        auto m = std::make_shared<IVMeasurerVirtual>();
        m->set_name(i == 0 ? "test" : "ref");
        measurers.push_back(m);
    }
    TarnisWindow window(std::make_shared<MeasurementSystem>(measurers),
                        std::make_unique<tarnis::core::product::Tarnis>());
    window.set_message_dialog([](QWidget*, const TarnisWindow::Message& m) {
        std::fprintf(stderr, "message: %s %s\n", qPrintable(m.text), qPrintable(m.detail));
    });
    window.set_run_dialogs(
        [](QWidget*, const QString&) {
            return std::optional<TarnisWindow::RunStartAnswer>(TarnisWindow::RunStartAnswer{});
        },
        [](QWidget*, int) { return true; });
    window.resize(1200, 600);
    window.show();
    run_event_loop(300);
    window.switch_work_mode(tarnis::core::elements::WorkMode::write);
    const int points = 20;
    for (int i = 1; i < points; ++i)
        window.findChild<QAction*>(QStringLiteral("new_point_action"))->trigger();
    for (int i = 0; i < points; ++i) {
        window.measurement_plan().go_pin(i);
        run_event_loop(60);
        window.findChild<QAction*>(QStringLiteral("save_point_action"))->trigger();
    }
    window.switch_work_mode(tarnis::core::elements::WorkMode::test);
    window.findChild<QAction*>(QStringLiteral("start_run_action"))->trigger();
    if (!window.runs().recording()) {
        std::fprintf(stderr, "no run\n");
        return 1;
    }
    run_event_loop(300);

    // The operator's pace: one key every 200 ms. The yardstick walks the same points at the same
    // pace with the next-point key, so both lose the pair each point change drops.
    QAction* record = window.findChild<QAction*>(QStringLiteral("record_result_action"));
    QAction* next = window.findChild<QAction*>(QStringLiteral("next_point_action"));
    QElapsedTimer key;
    std::vector<double> key_ms, without, with;
    bool stored = false;
    QObject::connect(&window.runs(), &tarnis::app::RunController::changed, [&] {
        if (!stored) {
            key_ms.push_back(key.nsecsElapsed() * 1e-6);
            stored = true;
        }
    });
    const auto walk = [&](bool recording) {
        const long long start = window.shown_curve_sets();
        QElapsedTimer clock;
        clock.start();
        for (int step = 0; step < 10; ++step) {
            run_event_loop(200);
            if (recording && window.runs().can_record()) {
                stored = false;
                key.start();
                record->trigger();  // stores the row, then moves on
            } else {
                next->trigger();
            }
        }
        return (window.shown_curve_sets() - start) / (clock.nsecsElapsed() * 1e-9);
    };
    for (int rep = 0; rep < 5; ++rep) {
        without.push_back(walk(false));
        with.push_back(walk(true));
    }
    std::printf("records: %zu (sqlite, WAL, one transaction each)\n", key_ms.size());
    std::printf("key_to_row_ms: median %.2f, worst %.2f\n", median(key_ms),
                key_ms.empty() ? 0.0 : *std::max_element(key_ms.begin(), key_ms.end()));
    std::printf("pairs_per_s without recording: median %.1f, min %.1f\n", median(without),
                *std::min_element(without.begin(), without.end()));
    std::printf("pairs_per_s while recording:   median %.1f, min %.1f\n", median(with),
                *std::min_element(with.begin(), with.end()));
    std::printf("ratio (median with / median without): %.3f\n", median(with) / median(without));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString dist = tarnis::bench::prepare_runtime_tree(argv[0]);
    QApplication app(argc, argv);
    tarnis::install_default_log_filter();
    return run(dist);
}
