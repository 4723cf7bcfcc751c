#pragma once
// The main window: it owns the measurement system and the product profile, runs the measurement
// cycle (read, draw, score, trigger; reconnect after a device failure) and holds the option
// buttons, curve freezing and hiding, plot markers, screenshots and the About box; the work
// modes, test points and board files; the settings dialog's handlers and the auto-saved options.

#include "app/boardsession.h"
#include "app/mainform.h"
#include "app/measurementcycle.h"
#include "app/recovery.h"
#include "app/score.h"
#include "core/elements/records.h"
#include "core/elements/workmode.h"
#include "core/measurementmanager/measurementplan.h"
#include "core/measurementmanager/measurementsystem.h"
#include "core/product/product.h"
#include "settings/walkoptions.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QPointF;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolBar;
class QWidget;

namespace tarnis::plot {
class IvcViewer;
class PlotCurve;
class Viewer;
}  // namespace tarnis::plot

namespace tarnis::settings {
class LowSettingsPanel;
class Settings;
class SettingsWindow;
}  // namespace tarnis::settings

namespace tarnis::app {

class AutoRecorder;
class BoardWidget;
class RunController;
class RunPanel;
class RunsWindow;
class SoundPlayer;

/// The program's main window, built on the form gui/mainwindow.ui of the working directory.
class TarnisWindow : public QMainWindow {
    Q_OBJECT
public:
    using MeasurementSystem = core::measurementmanager::MeasurementSystem;
    using MeasurementSettings = core::elements::MeasurementSettings;
    using IVCurve = core::elements::IVCurve;
    using WorkMode = core::elements::WorkMode;
    using Parameter = core::product::Parameter;
    /// Buttons of one parameter, (option name, button) in creation order.
    using OptionButtons = std::vector<std::pair<std::string, QRadioButton*>>;
    using SaveFileDialog = SessionDialogs::FileDialog;
    using OpenFileDialog = SessionDialogs::FileDialog;
    using Message = OperatorMessage;
    using MessageDialog = SessionDialogs::MessageDialog;
    using QuestionDialog = SessionDialogs::QuestionDialog;
    static constexpr int kNoSaveResult = SessionDialogs::kNoSaveResult;

    /// The product's web site, opened from the About box.
    static const QString product_site;

    /// Builds the window on the form, opens the measurers (a device failure there only switches
    /// the cycle to reconnecting) and schedules the first run of the cycle. Errors of the form,
    /// the comparator library or the widgets pass to the caller.
    TarnisWindow(std::shared_ptr<MeasurementSystem> msystem, std::unique_ptr<core::product::Tarnis> product,
                 QWidget* parent = nullptr);
    /// The same with the cycle's runs scheduled by `timer` (tests run them by hand); null: Qt timers.
    TarnisWindow(std::shared_ptr<MeasurementSystem> msystem, std::unique_ptr<core::product::Tarnis> product,
                 std::unique_ptr<CycleTimer> timer, QWidget* parent = nullptr);
    ~TarnisWindow() override;

