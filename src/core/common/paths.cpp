#include "core/common/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace tarnis {

std::string executable_dir()
{
    if (const char* env = std::getenv("TARNIS_DIST_DIR"); env && *env)
        return QDir(QString::fromLocal8Bit(env)).absolutePath().toStdString();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toStdString();
#ifdef __linux__
    QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.canonicalFilePath().isEmpty() ? QDir::currentPath().toStdString()
                                               : QFileInfo(self.canonicalFilePath()).absolutePath().toStdString();
#else
    return QDir::currentPath().toStdString();
#endif
}

std::string dist_path(const std::string& relative)
{
    return QDir(QString::fromStdString(executable_dir())).filePath(QString::fromStdString(relative)).toStdString();
}

}  // namespace tarnis
