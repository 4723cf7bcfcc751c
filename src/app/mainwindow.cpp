// Construction of the main window, its form, resizing and closing.

#include "app/mainwindow.h"

#include "app/autorecord.h"
#include "app/autosave.h"
#include "app/boardwindow.h"
#include "app/common.h"
#include "app/language.h"
#include "app/player.h"
#include "app/runcontroller.h"
#include "app/runpanel.h"
#include "app/score.h"
#include "app/version.h"
#include "boardscene/boardview.h"
#include "core/common/errors.h"
#include "plot/ivcviewer.h"
#include "plot/viewer.h"
#include "settings/lowsettingspanel.h"
#include "settings/settings.h"
#include "settings/settingswindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnis::app {

using core::elements::WorkMode;
using core::product::Parameter;

const QString TarnisWindow::product_site = QStringLiteral("https://tarnis.example.org/");

namespace {

std::optional<std::string>& auto_save_file_override()
{
    static std::optional<std::string> path;
    return path;
}

std::optional<QString>& recovery_folder_override()
{
    static std::optional<QString> path;
    return path;
}

}  // namespace

void TarnisWindow::set_auto_save_file(const std::string& path)
{
    auto_save_file_override() = path;
}

std::string TarnisWindow::auto_save_file()
{
    return auto_save_file_override() ? *auto_save_file_override() : auto_save_path();
}

void TarnisWindow::set_recovery_folder(const QString& path)
{
    recovery_folder_override() = path;
}

QString TarnisWindow::recovery_folder()
{
    if (recovery_folder_override())
        return *recovery_folder_override();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("recovery"));
}

TarnisWindow::TarnisWindow(std::shared_ptr<MeasurementSystem> msystem, std::unique_ptr<core::product::Tarnis> product,
                           QWidget* parent)
    : TarnisWindow(std::move(msystem), std::move(product), nullptr, parent)
{
}