    /// Replaces the save-file dialogs (screenshot, boards, settings files; tests choose the names).
    void set_save_file_dialog(SaveFileDialog dialog) { _dialogs.save_file = std::move(dialog); }
    /// Replaces the open-file dialogs (boards, board images, settings files).
    void set_open_file_dialog(OpenFileDialog dialog) { _dialogs.open_file = std::move(dialog); }
    /// Replaces the warning and information boxes shown to the operator.
    void set_message_dialog(MessageDialog dialog) { _dialogs.message = std::move(dialog); }
    /// Replaces the "Сохранить изменения в файл?" question.
    void set_question_dialog(QuestionDialog dialog) { _dialogs.question = std::move(dialog); }
    /// What the operator answers when a test run starts.
    struct RunStartAnswer {
        QString serial;
        QString operator_name;
    };
    /// Asks for a new run's serial number (optional) and operator (proposed: the last one); none
    /// when cancelled.
    using RunStartDialog = std::function<std::optional<RunStartAnswer>(QWidget*, const QString& operator_name)>;
    /// Asks whether to end a run with that many points unrecorded; true to end.
    using EndRunQuestion = std::function<bool(QWidget*, int unrecorded)>;
    /// Replaces the test run's dialogs (tests answer them).
    void set_run_dialogs(RunStartDialog start, EndRunQuestion end);
    /// Score readouts that keep their look are drawn at most every `interval_ms` (0: with every
    /// pair), timed by `clock` in milliseconds (null: the window's own monotonic clock).
    void set_readout_pace(int interval_ms, std::function<qint64()> clock = {});
    /// The test run, its summary panel and the "Проверки" window.
    RunController& runs() const { return *_runs; }
    RunPanel& run_panel() const;
    RunsWindow& runs_window() const;
    /// Automatic recording of the test run (its clock can be replaced).
    AutoRecorder& auto_recorder() const { return *_auto_recorder; }
    /// The walk's keys, automatic recording and tolerance rule in force (auto-saved with the options).
    const tarnis::settings::WalkOptions& walk_options() const { return _walk; }

    /// Opens the board file at `path` as the load command does, without asking (start-up);
    /// false after telling the operator why not.
    bool open_board(const QString& path);
    /// Switches the work mode as the mode actions do.
    void switch_work_mode(WorkMode mode) { _on_work_mode_switch(mode); }
    /// Appends " — note" to the title; the note stays when the title follows the board file.
    void add_title_note(const QString& note);
    /// The board session: the plan, the file in use, unsaved changes.
    BoardSession& session() const { return *_session; }
    /// The auto-saved options file of every window of this process (read at construction,
    /// written at option clicks); by default beside the executable.
    static void set_auto_save_file(const std::string& path);
    static std::string auto_save_file();
    /// The folder of the recovery copy of unsaved boards for windows built after the call; by
    /// default "recovery" in the user's application data folder.
    static void set_recovery_folder(const QString& path);
    static QString recovery_folder();
    /// Replaces the "Восстановить несохранённую плату?" question.
    void set_recover_dialog(std::function<bool(QWidget*)> dialog) { _dialogs.recover = std::move(dialog); }
    /// The recovery copy of this window's unsaved board.
    RecoveryCopy& recovery() const { return *_recovery; }

    // Read access for readouts, tools and tests.
    MeasurementSystem& msystem() const { return _cycle->msystem(); }
    /// The measurement cycle: every device call of the window goes through it.
    MeasurementCycle& cycle() const { return *_cycle; }
    const core::product::Tarnis& product() const { return *_product; }
    plot::IvcViewer* plot() const;
    plot::PlotCurve* test_curve_plot() const { return _test_curve_plot; }
    plot::PlotCurve* reference_curve_plot() const { return _reference_curve_plot; }
    ScoreWrapper& score_wrapper() const { return *_score_wrapper; }
    SoundPlayer& player() const { return *_player; }
    const DeviceErrorsHandler& device_errors_handler() const { return _cycle->scope(); }
    std::optional<WorkMode> work_mode() const { return _work_mode; }
    const std::optional<IVCurve>& test_curve() const { return _cycle->test_curve(); }
    const std::optional<IVCurve>& ref_curve() const { return _cycle->ref_curve(); }
    /// The option buttons of a parameter, in product order.
    const OptionButtons& option_buttons(Parameter parameter) const { return _option_buttons.at(parameter); }
    /// Number of curve sets the cycle has shown (dropped sets are not counted).
    long long shown_curve_sets() const { return _cycle->shown_pairs(); }
    /// Number of times the score readouts were drawn (at most once per shown set, see set_readout_pace).
    long long drawn_readouts() const { return _drawn_readouts; }

