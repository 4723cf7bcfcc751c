#pragma once
// A main window on the offscreen platform in a sandbox working directory: gui/ and media/ of the
// runtime tree are linked into a temporary folder, so that "../Tarnis-Files" lands in it too. The
// window's measurement cycle is run by hand: tests step it instead of waiting on timers.

#include "app/mainwindow.h"
#include "core/ivmeasurer/virtual.h"
#include "core/product/product.h"
#include "settings/settingswindow.h"
#include "support/testing.h"

#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnis::app::testing_support {

using core::ivmeasurer::IVMeasurerBase;
using core::ivmeasurer::IVMeasurerVirtual;
using core::measurementmanager::MeasurementSystem;

/// A measurer that counts the curves read from it.
template <typename Base>
class Counting : public Base {
public:
    using Base::Base;
    int reads = 0;

protected:
    core::elements::IVCurve read_last_iv_curve() override
    {
        ++reads;
        return Base::read_last_iv_curve();
    }
};
using CountingVirtual = Counting<IVMeasurerVirtual>;

/// Working directory <tmp>/run with links to the runtime tree's gui/ and media/, and the
/// auto-saved options file <tmp>/auto.ini; restores the previous working directory when destroyed.
class Sandbox {
public:
    Sandbox()
    {
        EXPECT_TRUE(_dir.isValid());
        QDir root(_dir.path());
        root.mkdir(QStringLiteral("run"));
        _run = root.filePath(QStringLiteral("run"));
        const QDir dist(QString::fromStdString(tarnis::testing::dist_path()));
        for (const char* name : {"gui", "media"})
            QFile::link(dist.filePath(QString::fromLatin1(name)), QDir(_run).filePath(QString::fromLatin1(name)));
        _previous = QDir::currentPath();
        QDir::setCurrent(_run);
        TarnisWindow::set_auto_save_file(auto_save_file().toStdString());
        TarnisWindow::set_recovery_folder(recovery_folder());
    }
    ~Sandbox() { QDir::setCurrent(_previous); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    /// The temporary root (parent of the working directory).
    QString root() const { return _dir.path(); }
    /// The working directory.
    QString run() const { return _run; }
    /// The recovery copies of windows built in this sandbox.
    QString recovery_folder() const { return QDir(_dir.path()).filePath(QStringLiteral("recovery")); }
    /// The auto-saved options file of windows built in this sandbox.
    QString auto_save_file() const { return QDir(_dir.path()).filePath(QStringLiteral("auto.ini")); }

private:
    QTemporaryDir _dir;
    QString _run;
    QString _previous;
};

/// Seeded virtual measurers named test / ref, the first with nominal 1000 as start-up builds it.
inline std::vector<std::shared_ptr<IVMeasurerBase>> virtual_measurers(int count)
{
    std::vector<std::shared_ptr<IVMeasurerBase>> measurers;
    for (int i = 0; i < count; ++i) {
        auto m = std::make_shared<CountingVirtual>();
        m->seed(17 + i);
        if (i == 0)
            m->nominal = 1000;
        m->set_name(i == 0 ? "test" : "ref");
        measurers.push_back(m);
    }
    return measurers;
}

/// Measurer 0 of the window, the virtual one the tests put parts under.
inline IVMeasurerVirtual& test_measurer(TarnisWindow& window)
{
    return dynamic_cast<IVMeasurerVirtual&>(*window.msystem().measurers[0]);
}

/// The simulated measurers' clock, moved by hand (whole milliseconds, so that runs repeat exactly).
class ManualClock : public core::ivmeasurer::SimulatedClock {
public:
    double now() override { return static_cast<double>(ms) / 1000.0; }
    void pause(double seconds) override { ms += std::llround(seconds * 1000.0); }
    long long ms = 0;
};

/// A window's time moved by the test: the cycle's next run waits until step() runs it, and the
/// clock of the window's virtual measurers moves to the moment that run was due. A child of its
/// window; nothing of the cycle waits on real time.
class ManualTime : public QObject {
public:
    ManualTime() { setObjectName(QStringLiteral("manual_time")); }

    const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

    /// The cycle timer of one window: it hands each run it is given to this time.
    std::unique_ptr<CycleTimer> cycle_timer()
    {
        class Timer : public CycleTimer {
        public:
            explicit Timer(ManualTime* time) : _time(time) {}
            void schedule(int delay_ms, std::function<void()> run) override
            {
                if (_time) {
                    _time->_due = _time->clock->ms + delay_ms;
                    _time->_run = std::move(run);
                }
            }

        private:
            QPointer<ManualTime> _time;
        };
        return std::make_unique<Timer>(this);
    }

