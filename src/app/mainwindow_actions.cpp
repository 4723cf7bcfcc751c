// Option buttons, freezing and hiding, sound, plot markers, screenshot and About box of the
// main window.

#include "app/mainwindow.h"

#include "app/common.h"
#include "app/language.h"
#include "app/player.h"
#include "plot/ivcviewer.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QUrl>

namespace tarnis::app {

using core::product::Parameter;
using core::product::ProductOptions;

// Adds one radio button for each option the product lists for the parameter and records it in
// _option_buttons under the option's name. That map is how the other methods find a button again,
// both to check it and to read it. Radio buttons with the same parent exclude each other, so each
// parameter needs a dock widget of its own.
void TarnisWindow::_create_buttons_for_options(Parameter parameter, QWidget* dock_widget)
{
    const bool ru = current_language() == Language::ru;
    auto grid = qobject_cast<QGridLayout*>(dock_widget->layout());
    // A widget holds one layout at a time, so a layout of another kind has to go before the grid
    // can be installed. Deleting null is harmless when there was none.
    if (!grid) {
        delete dock_widget->layout();
        grid = new QGridLayout(dock_widget);
    }
    const auto& mparams = _product->get_all_available_options();
    const auto it = mparams.find(parameter);
    // A parameter the product does not list leaves the grid empty and gets no entry in
    // _option_buttons.
    if (it == mparams.end())
        return;
    const auto& options = it->second.options;
    const int count = static_cast<int>(options.size());
    for (int i = 0; i < count; ++i) {
        const auto& option = options[static_cast<std::size_t>(i)];
        auto button = new QRadioButton(dock_widget);
        const GridCell cell = option_cell(i, count);
        grid->addWidget(button, cell.row, cell.column);
        button->setText(QString::fromStdString(ru ? option.label_ru : option.label_en));
        // The clicked signal is not sent by setChecked(), so _options_to_ui() can check buttons
        // without applying settings again.
        connect(button, &QRadioButton::clicked, this, &TarnisWindow::_on_settings_btn_checked);
        _option_buttons[parameter].emplace_back(option.name, button);
    }
    // Spare height goes under the buttons.
    grid->setRowStretch(grid->rowCount(), 1);
}

// Checks the button whose recorded name equals the chosen option; its siblings are unchecked by
// Qt. A name that matches no button leaves that group as it was.
void TarnisWindow::_options_to_ui(const ProductOptions& options)
{
    for (const auto& [parameter, chosen] : options)
        for (const auto& [name, button] : _option_buttons[parameter])
            if (name == chosen)
                button->setChecked(true);
}

// The reverse of _options_to_ui(). A parameter with no checked button is left out of the result,
// so callers must not expect an entry for each parameter.
ProductOptions TarnisWindow::_get_options_from_ui() const
{
    ProductOptions options;
    for (const auto& [parameter, buttons] : _option_buttons)
        for (const auto& [name, button] : buttons)
            if (button->isChecked()) {
                options[parameter] = name;
                break;
            }
    return options;
}

void TarnisWindow::_on_settings_btn_checked(bool checked)
{
    if (!checked)
        return;
    // The settings asked for last (the devices may be lost): the clicked options replace theirs.
    std::optional<MeasurementSettings> settings = _cycle->chosen_settings();
    // With no settings asked for yet, the ones read through the cycle are the base. If neither
    // source has any, nothing is saved or applied.
    if (!settings)
        settings = _cycle->read_settings();
    if (!settings)
        return;
    _product->options_to_settings(_get_options_from_ui(), *settings);
    _save_auto_saved_options(*settings);
    // A waiting error is shown before the settings are applied, so it comes ahead of any refusal
    // reported by _set_msystem_settings().
    _show_pending_error();
    _set_msystem_settings(*settings);
}

void TarnisWindow::_on_sound_checked(bool state)
{
    // The action means "sound on" and the player takes "mute", hence the negation: a checked
    // action gives set_mute(false).
    _player->set_mute(!state);
}

void TarnisWindow::_on_add_cursor(bool state)
{
    // Adding and removing cursors exclude each other. Only switching on touches the other action,
    // so unchecking one never reaches back to change the first.
    if (state)
        _form.remove_cursor_action->setChecked(false);
    plot()->set_state_adding_cursor(state);
}

void TarnisWindow::_on_del_cursor(bool state)
{
    if (state)
        _form.add_cursor_action->setChecked(false);
    plot()->set_state_removing_cursor(state);
}

void TarnisWindow::_on_save_image()
{
    // Grabbed before the dialog covers anything.
    const QPixmap image = grab();
    const QString filename = QStringLiteral("tarnis_") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
                             QStringLiteral(".png");
    // The folder is made before the dialog opens, because the suggested path lies inside it. If it
    // cannot be made, no dialog appears.
    if (!_session->make_default_folders(QStringLiteral("Screenshot")))
        return;
    const QString folder = BoardSession::default_path + QStringLiteral("/Screenshot");
    QString chosen = _dialogs.save_file(this, tr_t("Сохранить ВАХ"), folder + QStringLiteral("/") + filename,
                                        QStringLiteral("Image (*.png)"));
    if (chosen.isEmpty())
        return;
    // A name typed without the extension gets it here: "plot" becomes "plot.png".
    if (!chosen.endsWith(QStringLiteral(".png")))
        chosen += QStringLiteral(".png");
    if (!image.save(chosen, "PNG"))
        _show_error(tr_t("Ошибка"), tr_t("Не удалось сохранить изображение"),
                    QStringLiteral("OSError: Cannot write file %1").arg(chosen));
}

void TarnisWindow::_about_product_message()
{
    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(tr_t("Справка"));
    box.setText(_base_title);
    box.setInformativeText(
        tr_t("Программное обеспечение для работы с устройствами линейки Tarnis, предназначенными для "
             "ручного поиска неисправностей на печатных платах с помощью ручных щупов. Подробнее о "
             "продукте: ") +
        product_site);
    box.addButton(tr_t("Перейти"), QMessageBox::YesRole);
    box.addButton(tr_t("ОК"), QMessageBox::NoRole);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    // The buttons are custom ones, so the clicked one is recognised by its label, which is Russian
    // or English depending on what tr_t() returned.
    if (clicked && (clicked->text() == QStringLiteral("Перейти") || clicked->text() == QStringLiteral("Go")))
        QDesktopServices::openUrl(QUrl(product_site));
}

}  // namespace tarnis::app
