// The standard dialogs of a board session and the window: Qt's file dialogs, show_exception,
// the three-button unsaved-changes question and the recovery question.

#include "app/boardsession.h"

#include "app/common.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnis::app {

namespace {

// "Сохранить изменения в файл?" with "Да" (accepted), "Нет" (result 10) and "Отмена" (rejected).
int ask_save_changes_dialog(QWidget* parent)
{
    // The dialog lives on the stack and owns its widgets as their parent; exec() below blocks, so
    // the reference captured for the "Нет" button stays valid while it can be clicked.
    QDialog dialog(parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(tr_t("Внимание"));
    auto layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr_t("Сохранить изменения в файл?"), &dialog));
    auto buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    auto yes = new QPushButton(tr_t("Да"), &dialog);
    auto no = new QPushButton(tr_t("Нет"), &dialog);
    auto cancel = new QPushButton(tr_t("Отмена"), &dialog);
    for (auto button : {yes, no, cancel})
        buttons->addWidget(button);
    QObject::connect(yes, &QPushButton::clicked, &dialog, &QDialog::accept);
    // accept() ends with 1 and reject() with 0, so "Нет" needs a result of its own for the caller
    // to tell the three answers apart.
    QObject::connect(no, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(SessionDialogs::kNoSaveResult); });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Escape and the window's close button also reject, so they count as "Отмена".
    return dialog.exec();
}

void show_message(QWidget* parent, const OperatorMessage& message)
{
    // Only this branch passes the detail on; the plain box below shows the title and the text
    // alone.
    if (message.warning) {
        show_exception(message.title, message.text, message.detail, parent);
        return;
    }
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(message.title);
    box.setText(message.text);
    box.exec();
}

}  // namespace

// Fills the slots with modal dialogs that return once the operator has answered. A cancelled file
// dialog gives an empty string, which callers such as RunsWindow take as "do nothing".
SessionDialogs SessionDialogs::standard()
{
    SessionDialogs d;
    d.save_file = [](QWidget* parent, const QString& caption, const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
    };
    d.open_file = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    };
    d.message = show_message;
    d.question = ask_save_changes_dialog;
    d.recover = [](QWidget* parent) {
        // Enter picks Yes, the default button; closing the box or answering No gives false.
        return QMessageBox::question(parent, tr_t("Внимание"), tr_t("Восстановить несохранённую плату?"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
    };
    return d;
}

}  // namespace tarnis::app
