/*
 * Finds the folder the program runs from and decides where user data goes. data_places gathers the
 * facts from the file system and Qt, then choose_data_places decides from that input alone, so the
 * rules can be exercised with made-up values. Paths to shipped files and the placement of user
 * data both start from executable_dir.
 */
#include "core/common/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

namespace tarnis {

std::string executable_dir()
{
    // An empty variable counts as unset; a relative one is resolved against the working directory.
    if (const char* env = std::getenv("TARNIS_DIST_DIR"); env && *env)
        return QDir(QString::fromLocal8Bit(env)).absolutePath().toStdString();
    // Qt knows the application's folder only once the application object exists; earlier calls
    // take the routes below.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toStdString();
#ifdef __linux__
    QFileInfo self(QStringLiteral("/proc/self/exe"));
    // The canonical path is empty when the link's target no longer exists, for instance after the
    // executable was deleted; the working directory then stands in.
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

namespace {

std::string join(const std::string& folder, const char* name)
{
    // cleanPath collapses doubled separators, so a folder of "/" gives "/Documents", not
    // "//Documents".
    return QDir::cleanPath(QString::fromStdString(folder) + QLatin1Char('/') + QLatin1String(name)).toStdString();
}

}  // namespace

DataPlaces choose_data_places(const DataPlacesInput& input)
{
    if (input.program_dir_writable && !input.installed_marker)
        return DataPlaces{false, "../Tarnis-Files", input.program_dir};
    // The two fallbacks are independent: an unknown documents folder does not affect a known
    // configuration folder.
    const std::string documents = input.documents_dir.empty() ? join(input.home, "Documents") : input.documents_dir;
    const std::string config = input.config_home.empty() ? join(input.home, ".config") : input.config_home;
    return DataPlaces{true, join(documents, "Tarnis-Files"), join(config, "tarnis")};
}

DataPlaces data_places()
{
    DataPlacesInput input;
    input.program_dir = executable_dir();
    const QString dir = QString::fromStdString(input.program_dir);
    input.program_dir_writable = QFileInfo(dir).isWritable();
    input.installed_marker = QFileInfo::exists(QDir(dir).filePath(QLatin1String(kInstalledMarker)));
    input.home = QDir::homePath().toStdString();
    // writableLocation returns an empty string when it cannot determine the place, which is what
    // triggers the fallbacks in choose_data_places.
    input.documents_dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    input.config_home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    return choose_data_places(input);
}

std::string data_places_help()
{
    return "Files (boards in \"Reference\", screenshots in \"Screenshot\", the run database) go to\n"
           "~/Documents/Tarnis-Files (the XDG documents folder) and the auto-saved options to\n"
           "~/.config/tarnis/ when the program's folder is not writable (an installed program);\n"
           "run from a build tree, they stay beside it: ../Tarnis-Files and the program's folder.\n";
}

}  // namespace tarnis
