/*
 * Exercises the file that remembers the operator's measurement options and chosen run database
 * between starts. Tests save through the two save functions, then check both the raw text and what
 * the two read functions return, since options and database share one file and are written
 * separately. Reads answer nullopt for files they cannot use, while failed saves throw OSError and
 * must leave the earlier content in place. The remaining tests cover where the file lies, which
 * depends on environment variables and on a marker file in the program's folder.
 */
#include "app/autosave.h"
#include "core/common/errors.h"
#include "core/common/paths.h"

#include "support/smalldisk.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::app::read_database_auto;
using tarnis::app::read_settings_auto;
using tarnis::app::save_database_auto;
using tarnis::app::save_settings_auto;
using tarnis::core::elements::MeasurementSettings;

namespace {

// Opening with WriteOnly truncates, so calling this again with the same folder replaces the
// earlier text. The bytes reach the disk when f is destroyed on return, before the caller uses the
// path.
std::string write(const QTemporaryDir& dir, const std::string& text)
{
    const std::string path = dir.filePath("auto.ini").toStdString();
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

std::string read(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
}

}  // namespace

TEST(AutoSavedOptions, WrittenInTheExactFormAndReadBack)
{
    QTemporaryDir dir;
    const core::product::Tarnis product;
    const std::string path = dir.filePath("auto.ini").toStdString();
    // These numbers are the option values the text below names: 1000 Hz is 1khz, 4750 Ohm is
    // middle, 12.0 V is 12v. The sampling rate of 100000 has no key of its own, yet the comparison
    // with settings requires it back after reading.
    const MeasurementSettings settings(100000, 4750.0, 12.0, 1000);
    save_settings_auto(product, settings, path);
    EXPECT_EQ(read(path), "[DEFAULT]\nfrequency = 1khz\nsensitive = middle\nvoltage = 12v\n\n");
    EXPECT_EQ(read_settings_auto(product, path), settings);
}

// The run database chosen and the options chosen are written at different moments into one file:
// neither write loses the other.
TEST(AutoSavedOptions, TheChosenDatabaseAndTheOptionsKeepEachOther)
{
    QTemporaryDir dir;
    const core::product::Tarnis product;
    const std::string path = dir.filePath("auto.ini").toStdString();
    // The address contains percent escapes, colons, a question mark and a further equals sign, so
    // it comes back intact only if the value is stored and read verbatim, without treating those
    // characters as syntax.
    const std::string url = "postgresql://bench@%2Fvar%2Frun%2Fpostgresql:5432/shop?sslmode=require";
    EXPECT_EQ(read_database_auto(path), std::nullopt) << "no file";
    save_database_auto(url, path);
    EXPECT_EQ(read_database_auto(path), url);
    EXPECT_EQ(read_settings_auto(product, path), std::nullopt) << "no options chosen yet";

    const MeasurementSettings settings(100000, 4750.0, 12.0, 1000);
    save_settings_auto(product, settings, path);
    EXPECT_EQ(read_database_auto(path), url);
    EXPECT_EQ(read_settings_auto(product, path), settings);
    // The database line follows the options although it was saved first, so the order in the file
    // is fixed and does not depend on the order of the writes.
    EXPECT_EQ(read(path), "[DEFAULT]\nfrequency = 1khz\nsensitive = middle\nvoltage = 12v\ndatabase = " + url + "\n\n");

    // Saving an empty name removes the key altogether: the text is again the one written for
    // options alone.
    save_database_auto("", path);  // the default file again
    EXPECT_EQ(read_database_auto(path), std::nullopt);
    EXPECT_EQ(read_settings_auto(product, path), settings);
    EXPECT_EQ(read(path), "[DEFAULT]\nfrequency = 1khz\nsensitive = middle\nvoltage = 12v\n\n");

    // A value that would end the line is not kept (it could add keys of its own).
    save_database_auto("runs.sqlite\nvoltage = 40v", path);
    EXPECT_EQ(read_database_auto(path), std::nullopt);
    // Had the text after the line break become a line of the file, the voltage would be 40v or the
    // key doubled. The options still read as 12 V, and the database counts as not chosen.
    EXPECT_EQ(read_settings_auto(product, path), settings);
}

TEST(AutoSavedOptions, UnusableFilesAreIgnored)
{
    QTemporaryDir dir;
    const core::product::Tarnis product;
    EXPECT_EQ(read_settings_auto(product, dir.filePath("missing.ini").toStdString()), std::nullopt);
    // Each text breaks one rule of the format. One bad or missing key rejects the whole file, so
    // options are never taken in part.
    const char* bad[] = {
        "[DEFAULT]\nfrequency = 1khz\nvoltage = 12v\n",                                    // key missing
        "[DEFAULT]\nfrequency = 7khz\nsensitive = middle\nvoltage = 12v\n",                // unknown option
        "frequency = 1khz\n",                                                              // outside a section
        "[DEFAULT]\nfrequency = 1khz\nfrequency = 1khz\nsensitive = low\nvoltage = 5v\n",  // duplicate key
        "\xff\xfe garbage",
    };
    // write() reuses the same path, so each round tests just its own text.
    for (const char* text : bad)
        EXPECT_EQ(read_settings_auto(product, write(dir, text)), std::nullopt) << text;
}

TEST(AutoSavedOptions, UnwritableFolderRaisesAndKeepsNothingHalfWritten)
{
    const core::product::Tarnis product;
    QTemporaryDir dir;
    const std::string blocker = write(dir, "x");  // a folder below a plain file cannot exist
    // The path needs a folder named sub below the plain file, which the system refuses to create,
    // even for a privileged user.
    EXPECT_THROW(
        save_settings_auto(product, MeasurementSettings(100000, 4750.0, 12.0, 1000), blocker + "/sub/auto.ini"),
        OSError);
}

// A full disk or an injected write failure: OSError, and the old file stays as it was.
TEST(AutoSavedOptions, WriteFailuresLeaveTheOldFile)
{
    const core::product::Tarnis product;
    const MeasurementSettings settings(100000, 4750.0, 12.0, 1000);
    // The old text differs from what a save would write and holds non-ASCII letters, so the byte
    // comparison notices both a partial overwrite and a re-encoding.
    const std::string old = "[DEFAULT]\nfrequency = 100 Гц\n";
    {
        QTemporaryDir dir;
        const std::string path = write(dir, old);
        // The old file is written before the limit applies. The new text is 61 bytes long, far
        // above 16, so the save fails part of the way through. The enclosing block ends the
        // limit's lifetime before the small disk is used.
        tarnis::testing::FileSizeLimit limit(16);
        EXPECT_THROW(save_settings_auto(product, settings, path), OSError);
        EXPECT_EQ(read(path), old);
    }
    tarnis::testing::SmallDisk disk;
    // Mounting may not be possible on the machine; the size limit half of the test has already run
    // by then.
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not();
    const std::string path = disk.file("auto.ini").toStdString();
    {
        // The block destroys f and so flushes its buffer while the disk still has room.
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old.data(), static_cast<qint64>(old.size()));
    }
    disk.fill_leaving(0);
    EXPECT_THROW(save_settings_auto(product, settings, path), OSError);
    EXPECT_EQ(read(path), old);
    // A temporary file left behind by the failed save would show up as a second entry.
    EXPECT_EQ(disk.entries(), QStringList{"auto.ini"});
}

