// The run database on both engines, side by side, on a PostgreSQL server of its own (write-ahead
// log flushed to disk, as a shop's server runs):
//  1. recording one result (one transaction) as a bench does: median and worst per result;
//  2. the board statistics of a 500-point board over 10,000 runs (5 million results), beside a
//     count of every result as the yardstick, and again without the index of flagged results.
// Engines and repetitions are interleaved; prints median and minimum.
//
// bench_shopdb [RUNS]   (RUNS defaults to 10000)

#include "core/runs/runstore.h"
#include "core/runs/statistics.h"
#include "support/pgserver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tarnis::core::runs;
namespace el = tarnis::core::elements;

namespace {

// Shared by the run records, the generated rows and the statistics query, which have to agree on
// the board's size. The recording part stores only 200 of these points per run.
constexpr int kPoints = 500;

// Owns the storage of both engines for the whole program. Stores opened from `locations` must be
// closed before this object goes, since the temporary directory and the server go with it; both
// benchmarks keep their stores in local variables for that.
struct Engines {
    QTemporaryDir dir;
    tarnis::testing::PostgresServer server{{true, 256}};
    std::map<std::string, StoreLocation> locations;

    Engines()
    {
        server.create_database("shop");
        PostgresAddress address;
        address.host = server.host().toStdString();
        address.database = "shop";
        address.user = tarnis::testing::PostgresServer::superuser().toStdString();
        locations["SQLite"] = StoreLocation::sqlite_file(dir.filePath("runs.sqlite").toStdString());
        locations["PostgreSQL"] = StoreLocation::postgresql(address);
    }
};

// Sorts its own copy. An even count gives the upper of the two middle values, so 1200 samples
// yield the one at index 600; an empty list gives NAN.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

// Runs on the store's own connection, looked up by name; `false` keeps Qt from opening it if it is
// closed. A failing statement ends the program, so no timings follow a failed fill.
void exec(const RunStore& store, const QString& sql)
{
    QSqlQuery query(QSqlDatabase::database(store.connection_name(), false));
    if (!query.exec(sql)) {
        std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(sql.left(200)), qPrintable(query.lastError().text()));
        std::exit(1);
    }
}

// The hash keeps the two benchmarks apart in the shared database: recorded runs carry "recording",
// while the statistics ask for "stats-plan".
RunInfo run_info(const std::string& id, const std::string& hash)
{
    RunInfo run;
    run.id = id;
    run.board = {"bench.uzf", hash};
    run.started_at = QDateTime::currentDateTimeUtc();
    run.thresholds = {0.35, 0.5};
    run.point_count = kPoints;
    return run;
}

// One full sine period of 5 V amplitude through a 475 Ohm resistor: sample 50 is the peak, with 5
// V and 5 / 475 = 0.0105 A. The curve constructor takes currents first, then voltages.
PointResult result_of(int point)
{
    std::vector<double> v(200), c(200);
    for (int i = 0; i < 200; ++i) {
        v[i] = 5.0 * std::sin(2 * M_PI * i / 200);
        c[i] = v[i] / 475.0;
    }
    PointResult r;
    r.point_index = point;
    r.element = "U1";
    r.pin = point + 1;
    r.score = 0.2;
    r.verdict = Verdict::pass;
    r.settings = el::MeasurementSettings(100000, 475, 5.0, 100);
    r.curve = el::IVCurve(c, v);
    r.recorded_at = QDateTime::currentDateTimeUtc();
    return r;
}

void bench_recording(Engines& engines)
{
    std::printf("Recording one result (200-point curve, one transaction), 6 interleaved rounds of 200:\n");
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::unique_ptr<RunStore>> stores;
    for (auto& [name, location] : engines.locations)
        stores[name] = std::make_unique<RunStore>(location);
    // Both engines take turns within a round, so a slow spell of the machine does not fall on one
    // of them alone.
    for (int round = 0; round < 6; ++round) {
        for (auto& [name, store] : stores) {
            // A fresh id per round and engine keeps runs from colliding. Creating the run stays
            // outside the timed section.
            const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            store->create_run(run_info(id, "recording"));
            for (int p = 0; p < 200; ++p) {
                // Built before the timer starts, so computing the curve does not count as
                // recording time.
                const PointResult r = result_of(p);
                QElapsedTimer t;
                t.start();
                store->record_result(id, r);
                times[name].push_back(t.nsecsElapsed() / 1e6);
            }
        }
    }
    for (auto& [name, v] : times)
        std::printf("  %-10s median %7.3f ms   worst %7.3f ms   best %7.3f ms   (%zu results)\n", name.c_str(),
                    median(v), *std::max_element(v.begin(), v.end()), *std::min_element(v.begin(), v.end()), v.size());
}

