#pragma once
// Helpers shared by the test programs.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace tarnis::testing {

/// Folder of the project's own test data (tests/data).
inline std::string data_path(const std::string& relative = {})
{
    return relative.empty() ? std::string(TARNIS_TEST_DATA_DIR) : std::string(TARNIS_TEST_DATA_DIR) + "/" + relative;
}

/// The runtime tree (build/dist).
inline std::string dist_path(const std::string& relative = {})
{
    return relative.empty() ? std::string(TARNIS_DIST_DIR) : std::string(TARNIS_DIST_DIR) + "/" + relative;
}

/// Runs the event loop until `done` holds or `timeout_ms` passes; returns `done()`.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

/// What a program of the runtime tree printed and returned (-1 when it crashed or hung).
struct ToolResult {
    int status;
    QString out, err;
};

/// Runs `program` of the runtime tree (build/dist) in `working_dir`, waiting up to a minute.
inline ToolResult run_tool(const std::string& program, const QStringList& args, const QString& working_dir)
{
    QProcess p;
    p.setWorkingDirectory(working_dir);
    p.start(QString::fromStdString(dist_path(program)), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace tarnis::testing
