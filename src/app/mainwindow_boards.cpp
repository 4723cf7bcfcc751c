// Board commands of the main window: they go to the board session and show what it did; the
// board image and the board window.

#include "app/mainwindow.h"

#include "app/boardwindow.h"
#include "app/common.h"
#include "core/common/errors.h"
#include "core/filemanager/boardfiles.h"

namespace tarnis::app {

namespace filemanager = core::filemanager;

// The true flag marks the message as an error; _show_info() builds the same structure with false
// and no detail.
void TarnisWindow::_show_error(const QString& title, const QString& text, const QString& detail)
{
    _dialogs.message(this, Message{true, title, text, detail});
}

void TarnisWindow::_show_info(const QString& title, const QString& text)
{
    _dialogs.message(this, Message{false, title, text, {}});
}

// Shows the waiting error once, or does nothing when there is none.
void TarnisWindow::_show_pending_error()
{
    if (!_pending_error)
        return;
    const Message message = *_pending_error;
    // Cleared before the dialog opens: events are still handled while it is up, and a second call
    // from there would otherwise show the same message again.
    _pending_error.reset();
    _dialogs.message(this, message);
}

void TarnisWindow::_reset_board()
{
    _session->reset();
}

void TarnisWindow::_on_plan_replaced()
{
    // The board window gets the new plan first, because _update_current_pin() then selects the
    // current point in it.
    _board_window->set_board(_session->plan());
    _update_current_pin();
}

void TarnisWindow::_offer_recovery()
{
    if (!_recovery->exists())
        return;
    // Declining the offer deletes the recovery document for good.
    if (!_dialogs.recover(this)) {
        _recovery->discard();
        return;
    }
    auto recovered = _recovery->read();
    if (!recovered) {
        _show_error(tr_t("Ошибка"), tr_t("Формат файла не подходит"), _recovery->document_path());
        // An unreadable document is discarded too, so it is not offered again.
        _recovery->discard();
        return;
    }
    // Unsaved again, with the original file in use.
    _session->adopt_recovered(std::move(recovered->board), std::move(recovered->original));
    _open_board_window_if_needed();
}

bool TarnisWindow::_check_measurement_plan()
{
    // True means the session refuses saving, not that the plan passed a check.
    return _session->refuses_saving();
}

// Returns false when the session did not open the path; the board window is then left alone. The
// recent boards menu asks about unsaved changes before calling this.
bool TarnisWindow::open_board(const QString& path)
{
    if (!_session->open_path(path))
        return false;
    _open_board_window_if_needed();
    return true;
}

void TarnisWindow::_on_save_board_as()
{
    _session->save_as();
}

void TarnisWindow::_on_save_board()
{
    _session->save();
}

void TarnisWindow::_on_new_board()
{
    _session->new_board();
}

void TarnisWindow::_on_load_board()
{
    if (_session->load())
        _open_board_window_if_needed();
}

void TarnisWindow::_on_load_board_image()
{
    const QString chosen =
        _dialogs.open_file(this, tr_t("Открыть изображение платы"), BoardSession::start_folder(QString()),
                           QStringLiteral("Image Files (*.png *.jpg *.bmp)"));
    if (chosen.isEmpty())
        return;
    // A failure leaves through the catch block before mark_changed(), so the session is not marked
    // as changed for an image that was not added.
    try {
        filemanager::add_image_to_veze(chosen.toStdString(), _session->plan());
    } catch (const Error& e) {
        _show_error(tr_t("Ошибка"), tr_t("Не удалось открыть изображение"), error_detail(e));
        return;
    }
    // The image goes straight into the plan and not through an edit of the session, so the session
    // has to be told of the change.
    _session->mark_changed();
    _board_window->set_board(_session->plan());
    _update_current_pin();
    _board_window->show();
}

// Stays silent when the board has no image, since it runs after loading and navigation.
// _on_open_board_image() answers a direct request and therefore explains why nothing opens.
void TarnisWindow::_open_board_window_if_needed()
{
    if (_session->plan().has_image())
        _board_window->show();
}

void TarnisWindow::_on_open_board_image()
{
    if (_session->plan().has_image())
        _board_window->bring_to_front();
    else
        _show_info(tr_t("Открытие изображения платы"), tr_t("Для данной платы изображение не задано!"));
}

}  // namespace tarnis::app
