// A bench recording into a SQLite run database until it is killed: for the test that results
// are committed as they are recorded. Prints "run ID" first, then "recorded N" after each result.
//
// tarnis_test_recorder DB

#include "core/runs/testrun.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <iostream>
#include <memory>

using namespace tarnis::core;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: tarnis_test_recorder DB\n";
        return 2;
    }
    std::vector<elements::PinPtr> pins;
    for (int k = 0; k < 1000; ++k)
        pins.push_back(std::make_shared<elements::Pin>(k, k));
    const elements::Board board({elements::Element(std::move(pins))});
    runs::RunStore store(runs::StoreLocation::sqlite_file(argv[1]));
    runs::TestRun run = runs::TestRun::start(store, board, "board.uzf", {"SN", "bench", {0.35, 0.5}, {}},
                                             QDateTime::currentDateTimeUtc());
    std::cout << "run " << run.info().id << std::endl;
    const elements::IVCurve curve({0.0, 0.001, 0.0}, {-1.0, 0.0, 1.0});
    for (int k = 0; k < 1000; ++k) {
        run.record(k, std::fmod(k * 0.137, 1.0), elements::MeasurementSettings(10000, 475, 5.0, 100), curve,
                   QDateTime::currentDateTimeUtc());
        std::cout << "recorded " << k + 1 << std::endl;
        QThread::msleep(5);
    }
    return 0;
}