    /// Applies settings to every measurer through the cycle, as an option click does (no
    /// auto-save): the next pair is dropped and the plot rescales with the one after it.
    /// Settings a measurer refuses are named to the operator; those in force stay.
    ApplyResult apply_settings(const MeasurementSettings& settings) { return _set_msystem_settings(settings); }
    /// Selects the option buttons of the given options; saves and applies nothing.
    void select_options(const core::product::ProductOptions& options) { _options_to_ui(options); }
    /// The selected option per parameter (absent when none of its buttons is selected).
    core::product::ProductOptions selected_options() const { return _get_options_from_ui(); }
    /// The board file in use, if any.
    const std::optional<QString>& current_file_path() const { return _session->file_in_use(); }
    /// True when the plan has changes not yet written to a file.
    bool board_changed() const { return _session->changed(); }
    /// The settings dialog.
    tarnis::settings::SettingsWindow& settings_window() const { return *_settings_window; }
    /// The settings file loaded in the dialog, or null.
    const tarnis::settings::Settings* loaded_settings() const { return _loaded_settings.get(); }
    /// The board window (a top-level window of its own, owned by this window).
    BoardWidget& board_window() const { return *_board_window; }
    /// The current board.
    core::measurementmanager::MeasurementPlan& measurement_plan() const { return _session->plan(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    /// Applies settings to every measurer through the cycle (the next pair is dropped, the plot
    /// rescales with the one after it). Settings a measurer refuses are named to the operator
    /// with the reason, and those in force stay.
    ApplyResult _set_msystem_settings(const MeasurementSettings& settings);
    /// Refreshes the parameter panel for the settings.
    void plot_parameters(const MeasurementSettings& settings);
    /// Plot scale and minimum borders of the product for the settings.
    void _adjust_plot_params(const MeasurementSettings& settings);
    /// Selects the buttons of the given options; saves and applies nothing.
    void _options_to_ui(const core::product::ProductOptions& options);
    /// The selected option per parameter (absent when none of its buttons is selected).
    core::product::ProductOptions _get_options_from_ui() const;
    // Work modes and test points.
    /// Switches the mode actions and the point and writing commands to `mode`, then changes mode.
    void _on_work_mode_switch(WorkMode mode);
    /// Tells the sound the mode; on a change: comment field, reference curve, marker dragging,
    /// option buttons, and the current point shown again.
    void _change_work_mode(WorkMode mode);
    /// Shows the current point: its number, its marker, its comment and (outside comparison mode)
    /// its reference measurement, whose settings go to the measurers.
    void _update_current_pin();
    /// With "most often faulty first" checked in testing mode: goes `step` points along that walk;
    /// false when the plain plan order is to be walked.
    bool _walk_faulty_first(int step);
    void _on_go_left_pin();
    void _on_go_right_pin();
    /// Goes to the point typed into the number field; errors "Ошибка открытия точки".
    void _on_go_selected_pin();
    void _on_board_pin_selected(int number);
    void _on_board_pin_moved(int number, const QPointF& point);
    /// In writing mode: a new point at the clicked scene position.
    void _on_board_right_click(const QPointF& point);
    void _on_board_pin_menu(int number);
    /// A new point at the centre of the board view, or at (0, 0) without an image.
    void _on_new_pin();
    /// Stores measurer 0's last curve and settings as the point's reference, and the comment.
    void _on_save_pin();
    /// Stores measurer 0's last curve as a further good sample of the point (writing mode,
    /// "Добавить образец", Ctrl+Shift+Return).
    void _on_add_sample();
    void _on_save_comment();
    void _set_comment();

    // Boards.
    /// The plan becomes one component with one test point at (0, 0), driven by measurer 0, and
    /// the board window shows it.
    void _reset_board();
    /// True (after telling the operator) when some points have no measurement.
    bool _check_measurement_plan();
    void _on_save_board();
    void _on_save_board_as();
    void _on_new_board();
    void _on_load_board();
    void _on_load_board_image();
    void _open_board_window_if_needed();
    void _on_open_board_image();

    // Settings dialog, threshold and settings files.
    void _show_settings_window();
    /// The threshold field as a fraction (empty text: 0.0).
    double _get_threshold_value() const;
    void _update_threshold_in_settings_wnd(double threshold);
    /// Writes the suspect threshold field; `chosen`: it stays when the threshold changes.
    void _update_suspect_in_settings_wnd(double suspect, bool chosen);
    /// The suspect threshold the operator typed or a settings file gave; none: the default.
    std::optional<double> _chosen_suspect_value() const;
    /// Gives the threshold to the score display and the sound player.
    void _update_threshold(double threshold);
    void _on_threshold_dec();
    void _on_threshold_inc();
    /// Apply: the loaded settings file, or only the field's threshold.
    void _load_settings();
    void _on_open_settings();
    void _save_settings_to_file();
    /// Fills `settings` from the measurers, the mode actions, the field and the switches.
    void _store_settings(tarnis::settings::Settings& settings);
    void _on_auto_calibration();
    void _on_search_optimal();

    void _load_form();
    void _create_plot();
    void _create_buttons_for_options(Parameter parameter, QWidget* dock_widget);

    // Test runs (mainwindow_runs.cpp).
    void _create_runs();
    /// The settings dialog's run database field: shows the database in force / applies the typed one.
    void _show_database_setting();
    void _apply_database_setting();
    /// The board markers shaded by their points' fault shares while the board window's toggle is on.
    void _show_fault_shading();
    void _show_run_state();
    void _update_run_actions();
    void _on_run_point_changed();
    void _on_start_run();
    void _on_record_result();
    /// Ends the run after asking when points are unrecorded; false when it stays open.
    bool _end_run_asking();
    void _on_end_run();
    void _on_next_flagged();
    void _on_next_unrecorded();
    void _on_show_runs();

    /// The run summary's dock beside the comment's, under the plot.
    void _arrange_docks();
    // The hands-free walk (mainwindow_walk.cpp).
    /// Reads the walk options, wires automatic recording, the keys' guard and the learnt rings.
    void _create_walk();
    /// Puts walk options in force: keys, automatic recording, tolerance rule; the dialog shows them.
    void _use_walk_options(const tarnis::settings::WalkOptions& options);
    /// The dialog's walk options: refused with a message, or put in force and auto-saved.
    void _on_walk_options_applied();
    /// "Автозапись" switched in the run panel or the menu.
    void _on_auto_record_toggled(bool on);
    /// The probe rested on the point: its result is recorded with a sound and the walk moves on.
    void _on_auto_record_due();
    /// Every marker's learnt-tolerance ring as the plan's samples are now.
    void _show_learnt_rings();

    /// Draws a pair the cycle reports (hidden curves left out), its score, sound and readouts.
    void _show_pair(const ShownPair& pair);
    /// What the score readouts show for a pair: its score against its thresholds (none: "-") and
    /// the settings in force.
    struct Readouts {
        std::optional<double> score;
        core::measurementmanager::Thresholds thresholds;
        std::optional<MeasurementSettings> settings;
    };
    /// How readouts look: the score's colour (empty for none) and the settings.
    using ReadoutLook = std::pair<QString, std::optional<MeasurementSettings>>;
    static ReadoutLook _look_of(const Readouts& readouts);
    qint64 _readout_now() const;
    /// The readouts of a new pair, drawn now or held at the readouts' pace.
    void _offer_readouts(Readouts readouts);
    /// Draws the readouts last offered, which look as `look`: the score label and the panel.
    void _draw_readouts(ReadoutLook look);

    void _on_settings_btn_checked(bool checked);
    void _on_freeze_a(bool state) { _cycle->freeze(0, state); }
    void _on_freeze_b(bool state) { _cycle->freeze(1, state); }
    void _on_hide_a(bool state) { _hide_curve_test = state; }
    void _on_hide_b(bool state) { _hide_curve_ref = state; }
    void _on_sound_checked(bool state);
    void _on_add_cursor(bool state);
    void _on_del_cursor(bool state);
    void _on_save_image();
    void _about_product_message();
    void _init_threshold();
    std::optional<MeasurementSettings> _read_auto_saved_options();
    /// Writes the auto-saved options; a failure is kept in _pending_error for the operator.
    void _save_auto_saved_options(const MeasurementSettings& settings);
    void _connect_modes_and_boards();
    void _connect_settings_window();
    void _show_error(const QString& title, const QString& text, const QString& detail = {});
    void _show_info(const QString& title, const QString& text);
    /// Shows the error kept while a device scope ran, if any.
    void _show_pending_error();
    /// The board window and the current point follow a new plan.
    void _on_plan_replaced();
    /// At the first turn of the event loop: a recovery copy left by an abnormal end is offered.
    void _offer_recovery();
    /// Undo / Redo, Exit, Delete point, recent boards, title and status bar.
    void _setup_desktop();
    /// Title: the board file's name with the modified mark, then the program and version.
    void _update_title();
    void _remember_recent(const QString& path);
    void _rebuild_recent_menu();
    static QString _recent_file();
    void _keep_typed_comment();
    void _on_delete_pin();
    void _on_undo_redo();

    MainForm _form;
    QAction* _add_sample_action = nullptr;
    std::unique_ptr<core::product::Tarnis> _product;
    std::unique_ptr<MeasurementCycle> _cycle;
    std::unique_ptr<ScoreWrapper> _score_wrapper;
    std::unique_ptr<SoundPlayer> _player;
    std::unique_ptr<BoardWidget> _board_window;
    std::unique_ptr<tarnis::settings::LowSettingsPanel> low_panel_settings;
    tarnis::settings::SettingsWindow* _settings_window = nullptr;
    QWidget* main_widget = nullptr;
    plot::Viewer* _iv_window = nullptr;
    plot::PlotCurve* _reference_curve_plot = nullptr;
    plot::PlotCurve* _test_curve_plot = nullptr;
    std::map<Parameter, OptionButtons> _option_buttons;
    QLineEdit* num_point_line_edit = nullptr;

    SessionDialogs _dialogs;
    std::unique_ptr<BoardSession> _session;
    std::unique_ptr<RecoveryCopy> _recovery;
    QString _base_title;
    std::optional<WorkMode> _work_mode;
    bool _hide_curve_test = false;
    bool _hide_curve_ref = false;
    /// The sensitivity label last shown and the settings it was found for (the match is looked up
    /// only when the settings change, so an unmatched setting warns once, not every pair).
    std::optional<std::pair<MeasurementSettings, QString>> _sensity_label;
    /// The readouts last offered, the look last drawn, their pace and clock, and the timer that
    /// ends a hold.
    Readouts _readouts;
    std::optional<ReadoutLook> _drawn_look;
    ReadoutPace _readout_pace;
    std::function<qint64()> _readout_clock;
    QElapsedTimer _readout_elapsed;
    QTimer* _readout_hold = nullptr;
    long long _drawn_readouts = 0;
    std::unique_ptr<tarnis::settings::Settings> _loaded_settings;
    std::optional<Message> _pending_error;
    std::unique_ptr<RunController> _runs;
    QAction* _faulty_first_action = nullptr;
    RunPanel* _run_panel = nullptr;
    RunsWindow* _runs_window = nullptr;
    /// The test run's commands, in their menu order.
    struct RunActions {
        QAction* start = nullptr;
        QAction* record = nullptr;
        QAction* end = nullptr;
        QAction* next_flagged = nullptr;
        QAction* next_unrecorded = nullptr;
        QAction* list = nullptr;
        QAction* auto_record = nullptr;
        std::vector<QAction*> all() const
        {
            return {start, record, end, next_flagged, next_unrecorded, list, auto_record};
        }
    };
    RunActions _run_actions;
    RunStartDialog _ask_run_start;
    EndRunQuestion _ask_end_run;
    QString _operator_name;  // of the last run started
    tarnis::settings::WalkOptions _walk;
    std::unique_ptr<AutoRecorder> _auto_recorder;
    QAction* _auto_record_action = nullptr;
};

}  // namespace tarnis::app
