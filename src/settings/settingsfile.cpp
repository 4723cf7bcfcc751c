#include "settings/settingsfile.h"

#include "core/common/errors.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnis::settings {

namespace {

// The file a path ends up at: links resolved when it exists, otherwise its folder's.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
}

}  // namespace

SaveTarget settings_save_target(const QString& chosen, const QStringList& own_files)
{
    if (chosen.isEmpty())
        return {};
    SaveTarget target;
    target.path = chosen.endsWith(QStringLiteral(".ini")) ? chosen : chosen + QStringLiteral(".ini");
    const QString file = resolved(target.path);
    for (const QString& own : own_files)
        if (!own.isEmpty() && resolved(own) == file) {
            target.action = SaveTarget::Action::refuse;
            return target;
        }
    target.action =
        target.path != chosen && QFileInfo::exists(target.path) ? SaveTarget::Action::ask : SaveTarget::Action::write;
    return target;
}

void replace_settings_file(Settings& settings, const QString& path)
{
    // A fresh file beside the target, so the settings store has nothing to merge with, moved over
    // the target once it is complete.
    const QString target = resolved(path);
    QTemporaryFile fresh(target + QStringLiteral(".XXXXXX"));
    if (!fresh.open())
        throw OSError("Can't write settings to " + path.toStdString() + ": " + fresh.errorString().toStdString());
    // A replaced file keeps its permissions; a new one gets the usual ones, not the temporary's.
    fresh.setPermissions(QFileInfo::exists(target)
                             ? QFile::permissions(target)
                             : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    fresh.close();
    settings.export_(fresh.fileName());
    if (std::rename(QFile::encodeName(fresh.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw OSError("Can't write settings to " + path.toStdString() + ": " + std::strerror(errno));
    fresh.setAutoRemove(false);
}

}  // namespace tarnis::settings
