// The "most often faulty first" walk per key press: a 500-point plan (100-point reference curves)
// over RUNS runs in a SQLite run database, the walk kept between presses against the walk read
// anew at every press (statistics query and plan hash, as before it was kept) as the yardstick.
// Printed, over 7 interleaved repetitions of 50 presses each: time per press in microseconds, the
// median of the repetitions' medians and the minimum.
//
// tarnis_bench_walk [RUNS]   (RUNS defaults to 2000; the database lies in a temporary folder)

#include "app/measurementcycle.h"
#include "app/runcontroller.h"
#include "core/common/logging.h"
#include "core/ivmeasurer/virtual.h"
#include "core/product/product.h"
#include "core/runs/boardpoints.h"
#include "core/runs/runstore.h"
#include "core/runs/statistics.h"
#include "support/bench_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

namespace el = tarnis::core::elements;
namespace runs = tarnis::core::runs;

constexpr int kPoints = 500;

// Every point gets the same curve: one sine period of amplitude 5.0 in 100 samples, and as the
// second quantity that value divided by 475, so its peak is 5 / 475 = 0.0105.
el::Board plan()
{
    std::vector<double> v(100), c(100);
    for (int i = 0; i < 100; ++i) {
        v[i] = 5.0 * std::sin(2 * M_PI * i / 100);
        c[i] = v[i] / 475.0;
    }
    std::vector<el::PinPtr> pins;
    for (int i = 0; i < kPoints; ++i) {
        // A grid of 50 points per row, 10 apart; i / 50 is an integer division made before the
        // multiplication. Point 123 lies at x = 23 * 10 = 230, y = 2 * 10 = 20.
        auto pin = std::make_shared<el::Pin>(i % 50 * 10.0, i / 50 * 10.0);
        pin->set_reference_measurement(el::Measurement(el::MeasurementSettings(100000, 475, 5.0, 100),
                                                       el::IVCurve(c, v), std::nullopt, std::nullopt, true));
        pins.push_back(pin);
    }
    return el::Board({el::Element(pins)});
}

// Runs one statement on the store's own connection, which the store must still hold open: the
// false keeps database() from opening it. A failure ends the program, as timings over a
// half-filled database would mean nothing.
void exec(const runs::RunStore& store, const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database(store.connection_name(), false));
    if (!query.exec(sql)) {
        std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(sql.left(200)), qPrintable(query.lastError().text()));
        std::exit(1);
    }
}

// Runs and results made inside the database in one statement each.
void fill(const runs::RunStore& store, const std::string& hash, int count)
{
    // The bound is the last number, not the count: 1999 yields 0 to 1999, which is 2000 rows.
    const QString numbers = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ";
    exec(store,
         "INSERT INTO runs (id, board_file, board_hash, serial_number, operator_name, started_at, ended_at, "
         "fail_threshold, suspect_threshold, settings, point_count) " +
             numbers.arg(count - 1) + "SELECT 'run-' || i, 'bench.uzf', '" + QString::fromStdString(hash) +
             "', '', '', '2026-12-21T10:00:00.000Z', NULL, 0.5, 0.35, '[]', " + QString::number(kPoints) + " FROM n");
    const QString roll = "((r.i * 7919 + p.i * 104729) % 1000)";
    // Multiples of 25 are tested first because they are multiples of 5 as well. Over 2000 runs
    // point 0 fails 600 times, point 5 100 times and point 1 20 times, which gives the walk
    // different rates to sort by.
    const QString limit = "(CASE WHEN p.i % 25 = 0 THEN 300 WHEN p.i % 5 = 0 THEN 50 ELSE 10 END)";
    // The cross join writes a row for each run and point, 2000 * 500 = 1,000,000 by default; the
    // run ids must be built as in the statement above.
    exec(store,
         "INSERT INTO results (run_id, point_index, element, pin, score, verdict, sampling_rate, "
         "internal_resistance, max_voltage, probe_signal_frequency, precharge_delay, curve, recorded_at) "
         "WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < " +
             QString::number(count - 1) + "), p(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM p WHERE i < " +
             QString::number(kPoints - 1) + ") SELECT 'run-' || r.i, p.i, 'U1', p.i + 1, 0.1, CASE WHEN " + roll +
             " < " + limit + " THEN 'fail' ELSE 'pass' END, 100000, 475, 5, 100, NULL, X'02000000" + QString(64, '0') +
             "', '2026-12-21T10:00:01.000Z' FROM r CROSS JOIN p");
    // Gives SQLite's query planner statistics on the filled tables, so that it does not plan the
    // reads by default guesses.
    exec(store, "ANALYZE");
}

