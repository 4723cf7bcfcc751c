/*
 * Checks the two steps of saving settings to a file the user names. settings_save_target turns the
 * chosen name into a path and an action, and replace_settings_file then puts a whole Settings at
 * such a path. The first is tried with a table of names in a folder with a few prepared files; the
 * second is judged by the bytes, the permissions and the number of files left behind. The tests
 * share no state, since each makes its own temporary folder.
 */
#include "settings/settingsfile.h"

#include "core/common/errors.h"
#include "settings/settings.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace tarnis::settings;
using tarnis::core::elements::MeasurementSettings;
using Action = SaveTarget::Action;

// Returns void because ASSERT_TRUE leaves the function by a plain return. The file is flushed and
// closed when f goes out of scope, so the caller can use it at once.
void write_file(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll().replace("\r\n", "\n");
}

TEST(SettingsSaveTarget, NamesAndTheProgramsOwnFiles)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    write_file(d.filePath("cur.ini"), "[device]\n; compatibility\n");
    write_file(d.filePath("auto.ini"), "[DEFAULT]\n");
    write_file(d.filePath("old.ini"), "[x]\n");
    write_file(d.filePath("plain"), "text\n");
    // A second name for cur.ini. Comparing path strings would miss it, so the refusal expected for
    // "link" needs the link resolved, while the path handed back stays link.ini.
    ASSERT_TRUE(QFile::link(d.filePath("cur.ini"), d.filePath("link.ini")));
    ASSERT_TRUE(d.mkdir("sub"));
    const QStringList own{d.filePath("cur.ini"), d.filePath("auto.ini")};

    struct Case {
        QString chosen;
        SaveTarget want;
    } cases[] = {
        {QString(), {Action::none, QString()}},
        {d.filePath("new"), {Action::write, d.filePath("new.ini")}},
        {d.filePath("new.ini"), {Action::write, d.filePath("new.ini")}},
        // The dialog asked about this very name already.
        {d.filePath("old.ini"), {Action::write, d.filePath("old.ini")}},
        // "old" became old.ini after the dialog: nobody asked yet.
        {d.filePath("old"), {Action::ask, d.filePath("old.ini")}},
        // An existing file without the extension is not what gets written.
        {d.filePath("plain"), {Action::write, d.filePath("plain.ini")}},
        {d.filePath("cur"), {Action::refuse, d.filePath("cur.ini")}},
        {d.filePath("cur.ini"), {Action::refuse, d.filePath("cur.ini")}},
        {d.filePath("auto"), {Action::refuse, d.filePath("auto.ini")}},
        {d.filePath("link"), {Action::refuse, d.filePath("link.ini")}},
        {d.filePath("sub/../cur"), {Action::refuse, d.filePath("sub/../cur.ini")}},
        // cur.ini of another folder is an ordinary file.
        {d.filePath("sub/cur"), {Action::write, d.filePath("sub/cur.ini")}},
    };
    for (const auto& c : cases) {
        const SaveTarget got = settings_save_target(c.chosen, own);
        EXPECT_EQ(got.path, c.want.path) << c.chosen.toStdString();
        // Cast to int so that a failure prints the actions as numbers.
        EXPECT_EQ(int(got.action), int(c.want.action)) << c.chosen.toStdString();
    }
}

TEST(SettingsSaveTarget, OwnFilesNotYetWrittenAreRefusedToo)
{
    // auto.ini does not exist in this folder. QFileInfo gives an empty canonical path for a
    // missing file, so a match by canonical paths alone would not find it.
    QTemporaryDir dir;
    const QString auto_file = QDir(dir.path()).filePath("auto.ini");
    EXPECT_EQ(settings_save_target(QDir(dir.path()).filePath("auto"), {auto_file}).action, Action::refuse);
}

TEST(ReplaceSettingsFile, ReplacesWholeNeverMerges)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("old.ini");
    // Nothing of this text may survive. Settings::export_ into the same file would keep the
    // foreign section, which is why the expected bytes come from an export to a new name.
    write_file(path, "; a comment\n[foreign]\nkey = value\n");
    // Owner-only access differs from what a new file usually gets, so kept permissions can be told
    // from default ones.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    Settings s;
    s.set_measurement_settings(MeasurementSettings(10000, 475, 5.0, 100, 0.2));
    s.score_threshold = 0.5;
    s.sound_enabled = true;
    replace_settings_file(s, path);

    const QString fresh = QDir(dir.path()).filePath("fresh.ini");
    s.export_(fresh);
    EXPECT_EQ(read_file(path), read_file(fresh)) << "exactly what a new file holds";
    EXPECT_TRUE(QFile::permissions(path) & QFile::WriteOwner);
    EXPECT_FALSE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther))
        << "a replaced file keeps its permissions";
    // The two are old.ini and fresh.ini. Hidden files are counted too, as a temporary file may
    // have a name with a leading dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";

    const QString created = QDir(dir.path()).filePath("created.ini");
    replace_settings_file(s, created);
    EXPECT_TRUE(QFile::permissions(created) & QFile::ReadOther) << "a new file is readable as usual";
}

TEST(ReplaceSettingsFile, FailureLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString missing_folder = QDir(dir.path()).filePath("missing/settings.ini");
    Settings s;
    s.set_measurement_settings(MeasurementSettings(10000, 475, 5.0, 100));
    EXPECT_THROW(replace_settings_file(s, missing_folder), tarnis::OSError);

    // A folder where the file should be: the write fails, the folder stays.
    const QString folder = QDir(dir.path()).filePath("taken.ini");
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.ini"));
    // The content shows that the folder was neither removed nor emptied on the way to the failure.
    write_file(QDir(folder).filePath("inside"), "kept");
    EXPECT_THROW(replace_settings_file(s, folder), tarnis::OSError);
    EXPECT_EQ(read_file(QDir(folder).filePath("inside")), "kept");
    // taken.ini is a folder and is not counted, so any file found here would be left from one of
    // the two failed writes.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0) << "no temporary file left";
}

}  // namespace
