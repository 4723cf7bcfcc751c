// Test runs through the real main window offscreen with two virtual measurers: a run walked with
// the record key ends with the right counts in the database, the board markers take their
// verdicts' looks, and a corrupt or failing database keeps the program and the board.

#include "app/boardwindow.h"
#include "app/runcontroller.h"
#include "app/runpanel.h"
#include "app/runswindow.h"
#include "boardscene/boardview.h"
#include "boardscene/pinitem.h"
#include "core/measurementmanager/hint.h"
#include "core/runs/boardpoints.h"
#include "core/runs/runstore.h"
#include "report/report.h"
#include "settings/settingswindow.h"
#include "support/pgserver.h"
#include "support/silentport.h"
#include "support/tcpproxy.h"
#include "window_fixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <set>

namespace tarnis::app {
namespace {

using namespace testing_support;
using core::runs::Verdict;

QString store_path()
{
    return QString::fromStdString(core::runs::default_store_path(BoardSession::default_path.toStdString()));
}

// Goes to a point as the operator does: its number typed into the point field.
void go_to(TarnisWindow& window, int index)
{
    auto edit = field(window, "num_point_line_edit");
    edit->setText(QString::number(index));
    QTest::keyClick(edit, Qt::Key_Return);
}

// A plan of `points` points with measurer 0's references, in testing mode, with the run dialogs
// answered (serial "SN-42", operator "Петров"; ending with points left is refused).
struct RunWindow {
    Sandbox sandbox;
    std::unique_ptr<TarnisWindow> window = make_window(virtual_measurers(2));
    Dialogs dialogs;
    int end_questions = 0;

    explicit RunWindow(int points = 2)
    {
        dialogs.install(*window);
        window->set_run_dialogs(
            [](QWidget*, const QString&) {
                return std::optional<TarnisWindow::RunStartAnswer>({QStringLiteral("SN-42"), QStringLiteral("Петров")});
            },
            [this](QWidget*, int) {
                ++end_questions;
                return false;
            });
        EXPECT_TRUE(step_shown(*window));
        action(*window, "writing_mode_action")->trigger();
        for (int i = 1; i < points; ++i)
            action(*window, "new_point_action")->trigger();
        auto& plan = window->measurement_plan();
        for (int i = 0; i < points; ++i) {
            plan.go_pin(i);
            EXPECT_TRUE(step_shown(*window, 2));
            action(*window, "save_point_action")->trigger();
        }
        action(*window, "testing_mode_action")->trigger();
        go_to(*window, 0);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Waits for fresh pairs of the current point, then presses the record key.
    void record_here()
    {
        ASSERT_TRUE(step_shown(*window, 3));
        QTest::keyClick(window.get(), Qt::Key_Space);
    }

    QString last_title() const { return dialogs.messages.empty() ? QString() : dialogs.messages.back().title; }
};

// The looks of the board markers: marks where a verdict is, circles elsewhere.
std::vector<bool> marked(TarnisWindow& window)
{
    std::vector<bool> out;
    for (auto* marker : window.board_window().workspace()->all_components<boardscene::GraphicsManualPinItem>())
        out.push_back(marker->has_mark());
    return out;
}

int pixels_near(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}

TEST(TarnisWindowRuns, RecordedGoodAndFaultyPointEndWithTheirCountsInTheDatabase)
{
    RunWindow w;
    TarnisWindow& window = *w.window;
    EXPECT_FALSE(action(window, "record_result_action")->isEnabled()) << "no run yet";
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(window.runs().recording());
    EXPECT_TRUE(action(window, "record_result_action")->isEnabled());
    EXPECT_EQ(window.run_panel().text(),
              QStringLiteral("Проверка № SN-42: Годных 0 · Подозрительных 0 · Отказов 0 · Не записано 2"));
    const std::vector<bool> none = {false, false};
    EXPECT_EQ(marked(window), none) << "unrecorded markers keep their look";

    // Point 0 as measured for its reference: pass; recording moves on to point 1.
    w.record_here();
    EXPECT_EQ(window.measurement_plan().get_current_index(), 1);
    ASSERT_EQ(window.runs().run()->verdict(0), std::optional<Verdict>(Verdict::pass));

    // Point 1 with another part under the probe: fail.
    test_measurer(window).nominal = 20;
    w.record_here();
    ASSERT_EQ(window.runs().run()->verdict(1), std::optional<Verdict>(Verdict::fail));
    // The hint stands under the score of the failed point the cycle shows now (point 0 measured
    // with the other part).
    ASSERT_TRUE(step_shown(window, 2));
    auto hint_label = window.findChild<QLabel*>(QStringLiteral("hint_label"));
    ASSERT_NE(hint_label, nullptr);
    EXPECT_FALSE(hint_label->text().isEmpty());
    EXPECT_EQ(window.run_panel().text(),
              QStringLiteral("Проверка № SN-42: Годных 1 · Подозрительных 0 · Отказов 1 · Не записано 0"));
    const std::vector<bool> both = {true, true};
    EXPECT_EQ(marked(window), both);

    // The jump to the next flagged point finds the failed one from anywhere.
    go_to(window, 0);
    QTest::keyClick(&window, Qt::Key_F7);
    EXPECT_EQ(window.measurement_plan().get_current_index(), 1);

    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(w.end_questions, 0) << "nothing left unrecorded";
    EXPECT_FALSE(window.runs().recording());
    EXPECT_TRUE(w.dialogs.messages.empty()) << w.last_title().toStdString();

    // The database as another program reads it.
    core::runs::RunStore store(core::runs::StoreLocation::sqlite_file(store_path().toStdString(), true));
    const auto runs = store.list_runs(core::runs::plan_hash(window.measurement_plan()));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].run.serial_number, "SN-42");
    EXPECT_EQ(runs[0].run.operator_name, "Петров");
    EXPECT_TRUE(runs[0].run.ended_at.has_value());
    EXPECT_EQ(runs[0].counts, (core::runs::VerdictCounts{1, 0, 1, 0}));
    const auto results = store.results(runs[0].run.id);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_LT(results[0].score, window.cycle().thresholds().suspect);
    EXPECT_GE(results[1].score, window.cycle().thresholds().fail);
    EXPECT_FALSE(results[1].curve.currents.empty());
    EXPECT_EQ(results[0].hint, "") << "a pass has no hint";
    const auto hint = core::measurementmanager::hint_from_key(results[1].hint);
    ASSERT_TRUE(hint.has_value()) << results[1].hint;

