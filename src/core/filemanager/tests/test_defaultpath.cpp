/*
 * Checks how DefaultPathManager picks file names from the numbered files in a folder: the name to
 * save under is one past the highest number, the name to open is the file holding it. The first
 * test fills temporary folders with table cases; the second covers sub-folders and the errors for
 * folders that are missing or cannot be made.
 */
#include "core/filemanager/defaultpath.h"

#include "boardfixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace tarnis::core::filemanager;

TEST(DefaultPathManager, NumbersTheFiles)
{
    // Numbers compare by value, so board_10 beats board_2 and the next is board_11. The name must
    // start with the prefix (myboard_9.uzf is ignored), but text after the postfix is tolerated
    // (board_7.uzf.bak counts). With board_01 and board_1 tied, board_1 is opened. The
    // twenty-digit case exceeds 64 bits and must still carry into one more digit.
    struct Case {
        QStringList files;
        std::string prefix, postfix, save;
        std::optional<std::string> open;
    } cases[] = {
        {{}, "board", "uzf", "board_0.uzf", std::nullopt},
        {{"board_2.uzf", "board_10.uzf"}, "board", "uzf", "board_11.uzf", "board_10.uzf"},
        {{"board_01.uzf", "board_1.uzf"}, "board", "uzf", "board_2.uzf", "board_1.uzf"},
        {{"board.uzf", "board_x.uzf", "screen_3.png", "myboard_9.uzf"}, "board", "uzf", "board_0.uzf", std::nullopt},
        {{"board_7.uzf.bak"}, "board", "uzf", "board_8.uzf", "board_7.uzf.bak"},
        {{"screen_4.png", "board_9.uzf"}, "screen", "png", "screen_5.png", "screen_4.png"},
        {{"board_99999999999999999999.uzf"},
         "board",
         "uzf",
         "board_100000000000000000000.uzf",
         "board_99999999999999999999.uzf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.join(",").toStdString());
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        for (const QString& f : c.files)
            boardfixtures::write_file(dir, f, "x");
        DefaultPathManager manager(tmp.path().toStdString(), "", c.prefix, c.postfix);
        EXPECT_EQ(manager.save_file_path(), dir.filePath(QString::fromStdString(c.save)).toStdString());
        auto open = manager.open_file_path();
        if (c.open)
            EXPECT_EQ(open, dir.filePath(QString::fromStdString(*c.open)).toStdString());
        else
            EXPECT_FALSE(open);
    }
}

TEST(DefaultPathManager, FoldersAndErrors)
{
    QTemporaryDir tmp;
    DefaultPathManager manager(tmp.path().toStdString(), "Tarnis-Files/Reference");
    EXPECT_TRUE(manager.is_default_path_available());
    EXPECT_EQ(manager.save_file_path(), QDir(tmp.path()).filePath("Tarnis-Files/Reference/board_0.uzf").toStdString());
    // Both levels of the nested sub-folder exist by now, though the test made neither.
    EXPECT_TRUE(QDir(tmp.path()).exists("Tarnis-Files/Reference"));

    const std::string missing = QDir(tmp.path()).filePath("absent").toStdString();
    DefaultPathManager absent(missing, "sub");
    EXPECT_FALSE(absent.is_default_path_available());
    // Both calls must throw; the casts to void give the two branches one common type.
    for (int i = 0; i < 2; ++i) {
        try {
            i == 0 ? (void)absent.save_file_path() : (void)absent.open_file_path();
            ADD_FAILURE();
        } catch (const DefaultPathError& e) {
            // The error names the missing base folder, without "sub": only folders below an
            // existing base are created.
            EXPECT_EQ(std::string(e.what()), "Directory " + missing + " does not exists");
        }
    }
    // The sub-folder cannot be made where a file is in the way.
    boardfixtures::write_file(QDir(tmp.path()), "file", "x");
    EXPECT_THROW(DefaultPathManager(tmp.path().toStdString(), "file/sub").save_file_path(), DefaultPathError);
}
