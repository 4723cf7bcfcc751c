#pragma once
// Writes a fuzz input to a file of this process's own under the temporary folder.

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <string>

#include <unistd.h>

inline std::string fuzz_file(const uint8_t* data, size_t size, const char* suffix)
{
    static bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
        return true;
    }();
    (void)quiet;
    const QString path = QDir::temp().filePath(QStringLiteral("tarnis-fuzz-%1%2").arg(getpid()).arg(suffix));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path.toStdString();
}
