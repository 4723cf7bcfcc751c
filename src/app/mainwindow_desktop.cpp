// Desktop habits of the main window: Undo / Redo of plan edits, Exit, Delete point, recent
// boards, the title with the board file and the modified mark, and the status-bar save message.

#include "app/mainwindow.h"

#include "app/boardwindow.h"
#include "app/common.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QSaveFile>
#include <QStatusBar>

namespace tarnis::app {

namespace {

// Upper limit for both the stored list and the menu built from it.
constexpr int kRecentBoards = 8;

// A file that cannot be opened counts as an empty list, which is the normal state before the first
// board is remembered. Trimming removes the carriage return of Windows line ends, and blank lines
// are dropped: "a\r\n\nb\n" gives "a" and "b".
QStringList read_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromUtf8(line.trimmed());
    return lines;
}

}  // namespace

QString TarnisWindow::_recent_file()
{
    // Beside the recovery folder, in the user's application data.
    return QDir(recovery_folder()).absoluteFilePath(QStringLiteral("../recent_boards.txt"));
}

// Connects the session's signals to the title and the recent list, then fills both once for the
// state at start.
void TarnisWindow::_setup_desktop()
{
    QAction* undo = _session->undo_stack().createUndoAction(this, tr_t("Отменить"));
    undo->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    QAction* redo = _session->undo_stack().createRedoAction(this, tr_t("Повторить"));
    redo->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z));
    undo->setObjectName(QStringLiteral("undo_action"));
    redo->setObjectName(QStringLiteral("redo_action"));
    _form.edit_menu->addAction(undo);
    _form.edit_menu->addAction(redo);
    // Qt connected these actions to the stack when it created them, so the stack has already
    // stepped when _on_undo_redo() runs and the views are redrawn from the changed plan.
    connect(undo, &QAction::triggered, this, &TarnisWindow::_on_undo_redo);
    connect(redo, &QAction::triggered, this, &TarnisWindow::_on_undo_redo);

    connect(_form.exit_action, &QAction::triggered, this, &QWidget::close);
    connect(_form.delete_point_action, &QAction::triggered, this, &TarnisWindow::_on_delete_pin);

    connect(_session.get(), &BoardSession::edited, this, &TarnisWindow::_update_title);
    connect(_session.get(), &BoardSession::plan_replaced, this, &TarnisWindow::_update_title);
    connect(_session.get(), &BoardSession::saved, this, [this] {
        _update_title();
        // The file in use is optional; without one there is no path to announce or remember. The
        // message stays for 5000 ms.
        if (const auto& file = _session->file_in_use()) {
            statusBar()->showMessage(tr_t("Плата сохранена: ") + QDir::toNativeSeparators(*file), 5000);
            _remember_recent(*file);
        }
    });
    connect(_session.get(), &BoardSession::opened, this, &TarnisWindow::_remember_recent);
    _rebuild_recent_menu();
    _update_title();
}

// The note is added to the base title, so it survives later title updates and also appears in the
// About box. Each call appends one more note.
void TarnisWindow::add_title_note(const QString& note)
{
    _base_title += QStringLiteral(" — ") + note;
    _update_title();
}

void TarnisWindow::_update_title()
{
    const auto& file = _session->file_in_use();
    // Qt puts the modified mark where "[*]" stands and hides the placeholder otherwise. With base
    // title "T" and file "/x/a.b" the text set is "T — a.b[*]".
    setWindowTitle(file ? _base_title + QStringLiteral(" — ") + QFileInfo(*file).fileName() + QStringLiteral("[*]")
                        : _base_title + QStringLiteral("[*]"));
    setWindowModified(_session->changed());
}

void TarnisWindow::_remember_recent(const QString& path)
{
    // Absolute paths let the same board, opened through different relative paths, match its
    // earlier entry.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList recent = read_lines(_recent_file());
    // Removing before prepending moves a known board to the front without a duplicate. With eight
    // others stored, a new one makes nine and the oldest is dropped.
    recent.removeAll(absolute);
    recent.prepend(absolute);
    while (recent.size() > kRecentBoards)
        recent.removeLast();
    // QSaveFile replaces the old list only at commit(), so a failed write leaves it intact. The
    // folder is made first, because opening a file does not create its folder.
    QSaveFile file(_recent_file());
    if (QDir().mkpath(QFileInfo(_recent_file()).absolutePath()) && file.open(QIODevice::WriteOnly)) {
        file.write(recent.join(QLatin1Char('\n')).toUtf8() + '\n');
        file.commit();
    }
    // The menu is built from the file again, so it shows what was really stored even if writing
    // failed.
    _rebuild_recent_menu();
}

void TarnisWindow::_rebuild_recent_menu()
{
    QMenu* menu = _form.recent_boards_menu;
    menu->clear();
    const QStringList recent = read_lines(_recent_file());
    for (const QString& path : recent) {
        QAction* open = menu->addAction(QDir::toNativeSeparators(path));
        // The path is captured by value, since the loop variable is gone by the time the entry is
        // clicked. The operator is asked about unsaved changes first, and a refusal leaves the
        // current board open.
        connect(open, &QAction::triggered, this, [this, path] {
            if (_session->ask_save_changes())
                open_board(path);
        });
    }
    // An empty list disables the menu instead of opening an empty one.
    menu->setEnabled(!recent.isEmpty());
}

}  // namespace tarnis::app
