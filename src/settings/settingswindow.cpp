#include "settings/settingswindow.h"

#include "core/common/errors.h"
#include "settings/formloader.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QUiLoader>
#include <QVBoxLayout>

namespace tarnis::settings {

namespace {

template <typename T>
T* required(QWidget* form, const char* name)
{
    auto w = form->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        throw ValueError(std::string("Settings form lacks the widget ") + name);
    return w;
}

}  // namespace

SettingsWindow::SettingsWindow(QWidget* parent, const QString& form_file) : QDialog(parent)
{
    QFile file(form_file);
    if (!file.open(QFile::ReadOnly))
        throw OSError("Cannot open form " + form_file.toStdString());
    auto loader = make_form_loader();
    QWidget* form = loader->load(&file, this);
    if (!form)
        throw ValueError("Cannot load form " + form_file.toStdString() + ": " + loader->errorString().toStdString());
    // The form's top level becomes the dialog's only content.
    form->setWindowFlags(Qt::Widget);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    setWindowTitle(form->windowTitle());
    if (!form->windowIcon().isNull())
        setWindowIcon(form->windowIcon());

    auto calibration = required<QPushButton>(form, "auto_calibration_push_button");
    auto minus = required<QPushButton>(form, "score_threshold_button_minus");
    auto plus = required<QPushButton>(form, "score_threshold_button_plus");
    _threshold_edit = required<QLineEdit>(form, "score_threshold_value_lineEdit");
    _suspect_edit = required<QLineEdit>(form, "suspect_threshold_value_lineEdit");
    _database_edit = required<QLineEdit>(form, "database_lineEdit");
    auto load = required<QPushButton>(form, "load_settings_push_button");
    auto save = required<QPushButton>(form, "save_settings_push_button");
    auto apply = required<QPushButton>(form, "apply_settings_push_button");
    auto cancel = required<QPushButton>(form, "cancel_push_button");

    connect(calibration, &QPushButton::clicked, this, &SettingsWindow::auto_calibration_requested);
    connect(minus, &QPushButton::clicked, this, &SettingsWindow::threshold_dec_requested);
    connect(plus, &QPushButton::clicked, this, &SettingsWindow::threshold_inc_requested);
    _validator = new QRegExpValidator(QRegExp(QString::fromLatin1(threshold_pattern)), this);
    _threshold_edit->setValidator(_validator);
    _suspect_edit->setValidator(_validator);
    connect(load, &QPushButton::clicked, this, &SettingsWindow::open_settings_requested);
    connect(save, &QPushButton::clicked, this, &SettingsWindow::save_settings_requested);
    connect(apply, &QPushButton::clicked, this, &SettingsWindow::apply_settings_requested);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

QPushButton* SettingsWindow::button(const QString& object_name) const
{
    return findChild<QPushButton*>(object_name);
}

}  // namespace tarnis::settings
