// The form file provides every object the main window uses, of the kind it uses.

#include "app/mainform.h"
#include "core/common/errors.h"
#include "support/testing.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QUiLoader>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarnis::app {
namespace {

// Loads the form file that goes with the program, so renaming an object there without changing the
// code is noticed here and not at the start of the program.
TEST(MainForm, TheFormFileProvidesEveryName)
{
    const QString path = QDir(QString::fromStdString(tarnis::testing::dist_path("gui"))).filePath("mainwindow.ui");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QUiLoader loader;
    // The unique_ptr owns the root widget and through it the objects found below, so the pointers
    // in resolved are valid only as long as form lives.
    std::unique_ptr<QWidget> form(loader.load(&file));
    ASSERT_NE(form, nullptr) << loader.errorString().toStdString();
    MainForm resolved;
    ASSERT_NO_THROW(resolved = MainForm::resolve(form.get(), path));
    EXPECT_EQ(resolved.next_point_action->parent(), form.get());
    // next_point_action sits in toolBar_test: the point number field goes before it.
    EXPECT_TRUE(resolved.toolBar_test->actions().contains(resolved.next_point_action));
    const auto names = MainForm::names();
    // A set drops duplicates, so equal sizes mean that no name is listed twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    // Counts members by size, which holds only while MainForm consists of plain object pointers. A
    // member added without its name makes the two numbers differ.
    EXPECT_EQ(names.size(), sizeof(MainForm) / sizeof(void*)) << "every member is named";
}

TEST(MainForm, AMissingOrMistypedObjectIsNamed)
{
    QWidget root;
    try {
        // An empty form lacks every object, so the error names the first one looked for, in the
        // form "path: name".
        MainForm::resolve(&root, QStringLiteral("gui/mainwindow.ui"));
        ADD_FAILURE() << "resolved an empty form";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.key(), "gui/mainwindow.ui: comparing_mode_action");
    }
    // Every action present, but the score label is a push button.
    for (const char* name : MainForm::names()) {
        // Builds an object of the expected type from each name, all owned by root. Only
        // score_label gets a wrong type on purpose, so the error must come from the type check and
        // not from a missing name.
        const std::string n = name;
        QObject* object = nullptr;
        if (n.find("_action") != std::string::npos)
            object = new QAction(&root);
        else if (n.find("_menu") != std::string::npos)
            object = new QMenu(&root);
        else if (n.rfind("toolBar", 0) == 0)
            object = new QToolBar(&root);
        else if (n == "line_comment_pin")
            object = new QLineEdit(&root);
        else if (n == "score_label" || n == "save_comment_push_button")
            object = new QPushButton(&root);
        else
            object = new QWidget(&root);
        // Objects are looked up by this name, so without it they would count as missing.
        object->setObjectName(QString::fromLatin1(name));
    }
    try {
        MainForm::resolve(&root, QStringLiteral("gui/mainwindow.ui"));
        ADD_FAILURE() << "a push button taken for the score label";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.key(), "gui/mainwindow.ui: score_label");
    }
}

// Cells are row and column. Up to three buttons stay in one column; beyond that the first column
// takes half, rounded up. Of five buttons, numbers 0 to 2 fill column 0, and number 3 starts
// column 1 at row 0.
TEST(MainForm, OptionButtonsFillTwoColumnsWhenMoreThanThree)
{
    struct Case {
        int count;
        std::vector<GridCell> cells;  // of the buttons in option order
    };
    const Case cases[] = {
        {1, {{0, 0}}},
        {3, {{0, 0}, {1, 0}, {2, 0}}},
        {4, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {5, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}},
        {6, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<GridCell> cells;
        for (int i = 0; i < c.count; ++i)
            cells.push_back(option_cell(i, c.count));
        EXPECT_EQ(cells, c.cells);
    }
}

}  // namespace
}  // namespace tarnis::app