TEST(AutoSavedOptions, TheFileLiesInTheTreeOfABuildAndInTheUsersConfigurationWhenInstalled)
{
    QTemporaryDir tree;
    QTemporaryDir home;
    const QByteArray saved_dist = qgetenv("TARNIS_DIST_DIR");
    const QByteArray saved_home = qgetenv("HOME");
    // The flag tells an unset variable from an empty one, so that the restore does not set a
    // variable that was missing before.
    const bool had_config = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
    qputenv("TARNIS_DIST_DIR", tree.path().toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    // Without this, a value from the caller's environment would take the place of the .config
    // folder under HOME that the last check expects.
    qunsetenv("XDG_CONFIG_HOME");

    // Asked before the marker exists. The same call after the empty marker file is created gives
    // the other location, so its mere presence decides.
    const std::string in_tree = app::auto_save_path();
    QFile marker(tree.filePath(kInstalledMarker));
    marker.open(QIODevice::WriteOnly);
    marker.close();
    const std::string installed = app::auto_save_path();

    // The environment belongs to the whole process, so it is put back before the results are
    // compared and later tests do not see the temporary folders.
    qputenv("TARNIS_DIST_DIR", saved_dist);
    qputenv("HOME", saved_home);
    if (had_config)
        qputenv("XDG_CONFIG_HOME", saved_config);
    EXPECT_EQ(in_tree, tree.filePath("tarnis_settings_for_auto_save_and_read.ini").toStdString());
    EXPECT_EQ(installed, (home.path() + "/.config/tarnis/tarnis_settings_for_auto_save_and_read.ini").toStdString());
}

// A FIFO used to hang the start, a link to /dev/zero to fill the memory: both are ignored.
TEST(AutoSavedOptions, SpecialFilesAreIgnored)
{
    QTemporaryDir dir;
    const core::product::Tarnis product;
    const QString fifo = dir.filePath("fifo.ini");
    // Nobody opens the writing end, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString zero = dir.filePath("zero.ini");
    // The link looks like an ordinary ini path, but reading its target never reaches an end, so it
    // has to be recognised by its kind and not by its name.
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    for (const QString& path : {fifo, zero})
        EXPECT_EQ(read_settings_auto(product, path.toStdString()), std::nullopt) << path.toStdString();
}
