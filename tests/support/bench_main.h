#pragma once
// Entry point of the widget benchmarks: Google Benchmark inside a QApplication on the
// offscreen platform.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

#define TARNIS_WIDGET_BENCHMARK_MAIN()                            \
    int main(int argc, char** argv)                               \
    {                                                             \
        if (!std::getenv("QT_QPA_PLATFORM"))                      \
            setenv("QT_QPA_PLATFORM", "offscreen", 0);            \
        QApplication app(argc, argv);                             \
        ::benchmark::Initialize(&argc, argv);                     \
        if (::benchmark::ReportUnrecognizedArguments(argc, argv)) \
            return 1;                                             \
        ::benchmark::RunSpecifiedBenchmarks();                    \
        return 0;                                                 \
    }