    // The run listed and reopened in "Проверки"; the report written from there.
    RunsWindow& list = window.runs_window();
    window.runs().close();
    EXPECT_EQ(marked(window), none);
    list.refresh();
    ASSERT_EQ(list.listed().size(), 1u);
    ASSERT_TRUE(list.open_row(0));
    EXPECT_EQ(marked(window), both) << "an opened run colours the board";
    list.show_point(1);
    const QString pdf = QDir(w.sandbox.root()).filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(list.write_report(pdf));
    EXPECT_TRUE(QFileInfo::exists(pdf));
    QFile csv(QDir(w.sandbox.root()).filePath(QStringLiteral("report.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count('\n'), 3) << "header and two points";
}

TEST(TarnisWindowRuns, MarkersTakeTheReportsVerdictLooks)
{
    RunWindow w(3);
    TarnisWindow& window = *w.window;
    auto& board = window.board_window();
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    // Markers spread apart so that each look can be counted in the picture.
    double x = 40;
    for (const auto& pin : window.measurement_plan().all_pins()) {
        pin->x = x;
        pin->y = 40;
        x += 40;
    }
    board.set_board(window.measurement_plan());
    QCoreApplication::processEvents();
    auto markers = board.workspace()->all_components<boardscene::GraphicsManualPinItem>();
    ASSERT_EQ(markers.size(), 3u);
    const QImage plain = board.workspace()->grab().toImage();
    const QColor pass = report::verdict_color(Verdict::pass);
    const QColor suspect = report::verdict_color(Verdict::suspect);
    const QColor fail = report::verdict_color(Verdict::fail);
    struct Case {
        core::runs::PointVerdicts verdicts;
        bool pass, suspect, fail;
    };
    const Case cases[] = {
        {{Verdict::pass, std::nullopt, std::nullopt}, true, false, false},
        {{std::nullopt, Verdict::suspect, std::nullopt}, false, true, false},
        {{std::nullopt, std::nullopt, Verdict::fail}, false, false, true},
        {{}, false, false, false},
    };
    const int base_pass = pixels_near(plain, pass), base_suspect = pixels_near(plain, suspect),
              base_fail = pixels_near(plain, fail);
    for (const Case& c : cases) {
        show_verdict_marks(*board.workspace(), c.verdicts);
        const QImage image = board.workspace()->grab().toImage();
        EXPECT_EQ(pixels_near(image, pass) > base_pass + 3, c.pass);
        EXPECT_EQ(pixels_near(image, suspect) > base_suspect + 3, c.suspect);
        EXPECT_EQ(pixels_near(image, fail) > base_fail + 3, c.fail);
    }
    EXPECT_EQ(board.workspace()->grab().toImage(), plain) << "no verdicts: today's markers";
}

TEST(TarnisWindowRuns, CorruptDatabaseKeepsTheProgramAndTheBoard)
{
    RunWindow w;
    TarnisWindow& window = *w.window;
    QDir().mkpath(QFileInfo(store_path()).path());
    QFile file(store_path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    file.close();

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(window.runs().recording());
    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.last_title(), QStringLiteral("Ошибка базы проверок"));
    EXPECT_TRUE(w.dialogs.messages.back().detail.contains(QStringLiteral("runs.sqlite")))
        << w.dialogs.messages.back().detail.toStdString();
    EXPECT_EQ(window.measurement_plan().all_pins().size(), 2u);
    EXPECT_TRUE(step_shown(window, 2)) << "the cycle runs on";
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_EQ(w.dialogs.messages.size(), 1u) << "no run, nothing to record";
}

TEST(TarnisWindowRuns, ResultThatCannotBeStoredIsToldAtOnceAndTheRunStaysOpen)
{
    RunWindow w;
    TarnisWindow& window = *w.window;
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(window.runs().recording());
    {
        // The results table gone under the program: every record now fails.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
        db.setDatabaseName(store_path());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE results")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));
    w.record_here();
    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.last_title(), QStringLiteral("Ошибка базы проверок"));
    EXPECT_EQ(window.measurement_plan().get_current_index(), 0) << "an unstored point is not left behind";
    EXPECT_EQ(window.runs().run()->unrecorded_count(), 2);
    EXPECT_TRUE(window.runs().recording());
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(w.end_questions, 1) << "points unrecorded: asked, refused";
    EXPECT_TRUE(window.runs().recording());
    EXPECT_EQ(window.measurement_plan().all_pins().size(), 2u);
    EXPECT_TRUE(step_shown(window, 2));
}

TEST(TarnisWindowRuns, SuspectThresholdIsEditedBesideTheThresholdAndMustStayBelowIt)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    Dialogs dialogs;
    dialogs.install(*window);
    ASSERT_TRUE(step_shown(*window));
    using core::measurementmanager::Thresholds;
    auto& dialog = window->settings_window();
    QPushButton* apply = dialog.button(QStringLiteral("apply_settings_push_button"));
    ASSERT_NE(apply, nullptr);
    const auto apply_with = [&](const char* fail, const char* suspect) {
        action(*window, "settings_mode_action")->trigger();
        dialog.score_threshold_value_lineEdit()->setText(QString::fromLatin1(fail));
        if (suspect) {
            QLineEdit* edit = dialog.suspect_threshold_value_lineEdit();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(suspect));
        }
        apply->click();
    };
    action(*window, "settings_mode_action")->trigger();
    EXPECT_EQ(dialog.suspect_threshold_value_lineEdit()->text(), QStringLiteral("35%"));

    apply_with("60%", nullptr);  // untouched: follows the threshold
    EXPECT_EQ(window->cycle().thresholds(), Thresholds::from_fail(0.6));
    apply_with("60%", "20");
    EXPECT_EQ(window->cycle().thresholds(), (Thresholds{0.2, 0.6}));
    apply_with("50%", nullptr);  // chosen once: it stays
    EXPECT_EQ(window->cycle().thresholds(), (Thresholds{0.2, 0.5}));
    EXPECT_TRUE(dialogs.messages.empty());

    for (const char* bad : {"50", "70"}) {
        apply_with("50%", bad);
        EXPECT_EQ(window->cycle().thresholds(), (Thresholds{0.2, 0.5})) << bad;
        ASSERT_FALSE(dialogs.messages.empty()) << bad;
        EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("Порог подозрения должен быть ниже порога различия"));
    }
}

}  // namespace
}  // namespace tarnis::app