// Runs and results made inside the database in one statement each: no round trip per row.
void fill(const RunStore& store, Engine engine, int runs)
{
    // A valid two-point curve of the store's encoding: the statistics never read it.
    const QString hex = "02000000" + QString(64, '0');
    // Binary literals differ between the engines; the rest of both INSERT statements is the same
    // text for each.
    const QString blob = engine == Engine::postgresql ? "decode('" + hex + "', 'hex')" : "X'" + hex + "'";
    // Yields 0 up to and including %1, because the last step starts from %1 - 1. For 3 runs the
    // argument is 2 and the rows are 0, 1, 2.
    const QString numbers = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ";
    // The ids 'run-0', 'run-1' and so on are spelled again in the results statement below; both
    // must stay the same for results to belong to their runs.
    exec(store,
         "INSERT INTO runs (id, board_file, board_hash, serial_number, operator_name, started_at, ended_at, "
         "fail_threshold, suspect_threshold, settings, point_count) " +
             numbers.arg(runs - 1) +
             "SELECT 'run-' || i, 'bench.uzf', 'stats-plan', '', '', '2026-12-21T10:00:00.000Z', NULL, 0.5, "
             "0.35, '[]', " +
             QString::number(kPoints) + " FROM n");
    // Most points pass nearly always; every fifth fails now and then, every 25th often.
    const QString roll = "((r.i * 7919 + p.i * 104729) % 1000)";
    // Flagged results per 1000 runs, compared with a roll of 0 to 999 that is the same on both
    // engines. Integer division splits the limit: 300 gives 200 fails and 100 suspects, 50 gives
    // 33 and 17, 10 gives 6 and 4. As 7919 shares no factor with 1000, any 1000 consecutive runs
    // hit each roll once per point.
    const QString limit = "(CASE WHEN p.i % 25 = 0 THEN 300 WHEN p.i % 5 = 0 THEN 50 ELSE 10 END)";
    exec(store,
         "INSERT INTO results (run_id, point_index, element, pin, score, verdict, sampling_rate, "
         "internal_resistance, max_voltage, probe_signal_frequency, precharge_delay, curve, recorded_at) "
         "WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < " +
             QString::number(runs - 1) + "), p(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM p WHERE i < " +
             QString::number(kPoints - 1) + ") SELECT 'run-' || r.i, p.i, 'U1', p.i + 1, 0.1, CASE WHEN " + roll +
             " < " + limit + " * 2 / 3 THEN 'fail' WHEN " + roll + " < " + limit +
             " THEN 'suspect' ELSE 'pass' END, 100000, 475, 5, 100, NULL, " + blob +
             ", '2026-12-21T10:00:01.000Z' FROM r CROSS JOIN p");
    // Refreshes the planner's statistics after the bulk load, before anything is timed.
    // PostgreSQL's VACUUM also marks pages as all-visible, which index-only scans rely on; it
    // cannot run inside a transaction block.
    exec(store, engine == Engine::postgresql ? "VACUUM ANALYZE" : "ANALYZE");
}

void bench_statistics(Engines& engines, int runs)
{
    std::printf("\nStatistics of a %d-point board over %d runs (%lld results):\n", kPoints, runs,
                static_cast<long long>(runs) * kPoints);
    std::map<std::string, std::unique_ptr<RunStore>> stores;
    for (auto& [name, location] : engines.locations) {
        stores[name] = std::make_unique<RunStore>(location);
        QElapsedTimer t;
        t.start();
        fill(*stores[name], location.engine, runs);
        std::printf("  %-10s filled in %.1f s\n", name.c_str(), t.elapsed() / 1000.0);
    }
    const auto time = [](const std::function<void()>& f) {
        QElapsedTimer t;
        t.start();
        f();
        return t.nsecsElapsed() / 1e6;
    };
    // The indexed pass has to come first: the index is dropped at its end and not created again.
    for (const bool with_index : {true, false}) {
        std::map<std::string, std::vector<double>> stats, yardstick;
        // Overwritten by every call; the summary below uses the last one. Both engines were filled
        // with the same rows.
        FaultShares shares;
        for (int repetition = 0; repetition < 5; ++repetition)
            for (auto& [name, store] : stores) {
                stats[name].push_back(time([&] { shares = fault_shares(*store, "stats-plan", kPoints); }));
                // Counts the whole table, including the 1200 results per engine left by the
                // recording benchmark.
                yardstick[name].push_back(time([&] { exec(*store, "SELECT COUNT(*) FROM results"); }));
            }
        long long flagged = 0;
        for (int n : shares.faulty_runs)
            flagged += n;
        std::printf("  %s (%lld flagged results, top point %.1f %%):\n",
                    with_index ? "with the index of flagged results" : "without it", flagged,
                    100.0 * shares.share(static_cast<std::size_t>(most_often_faulty_first(shares).front())));
        // A ratio below 1 means the statistics took less time than counting every result once.
        for (auto& [name, v] : stats)
            std::printf(
                "    %-10s statistics median %8.1f ms  min %8.1f ms | count(*) of all results median %8.1f ms"
                "  | ratio %.2f\n",
                name.c_str(), median(v), *std::min_element(v.begin(), v.end()), median(yardstick[name]),
                median(v) / median(yardstick[name]));
        if (with_index)
            for (auto& [name, store] : stores)
                exec(*store, "DROP INDEX results_flagged");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before it loads SQL driver plugins.
    QCoreApplication app(argc, argv);
    // `atoi` gives 0 for text that is no number, so "abc" and "-5" both become 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    Engines engines;
    // Recording goes first, while the databases are still small; the fill then adds 500 results
    // per run.
    bench_recording(engines);
    bench_statistics(engines, runs);
    return 0;
}
