// A bench for the tests of several benches at once: records RUNS runs of POINTS points into the
// shop database at URL (queueing in QUEUE while it is away), one result every PAUSE_MS, then
// waits until its queue is empty. Prints each notice and, last, "done". Scores encode the bench
// and the point, so the test can tell whose result a row is.
//
// tarnis_test_bench URL QUEUE BENCH RUNS POINTS PAUSE_MS

#include "core/runs/sharedstore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QUuid>

#include <iostream>
#include <string>

using namespace tarnis::core::runs;

namespace {

void print(SharedRunStore& store)
{
    for (const QueueNotice& n : store.take_notices()) {
        switch (n.kind) {
            case QueueNotice::Kind::queuing:
                std::cout << "queuing" << std::endl;
                break;
            case QueueNotice::Kind::moved:
                std::cout << "moved " << n.count << std::endl;
                break;
            case QueueNotice::Kind::set_aside:
                std::cout << "set aside " << n.detail << std::endl;
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 7) {
        std::cerr << "usage: tarnis_test_bench URL QUEUE BENCH RUNS POINTS PAUSE_MS\n";
        return 2;
    }
    const int bench = std::stoi(argv[3]), runs = std::stoi(argv[4]), points = std::stoi(argv[5]);
    const int pause_ms = std::stoi(argv[6]);
    try {
        SharedRunStore store(parse_postgres_url(argv[1]), argv[2], std::chrono::milliseconds(100));
        for (int r = 0; r < runs; ++r) {
            RunInfo run;
            run.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            run.board = {"board.uzf", "shared-plan"};
            run.serial_number = "bench " + std::to_string(bench);
            run.started_at = QDateTime::currentDateTimeUtc();
            run.thresholds = {0.35, 0.5};
            run.point_count = points;
            store.create_run(run);
            for (int p = 0; p < points; ++p) {
                PointResult result;
                result.point_index = p;
                result.element = "U1";
                result.pin = p + 1;
                result.score = bench * 0.1 + p * 0.0001;
                result.verdict = p % 7 == 0 ? Verdict::fail : Verdict::pass;
                result.settings = tarnis::core::elements::MeasurementSettings(10000, 475, 5.0, 100);
                result.curve = tarnis::core::elements::IVCurve({0.0, 0.001}, {0.0, 1.0});
                result.recorded_at = QDateTime::currentDateTimeUtc();
                store.record_result(run.id, result);
                print(store);
                QThread::msleep(static_cast<unsigned long>(pause_ms));
            }
            store.end_run(run.id, QDateTime::currentDateTimeUtc());
            std::cout << "run " << run.id << std::endl;
        }
        for (int tries = 0; store.queued_runs() > 0 || store.queuing(); ++tries) {
            if (tries > 600)
                throw RunStoreError("the queue was not moved within a minute");
            QThread::msleep(100);
            store.reconnect();
        }
        print(store);
        std::cout << "done" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