// For an even count this is the upper of the two middle values: of 50 presses, the 26th smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

int run(int count)
{
    QTemporaryDir dir;
    const el::Board board = plan();
    const std::string path = dir.filePath("runs.sqlite").toStdString();
    {
        // Lives in this block only, so the filling store is gone before the controller is given
        // the same path.
        runs::RunStore store(runs::StoreLocation::sqlite_file(path));
        fill(store, runs::plan_hash(board), count);
    }
    std::vector<std::shared_ptr<tarnis::core::ivmeasurer::IVMeasurerBase>> measurers{
        std::make_shared<tarnis::core::ivmeasurer::IVMeasurerVirtual>()};
    tarnis::core::product::Tarnis product;
    tarnis::app::MeasurementCycle cycle(
        std::make_shared<tarnis::core::measurementmanager::MeasurementSystem>(measurers), product);
    tarnis::app::RunController controller(path, cycle);
    QObject::connect(&controller, &tarnis::app::RunController::store_failed,
                     [](const QString& m) { std::fprintf(stderr, "store failed: %s\n", qPrintable(m)); });

    // Shared by all calls of presses(), so each batch walks on from the point where the last one
    // stopped.
    int current = 0;
    const auto presses = [&](bool kept) {
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            if (!kept)
                controller.forget_walk();
            // Started after forget_walk(), so the yardstick pays for reading the walk anew but not
            // for dropping it.
            QElapsedTimer t;
            t.start();
            // When there is no next point the walk begins again at index 0.
            current = runs::walk_step(controller.faulty_first_walk(board), current, 1).value_or(0);
            // Nanoseconds / 1e3, so the vector holds microseconds: 12500 ns become 12.5.
            ms.push_back(t.nsecsElapsed() / 1e3);
        }
        return ms;
    };
    presses(true);  // the first read, and the database warm
    std::vector<double> kept, read;
    double kept_min = INFINITY, read_min = INFINITY;
    for (int repetition = 0; repetition < 7; ++repetition) {
        // The yardstick goes first; its last press leaves a freshly read walk behind, so the kept
        // batch starts with one in hand.
        for (const bool k : {false, true}) {
            const std::vector<double> ms = presses(k);
            (k ? kept : read).push_back(median(ms));
            double& low = k ? kept_min : read_min;
            low = std::min(low, *std::min_element(ms.begin(), ms.end()));
        }
    }
    // Widened before multiplying: as int the product would overflow from 4,294,968 runs on.
    std::printf("Walk per key press, %d-point plan, %d runs (%lld results), SQLite, 7 x 50 presses:\n", kPoints, count,
                static_cast<long long>(count) * kPoints);
    std::printf("  read at every press (yardstick): median %10.1f us  min %10.1f us\n", median(read), read_min);
    std::printf("  kept between presses:            median %10.1f us  min %10.1f us\n", median(kept), kept_min);
    std::printf("  ratio (median kept / median read): %.6f\n", median(kept) / median(read));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    tarnis::bench::prepare_runtime_tree(argv[0]);
    QApplication app(argc, argv);
    tarnis::install_default_log_filter();
    // Text that is no number becomes 0 in atoi() and is raised to 1, so there is always a run to
    // read.
    return run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000);
}
