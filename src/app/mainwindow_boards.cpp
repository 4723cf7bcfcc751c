// Board commands of the main window: new, load, save, save as, board image, the board window,
// and the save-changes question.

#include "app/mainwindow.h"

#include "app/common.h"
#include "app/boardwindow.h"
#include "core/common/errors.h"
#include "core/filemanager/boardfiles.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>

namespace tarnis::app {

using core::measurementmanager::MeasurementPlan;
namespace filemanager = core::filemanager;

namespace {

const QString kBoardFilter = QStringLiteral("VEZE Archived File (*.uzf)");

// One component holding one test point at (0, 0), without image.
core::elements::Board empty_board()
{
    return core::elements::Board({core::elements::Element({std::make_shared<core::elements::Pin>(0.0, 0.0)})});
}

}  // namespace

void TarnisWindow::_show_error(const QString& title, const QString& text, const QString& detail)
{
    _message_dialog(this, Message{true, title, text, detail});
}

void TarnisWindow::_show_info(const QString& title, const QString& text)
{
    _message_dialog(this, Message{false, title, text, {}});
}

void TarnisWindow::_show_pending_error()
{
    if (!_pending_error)
        return;
    const Message message = *_pending_error;
    _pending_error.reset();
    _message_dialog(this, message);
}

void TarnisWindow::_reset_board()
{
    // A new board has no picture whose file a save could copy.
    filemanager::reset_image_source_path();
    _set_plan(empty_board());
}

void TarnisWindow::_set_plan(core::elements::Board board)
{
    _measurement_plan = std::make_unique<MeasurementPlan>(std::move(board), _cycle->msystem().measurers[0]);
    _board_changed = false;
    _board_window->set_board(*_measurement_plan);
}

bool TarnisWindow::_check_measurement_plan()
{
    QStringList empty;
    for (const auto& [number, pin] : _measurement_plan->all_pins_iterator())
        if (pin->measurements.empty())
            empty << QString::number(number);
    if (empty.isEmpty())
        return false;
    const QString numbers = empty.join(QStringLiteral(", "));
    QString text = numbers.contains(QLatin1Char(','))
                       ? tr_t("Точки POINTS_PARAM не содержат сохраненных измерений. Для сохранения плана "
                              "тестирования все точки должны содержать сохраненные измерения")
                       : tr_t("Точка POINTS_PARAM не содержит сохраненных измерений. Для сохранения плана "
                              "тестирования все точки должны содержать сохраненные измерения");
    text.replace(QStringLiteral("POINTS_PARAM"), numbers);
    _show_error(tr_t("Ошибка"), text);
    return true;
}

bool TarnisWindow::_make_default_folders(const QString& subfolder)
{
    const QDir current;
    const QString folder = default_path + QStringLiteral("/") + subfolder;
    for (const QString& path : {default_path, folder}) {
        if (current.exists(path))
            continue;
        if (!current.mkdir(path)) {
            _show_error(tr_t("Ошибка"), tr_t("Не удалось создать папку"),
                        QStringLiteral("OSError: Cannot create folder %1").arg(QDir::cleanPath(current.absoluteFilePath(path))));
            return false;
        }
    }
    return true;
}

std::optional<QString> TarnisWindow::_write_board(const QString& path, const core::elements::Board& board)
{
    try {
        return QString::fromStdString(filemanager::save_board_to_veze(path.toStdString(), board));
    } catch (const Error& e) {
        _show_error(tr_t("Ошибка"), tr_t("Не удалось сохранить плату"), error_detail(e));
        return std::nullopt;
    }
}

void TarnisWindow::_on_save_board_as()
{
    if (_check_measurement_plan())
        return;
    if (!_make_default_folders(QStringLiteral("Reference")))
        return;
    const QString chosen = _save_file_dialog(this, tr_t("Сохранить плату"),
                                             default_path + QStringLiteral("/Reference/board.uzf"), kBoardFilter);
    if (chosen.isEmpty())
        return;
    if (auto written = _write_board(chosen, *_measurement_plan)) {
        _current_file_path = *written;
        _board_changed = false;
    }
}

void TarnisWindow::_on_save_board()
{
    if (_check_measurement_plan())
        return;
    if (!_current_file_path) {
        _on_save_board_as();
        return;
    }
    if (auto written = _write_board(*_current_file_path, *_measurement_plan)) {
        _current_file_path = *written;
        _board_changed = false;
    }
}

bool TarnisWindow::_ask_save_changes(bool save_must_succeed)
{
    if (!_board_changed)
        return true;
    const int answer = _question_dialog(this);
    if (answer == QDialog::Accepted) {
        _on_save_board();
        return !(save_must_succeed && _board_changed);
    }
    return answer == kNoSaveResult;
}

void TarnisWindow::_on_new_board()
{
    if (!_ask_save_changes())
        return;
    if (!_make_default_folders(QStringLiteral("Reference")))
        return;
    const QString chosen = _save_file_dialog(this, tr_t("Создать новую плату"),
                                             default_path + QStringLiteral("/Reference/board.uzf"), kBoardFilter);
    if (chosen.isEmpty())
        return;

    // The new board is written first: when that fails, the current board stays as it is.
    const auto written = _write_board(chosen, empty_board());
    if (!written)
        return;
    _current_file_path = *written;
    _reset_board();
    _update_current_pin();
}

void TarnisWindow::_on_load_board()
{
    if (!_ask_save_changes())
        return;
    const QString chosen =
        _open_file_dialog(this, tr_t("Открыть плату"), QString(), QStringLiteral("Board Files (*.json *.uzf)"));
    if (chosen.isEmpty())
        return;
    filemanager::BoardFile file;
    try {
        file = filemanager::read_board_file(chosen.toStdString(), true, true);
    } catch (const std::exception& e) {
        _show_error(tr_t("Ошибка"), tr_t("Формат файла не подходит"), error_detail(e));
        return;
    }
    _set_plan(std::move(file.board));
    // Only an archive is written back to where it came from; a document or a converted Zeph
    // file would be replaced by an archive, so the next save asks for a name.
    if (file.format == filemanager::Formats::VEZE_ARCHIVED)
        _current_file_path = chosen;
    else
        _current_file_path.reset();
    _update_current_pin();
    _open_board_window_if_needed();
}

void TarnisWindow::_on_load_board_image()
{
    const QString chosen = _open_file_dialog(this, tr_t("Открыть изображение платы"), QString(),
                                             QStringLiteral("Image Files (*.png *.jpg *.bmp)"));
    if (chosen.isEmpty())
        return;
    try {
        filemanager::add_image_to_veze(chosen.toStdString(), *_measurement_plan);
    } catch (const Error& e) {
        _show_error(tr_t("Ошибка"), tr_t("Не удалось открыть изображение"), error_detail(e));
        return;
    }
    _board_changed = true;
    _board_window->set_board(*_measurement_plan);
    _update_current_pin();
    _board_window->show();
}

void TarnisWindow::_open_board_window_if_needed()
{
    if (_measurement_plan->has_image())
        _board_window->show();
}

void TarnisWindow::_on_open_board_image()
{
    if (_measurement_plan->has_image())
        _board_window->bring_to_front();
    else
        _show_info(tr_t("Открытие изображения платы"), tr_t("Для данной платы изображение не задано!"));
}

}  // namespace tarnis::app