namespace tarnis::app {
namespace {

// Runs of `plan` in the window's database, one per list of scores (by point, no curves).
void store_runs(const core::elements::Board& plan, const std::vector<std::vector<double>>& runs)
{
    core::runs::RunStore store(core::runs::StoreLocation::sqlite_file(store_path().toStdString()));
    const auto now = QDateTime::currentDateTimeUtc();
    for (const std::vector<double>& scores : runs) {
        auto run = core::runs::TestRun::start(store, plan, "", core::runs::RunStart{}, now);
        for (std::size_t i = 0; i < scores.size(); ++i)
            run.record(static_cast<int>(i), scores[i], core::elements::MeasurementSettings{}, core::elements::IVCurve{},
                       now);
    }
}

// With "most often faulty first" the next and previous keys walk the points by their fault shares
// in the database's runs, ties in plan order; unchecked, the plan order again.
TEST(TarnisWindowRuns, FaultyFirstWalkFollowsTheSharesOfTheStoredRuns)
{
    RunWindow w(4);
    TarnisWindow& window = *w.window;
    auto& plan = window.measurement_plan();
    // Point 3 faulty in both runs, point 1 in one, points 0 and 2 never: the walk 3 1 0 2.
    store_runs(plan, {{0.0, 0.9, 0.1, 0.9}, {0.0, 0.1, 0.0, 0.4}});
    QAction* faulty_first = action(window, "faulty_first_action");
    ASSERT_TRUE(faulty_first->isCheckable());
    faulty_first->setChecked(true);
    go_to(window, 0);
    std::vector<int> visited;
    for (int i = 0; i < 4; ++i) {
        action(window, "next_point_action")->trigger();
        visited.push_back(plan.get_current_index());
    }
    EXPECT_EQ(visited, (std::vector<int>{2, 3, 1, 0}));  // from 0 on, wrapping round
    action(window, "last_point_action")->trigger();
    EXPECT_EQ(plan.get_current_index(), 1);
    faulty_first->setChecked(false);
    action(window, "next_point_action")->trigger();
    EXPECT_EQ(plan.get_current_index(), 2) << "the plan order when unchecked";
}

std::vector<double> shades(TarnisWindow& window)
{
    std::vector<double> out(window.measurement_plan().all_pins().size(), -1);
    for (auto* marker : window.board_window().workspace()->all_components<boardscene::GraphicsManualPinItem>())
        out.at(static_cast<std::size_t>(marker->number())) = marker->fault_share();
    return out;
}

// The board window's toggle shades the markers by the same fault shares the walk follows, and
// follows the results recorded; off, no marker is shaded.
TEST(TarnisWindowRuns, BoardWindowShadesMarkersByTheFaultSharesOfTheStoredRuns)
{
    RunWindow w(4);
    TarnisWindow& window = *w.window;
    auto& plan = window.measurement_plan();
    store_runs(plan, {{0.0, 0.9, 0.1, 0.9}, {0.0, 0.1, 0.0, 0.4}});
    EXPECT_EQ(shades(window), (std::vector<double>{0, 0, 0, 0})) << "off at start";
    QAction* shading = window.board_window().fault_shading_action();
    shading->setChecked(true);
    EXPECT_EQ(shades(window), (std::vector<double>{0, 0.5, 0, 1.0}));

    // A third run, point 0 recorded faulty: a third of the runs for it, the others' shares fall.
    window.cycle().set_thresholds(core::measurementmanager::Thresholds::from_fail(0.0));  // the run's thresholds
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(window.runs().recording());
    go_to(window, 0);
    w.record_here();
    ASSERT_EQ(window.runs().run()->verdict(0), std::optional<Verdict>(Verdict::fail));
    const std::vector<double> after = shades(window);
    EXPECT_DOUBLE_EQ(after[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(after[1], 1.0 / 3);
    EXPECT_DOUBLE_EQ(after[3], 2.0 / 3);

    shading->setChecked(false);
    EXPECT_EQ(shades(window), (std::vector<double>{0, 0, 0, 0}));
}

// The walk is read once and kept while the operator moves (no query per key press): results that
// another bench stores meanwhile reorder it only once this bench starts a run (or records).
TEST(TarnisWindowRuns, FaultyFirstWalkIsKeptBetweenMovesAndReadAgainWhenARunStarts)
{
    RunWindow w(4);
    TarnisWindow& window = *w.window;
    auto& plan = window.measurement_plan();
    store_runs(plan, {{0.0, 0.0, 0.0, 0.9}});  // the walk 3 0 1 2
    action(window, "faulty_first_action")->setChecked(true);
    go_to(window, 0);
    action(window, "next_point_action")->trigger();
    ASSERT_EQ(plan.get_current_index(), 1);

    store_runs(plan, {{0.0, 0.9, 0.0, 0.0}, {0.0, 0.9, 0.0, 0.0}});  // another bench: now the walk 1 3 0 2
    action(window, "next_point_action")->trigger();
    EXPECT_EQ(plan.get_current_index(), 2) << "the walk was read again at a key press";

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(window.runs().recording());
    action(window, "next_point_action")->trigger();
    EXPECT_EQ(plan.get_current_index(), 1) << "the walk of the new run's start: 1 3 0 2, wrapping round";
}

// A shared database whose server goes away in the middle of a run: the result is queued with one
// line in the status bar, and once the server is back the run moves over whole, told once.
TEST(TarnisWindowRuns, SharedDatabaseQueuesWhileTheServerIsAwayAndMovesTheRunOnce)
{
    auto& server = tarnis::testing::PostgresServer::shared();
    const QString name = QStringLiteral("runs_") + QUuid::createUuid().toString(QUuid::Id128);
    server.create_database(name);
    RunWindow w;
    TarnisWindow& window = *w.window;
    RunController& runs = window.runs();
    runs.set_store_path(server.url(name).toStdString());
    QSignalSpy notices(&runs, &RunController::notice);

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(runs.recording());
    ASSERT_NE(runs.shared_store(), nullptr);
    EXPECT_TRUE(tarnis::testing::wait_until([&] { return !runs.shared_store()->queuing(); }))
        << "reached in the background";
    w.record_here();
    ASSERT_EQ(runs.run()->verdict(0), std::optional<Verdict>(Verdict::pass));

    server.stop();
    w.record_here();
    ASSERT_EQ(runs.run()->verdict(1), std::optional<Verdict>(Verdict::pass)) << "recorded into the queue";
    EXPECT_TRUE(runs.shared_store()->queuing());
    EXPECT_EQ(runs.shared_store()->queued_runs(), 1);
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(runs.recording());
    QTest::qWait(1500);  // polls while the server is away tell nothing more
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("База недоступна: результаты сохраняются локально"));
    EXPECT_EQ(window.statusBar()->currentMessage(), notices[0][0].toString());
    EXPECT_TRUE(w.dialogs.messages.empty()) << "no box for a queued point";

    server.start();
    runs.shared_store()->reconnect();
    ASSERT_TRUE(tarnis::testing::wait_until([&] { return notices.size() >= 2; }, 5000));
    EXPECT_EQ(notices[1][0].toString(), QStringLiteral("Перенесено проверок: 1"));
    EXPECT_EQ(runs.shared_store()->queued_runs(), 0);
    QTest::qWait(1500);
    EXPECT_EQ(notices.size(), 2) << "the move is told once";

    core::runs::RunStore* db = runs.store();
    ASSERT_NE(db, nullptr);
    const auto results = db->results(runs.run()->info().id);
    ASSERT_EQ(results.size(), 2u) << "each point once";
    EXPECT_TRUE(db->find_run(runs.run()->info().id)->ended_at.has_value());
}

QString file_text(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QLineEdit* database_field(TarnisWindow& window)
{
    return window.settings_window().database_lineEdit();
}

// The database typed in the settings dialog is used from "Применить" on and at the next start;
// an empty field is the default file again.
TEST(TarnisWindowRuns, DatabaseChosenInTheSettingsIsUsedAndKeptForTheNextStart)
{
    auto& server = tarnis::testing::PostgresServer::shared();
    const QString name = QStringLiteral("runs_") + QUuid::createUuid().toString(QUuid::Id128);
    server.create_database(name);
    const QString url = server.url(name);
    RunWindow w;
    TarnisWindow& window = *w.window;
    action(window, "settings_mode_action")->trigger();
    EXPECT_EQ(database_field(window)->text(), QString()) << "the default file shows as an empty field";
    database_field(window)->setText(QStringLiteral("  ") + url + QStringLiteral(" "));
    press(window, "apply_settings_push_button");
    EXPECT_EQ(window.runs().store_path(), url.toStdString());
    EXPECT_TRUE(w.dialogs.messages.empty()) << w.last_title().toStdString();
    EXPECT_TRUE(file_text(w.sandbox.auto_save_file()).contains(QStringLiteral("database = ") + url));
    press(window, "cancel_push_button");
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(window.runs().recording());
    w.record_here();
    const std::string run_id = window.runs().run()->info().id;
    core::runs::RunStore shop(core::runs::StoreLocation::from_argument(url.toStdString()));
    EXPECT_EQ(shop.results(run_id).size(), 1u) << "recorded on the server";

    // The next start opens it again; the options applied since keep it.
    auto next = make_window(virtual_measurers(2));
    EXPECT_EQ(next->runs().store_path(), url.toStdString());
    next->cycle().set_thresholds(core::measurementmanager::Thresholds::from_fail(0.4));
    action(*next, "settings_mode_action")->trigger();
    EXPECT_EQ(database_field(*next)->text(), url);

    database_field(*next)->clear();
    press(*next, "apply_settings_push_button");
    EXPECT_EQ(next->runs().store_path(), store_path().toStdString());
    EXPECT_FALSE(file_text(w.sandbox.auto_save_file()).contains(QStringLiteral("database")));
}

// A database setting the server or the engine refuses is named in one box, and the database in
// force stays, with its open run; nothing of it is kept, least of all a password.
TEST(TarnisWindowRuns, RefusedDatabaseSettingIsToldAndTheDatabaseInForceStays)
{
    auto& server = tarnis::testing::PostgresServer::shared();
    const QString name = QStringLiteral("runs_") + QUuid::createUuid().toString(QUuid::Id128);
    server.create_database(name);
    const QString role = QStringLiteral("guarded_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    server.add_password_role(role, QStringLiteral("secret-horse"));
    RunWindow w;
    qputenv("PGPASSFILE", QDir(w.sandbox.root()).filePath(QStringLiteral("no-pgpass")).toUtf8());
    TarnisWindow& window = *w.window;
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(window.runs().recording());
    const std::string in_force = window.runs().store_path();

    struct Case {
        QString typed;
        QString told;
    };
    const QString host = QString::fromUtf8(QUrl::toPercentEncoding(server.host()));
    const QString not_a_database = QDir(w.sandbox.root()).filePath(QStringLiteral("not-runs.sqlite"));
    {
        QFile file(not_a_database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    }
    for (const Case& c : {
             Case{server.url(name, role), QStringLiteral("The server refused the login of user \"") + role + "\""},
             Case{server.url(name + QStringLiteral("_missing")), QStringLiteral("has no database")},
             Case{QStringLiteral("postgresql://") + role + QStringLiteral(":secret-horse@") + host + "/" + name,
                  QStringLiteral("a password does not belong in the address")},
             Case{not_a_database, QStringLiteral("not-runs.sqlite")},
         }) {
        SCOPED_TRACE(c.typed.toStdString());
        w.dialogs.messages.clear();
        action(window, "settings_mode_action")->trigger();
        database_field(window)->setText(c.typed);
        press(window, "apply_settings_push_button");
        ASSERT_EQ(w.dialogs.messages.size(), 1u);
        EXPECT_EQ(w.dialogs.messages[0].title, QStringLiteral("Ошибка базы проверок"));
        EXPECT_EQ(w.dialogs.messages[0].text, QStringLiteral("Эту базу проверок нельзя открыть; действует прежняя"));
        EXPECT_TRUE(w.dialogs.messages[0].detail.contains(c.told)) << w.dialogs.messages[0].detail.toStdString();
        EXPECT_FALSE(w.dialogs.messages[0].detail.contains(QStringLiteral("secret-horse")));
        EXPECT_EQ(window.runs().store_path(), in_force);
        EXPECT_TRUE(window.runs().recording()) << "the run in force stays open";
        EXPECT_EQ(database_field(window)->text(), QString()) << "the field shows the database in force again";
        EXPECT_FALSE(file_text(w.sandbox.auto_save_file()).contains(QStringLiteral("database")));
        press(window, "cancel_push_button");
    }
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    w.record_here();
    EXPECT_EQ(window.runs().results().size(), 1u) << "recorded into the database in force";
}

// Two benches recording into one server, one of them cut off (its network gone: connections
// reset, the port refusing) in the middle of its run and reconnected: every result of both runs
// is on the server exactly once, and both runs are ended.
TEST(TarnisWindowRuns, TwoBenchesOneCutOffAndBackEndWithEveryResultOnceOnTheServer)
{
    auto& server = tarnis::testing::PostgresServer::shared();
    const QString name = QStringLiteral("runs_") + QUuid::createUuid().toString(QUuid::Id128);
    server.create_database(name);
    tarnis::testing::TcpProxy network((server.host() + QStringLiteral("/.s.PGSQL.5432")).toStdString());
    RunWindow a(4), b(4);
    a.window->runs().set_store_path(server.url(name).toStdString());
    b.window->runs().set_store_path("postgresql://" + tarnis::testing::PostgresServer::superuser().toStdString() +
                                    "@127.0.0.1:" + std::to_string(network.port()) + "/" + name.toStdString());
    const auto at = [](RunWindow& bench) -> TarnisWindow& {
        bench.window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(bench.window.get()));
        return *bench.window;
    };
    const auto record = [&](RunWindow& bench, int point) {
        go_to(at(bench), point);
        bench.record_here();
        ASSERT_TRUE(bench.window->runs().run()->verdict(point).has_value()) << "point " << point;
    };
    for (RunWindow* bench : {&a, &b}) {
        QTest::keyClick(&at(*bench), Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(bench->window->runs().recording());
        ASSERT_TRUE(tarnis::testing::wait_until([&] { return !bench->window->runs().shared_store()->queuing(); }));
    }
    QSignalSpy b_notices(&b.window->runs(), &RunController::notice);
    record(a, 0);
    record(b, 0);

    network.cut();
    record(b, 1);
    record(a, 1);
    record(b, 2);
    record(a, 2);
    EXPECT_TRUE(b.window->runs().shared_store()->queuing());
    EXPECT_FALSE(a.window->runs().shared_store()->queuing()) << "the other bench is not disturbed";
    EXPECT_EQ(b.window->runs().shared_store()->queued_runs(), 1);

    network.resume();
    b.window->runs().shared_store()->reconnect();  // the retry the poll makes after its interval
    record(b, 3);
    record(a, 3);
    for (RunWindow* bench : {&a, &b}) {
        QTest::keyClick(&at(*bench), Qt::Key_E, Qt::ControlModifier);
        EXPECT_FALSE(bench->window->runs().recording());
    }
    EXPECT_EQ(b.window->runs().shared_store()->queued_runs(), 0);
    ASSERT_TRUE(tarnis::testing::wait_until([&] { return b_notices.size() >= 2; }));
    EXPECT_EQ(b_notices[0][0].toString(), QStringLiteral("База недоступна: результаты сохраняются локально"));
    EXPECT_EQ(b_notices[1][0].toString(), QStringLiteral("Перенесено проверок: 1"));
    EXPECT_TRUE(a.dialogs.messages.empty() && b.dialogs.messages.empty());

    // Counted on the server itself: one row per run and point, four points per run, both ended.
    core::runs::RunStore shop(core::runs::StoreLocation::from_argument(server.url(name).toStdString()));
    QSqlQuery rows(QSqlDatabase::database(shop.connection_name(), false));
    ASSERT_TRUE(
        rows.exec("SELECT r.id, COUNT(s.point_index), COUNT(DISTINCT s.point_index), "
                  "r.ended_at IS NOT NULL FROM runs r LEFT JOIN results s ON s.run_id = r.id "
                  "GROUP BY r.id, r.ended_at ORDER BY r.id"));
    std::set<std::string> ids;
    while (rows.next()) {
        ids.insert(rows.value(0).toString().toStdString());
        EXPECT_EQ(rows.value(1).toInt(), 4) << rows.value(0).toString().toStdString();
        EXPECT_EQ(rows.value(2).toInt(), 4);
        EXPECT_TRUE(rows.value(3).toBool()) << "ended";
    }
    EXPECT_EQ(ids, (std::set<std::string>{a.window->runs().run()->info().id, b.window->runs().run()->info().id}));
}

// A --db address whose login the server refuses, found once the window reached the server in the
// background: told in one box, never again at each poll, and the results wait in the queue.
TEST(TarnisWindowRuns, LoginRefusedInTheBackgroundIsToldOnceAndTheResultsWait)
{
    auto& server = tarnis::testing::PostgresServer::shared();
    const QString name = QStringLiteral("runs_") + QUuid::createUuid().toString(QUuid::Id128);
    server.create_database(name);
    const QString role = QStringLiteral("guarded_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    server.add_password_role(role, QStringLiteral("secret-horse"));
    RunWindow w;
    qputenv("PGPASSFILE", QDir(w.sandbox.root()).filePath(QStringLiteral("no-pgpass")).toUtf8());
    TarnisWindow& window = *w.window;
    window.runs().set_store_path(server.url(name, role).toStdString());
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(window.runs().recording());
    w.record_here();
    ASSERT_TRUE(window.runs().run()->verdict(0).has_value()) << "recorded into the queue";
    ASSERT_TRUE(tarnis::testing::wait_until([&] { return !w.dialogs.messages.empty(); }));
    EXPECT_EQ(w.last_title(), QStringLiteral("Ошибка базы проверок"));
    EXPECT_TRUE(w.dialogs.messages.back().detail.contains(QStringLiteral("refused the login")))
        << w.dialogs.messages.back().detail.toStdString();
    QTest::qWait(2500);  // two more polls
    EXPECT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(window.runs().shared_store()->queued_runs(), 1);
}

// A shared database whose server is out of reach when the window first needs it: the run starts
// at once and its results go to the queue, told by one line; the window never waits for the
// network (a port that never answers would hold libpq for its whole connect timeout).
TEST(TarnisWindowRuns, RunStartsAtOnceAgainstAServerOutOfReach)
{
    for (const bool silent_network : {false, true}) {
        SCOPED_TRACE(silent_network ? "port that never answers" : "closed port");
        tarnis::testing::SilentPort port;
        if (silent_network)
            port.listen();
        RunWindow w;
        TarnisWindow& window = *w.window;
        RunController& runs = window.runs();
        runs.set_store_path("postgresql://bench@127.0.0.1:" + std::to_string(port.port) + "/shop");
        QSignalSpy notices(&runs, &RunController::notice);

        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        const qint64 start_ms = timer.elapsed();
        ASSERT_TRUE(runs.recording());
        w.record_here();
        ASSERT_EQ(runs.run()->verdict(0), std::optional<Verdict>(Verdict::pass)) << "recorded into the queue";
        EXPECT_LT(start_ms, core::runs::kConnectTimeoutSeconds * 1000 / 2) << "the start waited for the network";
        EXPECT_EQ(runs.shared_store()->queued_runs(), 1);
        ASSERT_TRUE(tarnis::testing::wait_until([&] { return !notices.isEmpty(); },
                                                (core::runs::kConnectTimeoutSeconds + 5) * 1000));
        EXPECT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0][0].toString(), QStringLiteral("База недоступна: результаты сохраняются локально"));
        EXPECT_TRUE(w.dialogs.messages.empty()) << "no box for a server out of reach";
    }
}

}  // namespace
}  // namespace tarnis::app
