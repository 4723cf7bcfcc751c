#pragma once
// Helpers shared by the test programs.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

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

}  // namespace tarnis::testing
