#pragma once
// Where the settings dialog's save command writes, and writing a settings file as a whole.

#include <QString>
#include <QStringList>

namespace tarnis::settings {

class Settings;

/// What the save command does with the name chosen in its save dialog.
struct SaveTarget {
    enum class Action {
        none,    ///< no name chosen
        write,   ///< a new file, or the very file the dialog has confirmed replacing
        ask,     ///< appending ".ini" named an existing file the dialog has not asked about
        refuse,  ///< one of the program's own files
    };
    Action action = Action::none;
    QString path;  ///< the file to write: the chosen name, ".ini" appended unless it ends so

    bool operator==(const SaveTarget& o) const { return action == o.action && path == o.path; }
};

/// The target for `chosen` (empty: no name). `own_files` are files a settings file must never
/// replace (the instrument compatibility file, the auto-saved options); they are compared with
/// the target after resolving links and relative paths.
SaveTarget settings_save_target(const QString& chosen, const QStringList& own_files);

/// Writes `settings` to `path` as a new file that replaces whatever was there in one step: an
/// existing file is never merged into, and a failed write leaves it as it was (OSError).
void replace_settings_file(Settings& settings, const QString& path);

}  // namespace tarnis::settings
