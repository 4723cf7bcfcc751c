#pragma once
// Entry point of the widget benchmarks: Google Benchmark inside a QApplication on the
// offscreen platform.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace tarnis::bench {

/// Set-up of the benchmarks that run the real window: the offscreen platform unless another is
/// chosen, and TARNIS_DIST_DIR defaulting to the runtime tree beside the benchmark's folder
/// (build/bench/../dist), and the user's config and data folders in a temporary folder of this run
/// (the window's auto-saved options and recovery copy stay out of the user's own). Returns the
/// runtime tree. Call before the QApplication is built.
inline QString prepare_runtime_tree(const char* argv0)
{
    static QTemporaryDir home;
    if (home.isValid()) {
        setenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit().constData(), 1);
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QString exe_dir = QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
    if (!std::getenv("TARNIS_DIST_DIR"))
        setenv("TARNIS_DIST_DIR", QDir(exe_dir + QStringLiteral("/../dist")).absolutePath().toLocal8Bit().constData(),
               0);
    return QString::fromLocal8Bit(std::getenv("TARNIS_DIST_DIR"));
}

}  // namespace tarnis::bench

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
