/*
 * Checks where program data and settings go, first through the pure function choose_data_places
 * with made-up inputs, then through data_places with the real environment of this process. The
 * second test points the environment variables at temporary folders and changes the files there
 * between calls, so the answer must follow the current state each time.
 */
#include "core/common/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>

using tarnis::choose_data_places;
using tarnis::DataPlaces;
using tarnis::DataPlacesInput;

// Only a writable tree without the marker keeps its data beside it; the marker outweighs write
// access, as the root case shows. Empty documents and config places fall back to "Documents" and
// ".config" under the home folder, and a trailing slash must not lead to a double one.
TEST(DataPlaces, WritableUnmarkedTreeKeepsItsDataBesideItAnyOtherUsesTheUserFolders)
{
    struct Case {
        const char* what;
        bool writable;
        bool marker;
        const char* documents;
        const char* config;
        DataPlaces expected;
    } cases[] = {
        {"build tree", true, false, "/home/op/Docs", "/home/op/.cfg", {false, "../Tarnis-Files", "/opt/t"}},
        {"read-only tree",
         false,
         false,
         "/home/op/Docs",
         "/home/op/.cfg",
         {true, "/home/op/Docs/Tarnis-Files", "/home/op/.cfg/tarnis"}},
        {"installed, run by root",
         true,
         true,
         "/root/Documents",
         "/root/.config",
         {true, "/root/Documents/Tarnis-Files", "/root/.config/tarnis"}},
        {"XDG places unknown",
         false,
         true,
         "",
         "",
         {true, "/home/op/Documents/Tarnis-Files", "/home/op/.config/tarnis"}},
        {"trailing separators",
         false,
         false,
         "/home/op/Dokumente/",
         "/home/op/.config/",
         {true, "/home/op/Dokumente/Tarnis-Files", "/home/op/.config/tarnis"}},
    };
    for (const Case& c : cases) {
        DataPlacesInput input{"/opt/t", c.writable, c.marker, "/home/op", c.documents, c.config};
        const DataPlaces places = choose_data_places(input);
        EXPECT_EQ(places.user_folders, c.expected.user_folders) << c.what;
        EXPECT_EQ(places.files_folder, c.expected.files_folder) << c.what;
        EXPECT_EQ(places.config_folder, c.expected.config_folder) << c.what;
    }
}

namespace {

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    // No value means that the variable is removed for the scope. The old value is copied before
    // the change, because the pointer from getenv may not stay valid after it.
    ScopedEnv(const char* name, const std::optional<QString>& value) : _name(name)
    {
        if (const char* old = std::getenv(name))
            _old = QString::fromLocal8Bit(old);
        set(value);
    }
    ~ScopedEnv() { set(_old); }

private:
    void set(const std::optional<QString>& value)
    {
        if (value)
            qputenv(_name, value->toLocal8Bit());
        else
            qunsetenv(_name);
    }
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* _name;
    std::optional<QString> _old;
};

}  // namespace

TEST(DataPlaces, ThisProcessFollowsTheTreeMarkerAndTheUsersXdgFolders)
{
    QTemporaryDir tree;
    QTemporaryDir home;
    ASSERT_TRUE(tree.isValid() && home.isValid());
    // The guards are declared after the folders and so are destroyed first: the old environment is
    // back before the folders are deleted.
    ScopedEnv dist("TARNIS_DIST_DIR", tree.path());
    ScopedEnv user("HOME", home.path());
    // With this variable unset, the settings folder is derived from HOME, as the later checks
    // expect.
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);

    DataPlaces places = tarnis::data_places();
    EXPECT_FALSE(places.user_folders);
    EXPECT_EQ(places.files_folder, "../Tarnis-Files");
    EXPECT_EQ(QString::fromStdString(places.config_folder), QDir(tree.path()).absolutePath());

    // The marker counts by being there: it is left empty, and the next call already switches to
    // the user's folders.
    QFile marker(QDir(tree.path()).filePath(tarnis::kInstalledMarker));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    places = tarnis::data_places();
    EXPECT_TRUE(places.user_folders);
    EXPECT_EQ(QString::fromStdString(places.files_folder), home.path() + "/Documents/Tarnis-Files");
    EXPECT_EQ(QString::fromStdString(places.config_folder), home.path() + "/.config/tarnis");

    // The user's own documents folder from user-dirs.dirs.
    ASSERT_TRUE(QDir(home.path()).mkpath(".config"));
    QFile dirs(home.path() + "/.config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // Closing the file flushes it; otherwise data_places could read it while it is still empty.
    dirs.close();
    ASSERT_TRUE(QDir(home.path()).mkpath("Papers"));
    EXPECT_EQ(QString::fromStdString(tarnis::data_places().files_folder), home.path() + "/Papers/Tarnis-Files");
}
