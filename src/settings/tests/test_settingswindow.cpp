/*
 * Drives a SettingsWindow as a user would, by typing into its threshold field and clicking its
 * buttons, and checks the text that stays and the signals that come out. The fixture gives each
 * test a new window with a parent, so no text or signal count carries over. Buttons are looked up
 * by their names in the form. The last test does without the fixture and passes its own form
 * paths, to see the constructor throw.
 */
#include "settings/settingswindow.h"

#include "core/common/errors.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using tarnis::settings::SettingsWindow;

namespace {

// Tests run from the runtime tree, where gui/settings.ui is shipped.
class SettingsWindowTest : public ::testing::Test {
protected:
    // Must stay declared before window: members are destroyed in reverse order, so the window goes
    // first and takes itself off its parent's list of children. The other way round the parent
    // would delete a window it does not own.
    QWidget parent;
    SettingsWindow window{&parent};
};

TEST_F(SettingsWindowTest, ValidatorAcceptsWholePercentUpToHundred)
{
    const QValidator* v = window.threshold_validator();
    struct Case {
        const char* text;
        QValidator::State state;
    };
    // An empty text is Intermediate, not Invalid, so the field can be cleared before a new number
    // is typed.
    for (const Case c :
         {Case{"0", QValidator::Acceptable}, Case{"7", QValidator::Acceptable}, Case{"42", QValidator::Acceptable},
          Case{"100", QValidator::Acceptable}, Case{"42%", QValidator::Acceptable},
          Case{"100%", QValidator::Acceptable}, Case{"", QValidator::Intermediate}, Case{"10", QValidator::Acceptable},
          Case{"101", QValidator::Invalid}, Case{"1000", QValidator::Invalid}, Case{"4a", QValidator::Invalid},
          Case{"%", QValidator::Invalid}, Case{"42%%", QValidator::Invalid}, Case{"-1", QValidator::Invalid}}) {
        QString text = QString::fromUtf8(c.text);
        // validate takes the text and the position by non-const reference, so both need to be
        // variables.
        int pos = text.size();
        EXPECT_EQ(v->validate(text, pos), c.state) << c.text;
    }
}

TEST_F(SettingsWindowTest, TypingRefusesImpossibleKeystrokes)
{
    QLineEdit* edit = window.score_threshold_value_lineEdit();
    struct Case {
        const char* keys;
        const char* result;
    };
    // The line edit drops a key that would make the text Invalid and goes on with the next one.
    // For "101" the texts "1" and "10" pass and "101" is refused, which leaves "10"; for "%5" the
    // first key is dropped and "5" stays.
    for (const Case c : {Case{"42%", "42%"}, Case{"101", "10"}, Case{"4a", "4"}, Case{"%5", "5"}, Case{"1000", "100"},
                         Case{"7%%", "7%"}}) {
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(c.keys));
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.result)) << c.keys;
    }
}

TEST_F(SettingsWindowTest, ButtonsEmitOnlyTheirOwnSignal)
{
    struct Case {
        const char* button;
        void (SettingsWindow::*signal)();
    };
    const Case cases[] = {
        {"auto_calibration_push_button", &SettingsWindow::auto_calibration_requested},
        {"score_threshold_button_minus", &SettingsWindow::threshold_dec_requested},
        {"score_threshold_button_plus", &SettingsWindow::threshold_inc_requested},
        {"load_settings_push_button", &SettingsWindow::open_settings_requested},
        {"save_settings_push_button", &SettingsWindow::save_settings_requested},
        {"apply_settings_push_button", &SettingsWindow::apply_settings_requested},
    };
    for (const Case& c : cases) {
        // New spies for each button, so every count starts at zero. They are held by pointer
        // because a QObject cannot be copied or moved.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const Case& other : cases)
            spies.push_back(std::make_unique<QSignalSpy>(&window, other.signal));
        QPushButton* b = window.button(c.button);
        ASSERT_NE(b, nullptr) << c.button;
        b->click();
        // Exactly one emission is wanted from the button's own signal, so a button connected twice
        // fails as well as one wired to another's signal.
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(spies[i]->count(), cases[i].signal == c.signal ? 1 : 0) << c.button << " / " << cases[i].button;
    }
}

TEST_F(SettingsWindowTest, CancelClosesWithoutAnySignal)
{
    window.open();
    ASSERT_TRUE(window.isVisible());
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (auto signal : {&SettingsWindow::auto_calibration_requested, &SettingsWindow::threshold_dec_requested,
                        &SettingsWindow::threshold_inc_requested, &SettingsWindow::open_settings_requested,
                        &SettingsWindow::save_settings_requested, &SettingsWindow::apply_settings_requested})
        spies.push_back(std::make_unique<QSignalSpy>(&window, signal));
    window.button("cancel_push_button")->click();
    EXPECT_FALSE(window.isVisible());
    for (auto& spy : spies)
        EXPECT_EQ(spy->count(), 0);
    // Closing hides the window but does not detach it from its parent.
    EXPECT_EQ(window.parentWidget(), &parent);
}

TEST(SettingsWindowForm, MissingOrIncompleteFormIsReported)
{
    QTemporaryDir dir;
    EXPECT_THROW(SettingsWindow(nullptr, dir.filePath("absent.ui")), tarnis::OSError);
    QFile f(dir.filePath("partial.ui"));
    ASSERT_TRUE(f.open(QFile::WriteOnly));
    f.write(R"(<?xml version="1.0" encoding="UTF-8"?><ui version="4.0"><class>t</class>
<widget class="QWidget" name="F"><widget class="QPushButton" name="cancel_push_button"/></widget></ui>)");
    // Flushes the form to disk before the constructor reads it. The form is well-formed but has
    // only the cancel button, and this is reported as a ValueError, unlike the absent file above.
    f.close();
    EXPECT_THROW(SettingsWindow(nullptr, f.fileName()), tarnis::ValueError);
}

}  // namespace