TarnisWindow::TarnisWindow(std::shared_ptr<MeasurementSystem> msystem, std::unique_ptr<core::product::Tarnis> product,
                           std::unique_ptr<CycleTimer> timer, QWidget* parent)
    : QMainWindow(parent), _product(std::move(product))
{
    if (!msystem || !_product)
        throw ValueError("The main window needs a measurement system and a product");
    _dialogs = SessionDialogs::standard();

    // 1. The form.
    _load_form();

    // 2-3. The cycle: device-error scope, measurement system, comparator with its start floors.
    _cycle = std::make_unique<MeasurementCycle>(std::move(msystem), *_product, std::move(timer));
    connect(_cycle.get(), &MeasurementCycle::pair_shown, this, &TarnisWindow::_show_pair);
    connect(_cycle.get(), &MeasurementCycle::settings_changed, this,
            [this](const MeasurementSettings& settings) { _options_to_ui(_product->settings_to_options(settings)); });

    // 4. Score display on the form's label.
    // Opaque: a new score repaints the label only, not its dock (title included) and the window
    // under it.
    _form.score_label->setAutoFillBackground(true);
    _score_wrapper = std::make_unique<ScoreWrapper>(_form.score_label);
    _readout_elapsed.start();
    _readout_hold = new QTimer(this);
    _readout_hold->setSingleShot(true);
    _readout_hold->setTimerType(Qt::PreciseTimer);
    connect(_readout_hold, &QTimer::timeout, this, [this] { _draw_readouts(_look_of(_readouts)); });

    // 5. Sound player, muted unless the form switches sound on.
    _player = std::make_unique<SoundPlayer>();
    _player->set_mute(!_form.sound_enabled_action->isChecked());

    // 6. Icon, title, size and position.
    setWindowIcon(QIcon(QStringLiteral("media/ico.png")));
    _base_title = windowTitle() + QStringLiteral(" ") + QString::fromStdString(Version::full());
    setWindowTitle(_base_title);
    setMinimumWidth(600);
    move(50, 50);
    // The docks on the right run down to the status bar; the bottom docks sit under the plot
    // only, so that the window's height is the taller of the two columns, not their sum.
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    // 7. Board window and its point signals.
    _board_window = std::make_unique<BoardWidget>();
    _board_window->resize(600, 600);
    _board_window->setWindowIcon(QIcon(QStringLiteral("media/ico.png")));
    _board_window->setWindowTitle(QStringLiteral("Tarnis - Board"));
    _board_window->share_actions({_form.last_point_action, _form.next_point_action, _form.save_point_action,
                                  _form.new_file_action, _form.open_file_action, _form.save_file_action,
                                  _form.save_as_file_action, _form.save_screen_action});
    auto view = _board_window->workspace();
    connect(view, &boardscene::BoardView::point_selected, this, &TarnisWindow::_on_board_pin_selected);
    connect(view, &boardscene::BoardView::point_moved, this, &TarnisWindow::_on_board_pin_moved);
    connect(view, &scene::ExtendedScene::on_right_click, this, &TarnisWindow::_on_board_right_click);
    _board_window->point_menu()->addAction(_form.delete_point_action);
    connect(view, &boardscene::BoardView::point_menu_requested, this, &TarnisWindow::_on_board_pin_menu);

    // 8. Marker modes.
    connect(_form.add_cursor_action, &QAction::toggled, this, &TarnisWindow::_on_add_cursor);
    connect(_form.remove_cursor_action, &QAction::toggled, this, &TarnisWindow::_on_del_cursor);

    // 9. Parameter panel with its grid.
    low_panel_settings = std::make_unique<tarnis::settings::LowSettingsPanel>(this);

    // 10. Central widget.
    main_widget = new QWidget(this);
    main_widget->setFocus();
    setCentralWidget(main_widget);

    // 11. Curve plot.
    _create_plot();

    // 12. Settings dialog and its buttons.
    _settings_window = new tarnis::settings::SettingsWindow(this);
    _connect_settings_window();

    // 13. Layout: the plot over the parameter grid.
    auto vbox = new QVBoxLayout();
    vbox->setSpacing(0);
    vbox->addWidget(_iv_window);
    vbox->addLayout(low_panel_settings->grid_param());
    auto hbox = new QHBoxLayout(main_widget);
    hbox->addLayout(vbox);

    // 14. The board session with one empty test point, shown in the board window.
    _session = std::make_unique<BoardSession>(_cycle->msystem().measurers[0], this, _dialogs);
    _board_window->set_board(_session->plan());

    // 15. Option buttons.
    for (auto parameter : core::product::all_parameters())
        _option_buttons[parameter];
    _create_buttons_for_options(Parameter::frequency, _form.freqLayout);
    _create_buttons_for_options(Parameter::voltage, _form.voltageLayout);
    _create_buttons_for_options(Parameter::sensitive, _form.currentLayout);

    // 16. Point number field before next_point_action.
    num_point_line_edit = new QLineEdit(this);
    num_point_line_edit->setObjectName(QStringLiteral("num_point_line_edit"));
    num_point_line_edit->setFixedWidth(40);
    num_point_line_edit->setEnabled(false);
    _form.toolBar_test->insertWidget(_form.next_point_action, num_point_line_edit);
    connect(num_point_line_edit, &QLineEdit::returnPressed, this, &TarnisWindow::_on_go_selected_pin);

    // 17. Actions of this window; 19. the mode actions and the settings dialog.
    _connect_modes_and_boards();
    connect(_form.about_action, &QAction::triggered, this, &TarnisWindow::_about_product_message);
    connect(_form.sound_enabled_action, &QAction::toggled, this, &TarnisWindow::_on_sound_checked);
    auto freeze_b = _form.freeze_curve_b_action;
    auto hide_b = _form.hide_curve_b_action;
    connect(_form.freeze_curve_a_action, &QAction::toggled, this, &TarnisWindow::_on_freeze_a);
    connect(freeze_b, &QAction::toggled, this, &TarnisWindow::_on_freeze_b);
    connect(_form.hide_curve_a_action, &QAction::toggled, this, &TarnisWindow::_on_hide_a);
    connect(hide_b, &QAction::toggled, this, &TarnisWindow::_on_hide_b);

    // 18. Curve B needs a second measurer.
    if (_cycle->measurer_count() < 2) {
        freeze_b->setEnabled(false);
        hide_b->setEnabled(false);
    }

    // 19. Screenshot.
    connect(_form.save_screen_action, &QAction::triggered, this, &TarnisWindow::_on_save_image);

    // 20. Open the devices; the first failure skips the rest.
    _cycle->open_devices();

    // 21. Comparison mode, the form's mode actions as they are.
    _change_work_mode(WorkMode::compare);

    // 22. Both curves shown.
    _hide_curve_test = false;
    _hide_curve_ref = false;

    // 23. First run of the cycle as soon as the event loop runs.
    _cycle->start();

    // 24. Auto-saved options at once (no dropped pair), then buttons and plot from the settings
    // in force.
    if (auto saved = _read_auto_saved_options())
        _cycle->apply_settings(*saved, false);
    if (auto settings = _cycle->read_settings()) {
        _options_to_ui(_product->settings_to_options(*settings));
        _adjust_plot_params(*settings);
    }

    // 25-26. Current point and threshold.
    _update_current_pin();
    _init_threshold();

    // 27. First measurement.
    _cycle->device([this] { _cycle->msystem().trigger_measurements(); });

    // 28. No board file yet; later plans are shown as they come.
    connect(_session.get(), &BoardSession::plan_replaced, this, &TarnisWindow::_on_plan_replaced);

    // Unsaved work is copied for recovery; a save, a new or loaded board remove the copy.
    _recovery = std::make_unique<RecoveryCopy>(
        recovery_folder(), [this] { return std::make_pair(_session->plan().deep_copy(), _session->file_in_use()); });
    connect(_session.get(), &BoardSession::edited, _recovery.get(), &RecoveryCopy::changed);
    connect(_session.get(), &BoardSession::saved, _recovery.get(), &RecoveryCopy::discard);
    connect(_session.get(), &BoardSession::plan_replaced, this, [this] {
        if (!_session->changed())
            _recovery->discard();
    });
    _setup_desktop();
    QTimer::singleShot(0, this, &TarnisWindow::_offer_recovery);

    // 29. Test runs: their actions, summary panel and list.
    _create_runs();
    _arrange_docks();

    // 30. The hands-free walk: keys, automatic recording, learnt tolerance.
    _create_walk();
}

