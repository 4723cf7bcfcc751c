#pragma once
// A main window on the offscreen platform in a sandbox working directory: gui/ and media/ of the
// runtime tree are linked into a temporary folder, so that "../Tarnis-Files" lands in it too.

#include "app/mainwindow.h"
#include "core/ivmeasurer/virtual.h"
#include "core/product/product.h"
#include "settings/settingswindow.h"
#include "support/testing.h"

#include <QAction>
#include <QColor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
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

inline std::unique_ptr<TarnisWindow> make_window(std::vector<std::shared_ptr<IVMeasurerBase>> measurers)
{
    auto window = std::make_unique<TarnisWindow>(std::make_shared<MeasurementSystem>(std::move(measurers)),
                                                 std::make_unique<core::product::Tarnis>());
    window->resize(1200, 600);
    window->show();
    return window;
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

/// Runs the event loop until the window has shown `count` more curve sets.
inline bool wait_shown(const TarnisWindow& window, long long count = 1, int timeout_ms = 10000)
{
    const long long target = window.shown_curve_sets() + count;
    return tarnis::testing::wait_until([&] { return window.shown_curve_sets() >= target; }, timeout_ms);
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
