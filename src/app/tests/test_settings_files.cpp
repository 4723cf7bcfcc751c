// The settings dialog's file commands: where their dialogs start, replacing an existing file only
// when the operator agrees, and never writing into the program's own files.

#include "window_fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace tarnis::app {
namespace {

using namespace testing_support;

// Answers the next question box with its button of `answer` and records the box's text and
// button captions; none shown leaves them empty.
struct QuestionAnswer {
    QString text;
    QStringList buttons;
    explicit QuestionAnswer(QMessageBox::ButtonRole answer)
    {
        QTimer::singleShot(0, [this, answer] {
            auto box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == answer) {
                    b->click();
                    return;
                }
        });
    }
};

TEST(TarnisWindowSettingsFiles, DialogsStartInTheFilesFolder)
{
    Sandbox sandbox;
    auto window = make_window(virtual_measurers(2));
    Dialogs dialogs;
    dialogs.install(*window);
    QString proposed, folder;
    window->set_save_file_dialog([&](QWidget*, const QString&, const QString& p, const QString&) {
        proposed = p;
        return QString();
    });
    window->set_open_file_dialog([&](QWidget*, const QString&, const QString& f, const QString&) {
        folder = f;
        return QString();
    });
    action(*window, "settings_mode_action")->trigger();
    press(*window, "save_settings_push_button");
    press(*window, "load_settings_push_button");
    const QString files = QDir::cleanPath(QDir(sandbox.root()).filePath(QStringLiteral("Tarnis-Files")));
    EXPECT_EQ(QDir::cleanPath(QFileInfo(proposed).absoluteFilePath()), files + QStringLiteral("/settings.ini"));
    EXPECT_EQ(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()), files);
    EXPECT_TRUE(QFileInfo(files).isDir()) << "the dialog's folder exists";
    EXPECT_TRUE(dialogs.messages.empty());
}

// A window whose working directory holds one file written before the window starts.
class WindowBesideAFile : public ::testing::Test {
protected:
    void start(const QString& name, const QByteArray& text)
    {
        write_text(name, text);
        window = make_window(virtual_measurers(2));
        dialogs.install(*window);
        ASSERT_TRUE(step_shown(*window));
    }
    Sandbox sandbox;
    std::unique_ptr<TarnisWindow> window;
    Dialogs dialogs;
};

TEST_F(WindowBesideAFile, TheProgramsOwnFilesAreNeverWritten)
{
    const QByteArray cur = "; instrument compatibility\n[versions]\nfirmware = 1.0.0\n";
    start(QStringLiteral("cur.ini"), cur);
    click_option(*window, core::product::Parameter::voltage, "12v");  // writes the auto-saved file
    const QByteArray auto_saved = read_all(sandbox.auto_save_file());
    ASSERT_FALSE(auto_saved.isEmpty());

    action(*window, "settings_mode_action")->trigger();
    const QString auto_name = sandbox.auto_save_file().chopped(4);  // without ".ini"
    for (const QString& answer : {QStringLiteral("cur"), QStringLiteral("cur.ini"),
                                  QDir::current().absoluteFilePath(QStringLiteral("cur")), auto_name}) {
        dialogs.messages.clear();
        dialogs.save_answers << answer;
        press(*window, "save_settings_push_button");
        ASSERT_EQ(dialogs.messages.size(), 1u) << answer.toStdString();
        EXPECT_EQ(dialogs.messages.back().text,
                  QString::fromUtf8("Этот файл нужен программе, настройки в него не записываются"));
    }
    EXPECT_EQ(read_all(QStringLiteral("cur.ini")), cur);
    EXPECT_EQ(read_all(sandbox.auto_save_file()), auto_saved);
}

TEST_F(WindowBesideAFile, AnExistingFileIsReplacedOnlyWhenTheOperatorAgrees)
{
    const QByteArray old = "; my notes\n[foreign]\nkey = value\n";
    start(QStringLiteral("mine.ini"), old);
    action(*window, "settings_mode_action")->trigger();

    {
        QuestionAnswer no(QMessageBox::NoRole);
        dialogs.save_answers << QStringLiteral("mine");
        press(*window, "save_settings_push_button");
        EXPECT_EQ(no.text, QString::fromUtf8("Файл mine.ini уже существует. Заменить его?"));
        EXPECT_EQ(no.buttons, (QStringList{QString::fromUtf8("Да"), QString::fromUtf8("Нет")}));
    }
    EXPECT_EQ(read_all(QStringLiteral("mine.ini")), old);

    {
        QuestionAnswer yes(QMessageBox::YesRole);
        dialogs.save_answers << QStringLiteral("mine");
        press(*window, "save_settings_push_button");
        EXPECT_FALSE(yes.text.isEmpty());
    }
    dialogs.save_answers << QStringLiteral("fresh");
    press(*window, "save_settings_push_button");
    EXPECT_EQ(read_all(QStringLiteral("mine.ini")), read_all(QStringLiteral("fresh.ini")))
        << "replaced whole, nothing of the old file merged in";
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace tarnis::app