void TarnisWindow::_arrange_docks()
{
    // The run summary stands beside the comment (one row of docks under the plot) and says
    // what it is itself: no title bar.
    auto run_dock = qobject_cast<QDockWidget*>(_run_panel->parentWidget());
    QWidget* comment = _form.line_comment_pin;
    while (comment && !qobject_cast<QDockWidget*>(comment))
        comment = comment->parentWidget();
    if (!run_dock)
        return;
    auto no_title = new QWidget(run_dock);
    // An empty layout: a size hint of nothing (a bare widget has none, which costs a pixel).
    (new QHBoxLayout(no_title))->setContentsMargins(0, 0, 0, 0);
    run_dock->setTitleBarWidget(no_title);
    // Its buttons' width; the comment takes the rest of the row.
    _run_panel->setMaximumWidth(_run_panel->sizeHint().width());
    auto comment_dock = qobject_cast<QDockWidget*>(comment);
    if (!comment_dock)
        return;
    splitDockWidget(comment_dock, run_dock, Qt::Horizontal);
    // The row as high as the taller of the two needs; the plot takes the rest.
    const int row = std::max(comment_dock->minimumSizeHint().height(), run_dock->minimumSizeHint().height());
    resizeDocks({comment_dock, run_dock}, {row, row}, Qt::Vertical);
}

TarnisWindow::~TarnisWindow()
{
    // Parts going away report nothing to the parts already gone.
    if (_session)
        _session->blockSignals(true);
    if (_cycle)
        _cycle->blockSignals(true);
}

void TarnisWindow::_load_form()
{
    _form = MainForm::load_into(this, QStringLiteral("gui/mainwindow.ui"));
}

plot::IvcViewer* TarnisWindow::plot() const
{
    return _iv_window->plot();
}

void TarnisWindow::_create_plot()
{
    _iv_window = new plot::Viewer(this, false, QColor(255, 255, 255), QColor(0, 0, 0), QColor(255, 0, 0), false);
    _iv_window->layout()->setContentsMargins(0, 0, 0, 0);
    _reference_curve_plot = _iv_window->plot()->add_curve();
    _test_curve_plot = _iv_window->plot()->add_curve();
    _reference_curve_plot->set_curve_params(QColor(0, 128, 255, 200));
    _test_curve_plot->set_curve_params(QColor(255, 0, 0, 200));
}

void TarnisWindow::resizeEvent(QResizeEvent* event)
{
    const bool en = current_language() == Language::en;
#ifdef Q_OS_WIN
    const int limit = en ? 1100 : 1350;
#else
    const int limit = en ? 1300 : 1600;
#endif
    const auto style = width() < limit ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
    for (QToolBar* bar : {_form.toolBar_write, _form.toolBar_cursor, _form.toolBar_mode})
        if (bar)  // resized while the form is being built
            bar->setToolButtonStyle(style);
    // One row of tool bars where they fit, the points' texts given up first for it; else two rows.
    if (_form.toolBar_cursor && _form.toolBar_test) {
        QToolBar* points = _form.toolBar_test;
        const auto fits = [this] {
            int needed = 0;
            for (QToolBar* bar : {_form.toolBar_mode, _form.toolBar_write, _form.toolBar_cursor, _form.toolBar_test}) {
                bar->layout()->invalidate();  // its buttons' new style is not yet in its hint
                needed += bar->sizeHint().width();
            }
            return needed <= width();
        };
        points->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bool one_row = fits();
        if (!one_row) {
            points->setToolButtonStyle(Qt::ToolButtonIconOnly);
            one_row = fits();
            if (!one_row)
                points->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        if (one_row == toolBarBreak(_form.toolBar_cursor)) {
            if (one_row)
                removeToolBarBreak(_form.toolBar_cursor);
            else
                insertToolBarBreak(_form.toolBar_cursor);
        }
    }
    QMainWindow::resizeEvent(event);
}

void TarnisWindow::closeEvent(QCloseEvent* event)
{
    // Unsaved changes are written first, or the window stays open.
    if (!_session->ask_save_changes(true)) {
        event->ignore();
        return;
    }
    _board_window->close();
    // A normal end: nothing to recover next time.
    _recovery->wait();
    _recovery->discard();
    QMainWindow::closeEvent(event);
}

}  // namespace tarnis::app