    /// Moves the clock to the moment the scheduled run is due, runs it, then lets the event loop
    /// handle what that posted (no waiting); false when no run was scheduled.
    bool step()
    {
        if (!_run)
            return false;
        auto run = std::move(_run);
        _run = nullptr;
        clock->ms = std::max(clock->ms, _due);
        run();
        QCoreApplication::processEvents();
        return true;
    }

private:
    std::function<void()> _run;
    long long _due = 0;
};

/// The time of a window built by make_window.
inline ManualTime& time_of(const TarnisWindow& window)
{
    auto time = dynamic_cast<ManualTime*>(
        window.findChild<QObject*>(QStringLiteral("manual_time"), Qt::FindDirectChildrenOnly));
    if (!time)
        throw std::logic_error("a window of make_window has a manual time");
    return *time;
}

/// A window on the measurers, its cycle run by hand through its ManualTime (virtual measurers
/// follow that time too), shown at 1200 × 600. Its score readouts are drawn with every pair (their
/// pace has tests of its own).
inline std::unique_ptr<TarnisWindow> make_window(std::vector<std::shared_ptr<IVMeasurerBase>> measurers,
                                                 std::unique_ptr<core::product::Tarnis> product = nullptr)
{
    if (!product)
        product = std::make_unique<core::product::Tarnis>();
    auto time = std::make_unique<ManualTime>();
    for (const auto& m : measurers)
        if (auto simulated = std::dynamic_pointer_cast<IVMeasurerVirtual>(m))
            simulated->set_clock(time->clock);
    auto window = std::make_unique<TarnisWindow>(std::make_shared<MeasurementSystem>(std::move(measurers)),
                                                 std::move(product), time->cycle_timer());
    time.release()->setParent(window.get());
    window->set_readout_pace(0);
    window->resize(1200, 600);
    window->show();
    return window;
}

/// Runs the window's cycle until `done` holds, at most `max_runs` runs (10 ms of the window's
/// time each, and more while a reconnect pauses); returns `done()`.
inline bool step_until(const TarnisWindow& window, const std::function<bool()>& done, int max_runs = 10000)
{
    ManualTime& time = time_of(window);
    for (int i = 0; i < max_runs && !done(); ++i)
        if (!time.step())
            break;
    return done();
}

/// Runs the window's cycle until it has shown `count` more curve sets.
inline bool step_shown(const TarnisWindow& window, long long count = 1)
{
    const long long target = window.shown_curve_sets() + count;
    return step_until(window, [&] { return window.shown_curve_sets() >= target; });
}

/// Runs the window's cycle `runs` times.
inline void step_runs(const TarnisWindow& window, int runs)
{
    ManualTime& time = time_of(window);
    for (int i = 0; i < runs; ++i)
        ASSERT_TRUE(time.step()) << "the cycle stopped";
}

/// Stands in for the window's file dialogs, message boxes and save-changes question: file names
/// are taken from queues (an empty queue answers "cancelled"), messages and captions are kept.
struct Dialogs {
    QStringList save_answers;
    QStringList open_answers;
    QStringList captions;
    std::vector<TarnisWindow::Message> messages;
    int question_answer = QDialog::Rejected;
    int questions = 0;
    bool recover_answer = false;
    int recover_questions = 0;

    void install(TarnisWindow& window)
    {
        window.set_save_file_dialog([this](QWidget*, const QString& caption, const QString&, const QString&) {
            captions << caption;
            return save_answers.isEmpty() ? QString() : save_answers.takeFirst();
        });
        window.set_open_file_dialog([this](QWidget*, const QString& caption, const QString&, const QString&) {
            captions << caption;
            return open_answers.isEmpty() ? QString() : open_answers.takeFirst();
        });
        window.set_message_dialog([this](QWidget*, const TarnisWindow::Message& m) { messages.push_back(m); });
        window.set_recover_dialog([this](QWidget*) {
            ++recover_questions;
            return recover_answer;
        });
        window.set_question_dialog([this](QWidget*) {
            ++questions;
            return question_answer;
        });
    }
    /// The text of the last message, or empty.
    QString last_text() const { return messages.empty() ? QString() : messages.back().text; }
};

/// A board picture of the given size written as PNG to `path`.
inline void write_picture(const QString& path, int width = 400, int height = 300)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(20, 90, 40));
    ASSERT_TRUE(image.save(path, "PNG"));
}

/// The form's action of that object name (a test failure when missing).
inline QAction* action(const TarnisWindow& window, const char* name)
{
    auto a = window.findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
}

/// The form's line edit of that object name (a test failure when missing).
inline QLineEdit* field(const TarnisWindow& window, const char* name)
{
    auto f = window.findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

/// The option button of `parameter` named `name` (a test failure when missing).
inline QRadioButton* button(const TarnisWindow& window, core::product::Parameter parameter, const std::string& name)
{
    for (const auto& [option, b] : window.option_buttons(parameter))
        if (option == name)
            return b;
    ADD_FAILURE() << "no option button " << name;
    return nullptr;
}

/// Clicks a button of the settings dialog by object name.
inline void press(const TarnisWindow& window, const char* button)
{
    auto b = window.settings_window().button(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

/// The bytes of a file, empty when it cannot be read.
inline QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Creates or replaces a file with `text`.
inline void write_text(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

/// Clicks the option button of `parameter` named `option`.
inline void click_option(const TarnisWindow& window, core::product::Parameter parameter, const std::string& option)
{
    if (QRadioButton* b = button(window, parameter, option))
        b->click();
}

}  // namespace tarnis::app::testing_support
