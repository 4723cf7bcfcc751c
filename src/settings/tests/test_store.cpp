/*
 * Checks how Settings goes to and from INI files, with a path given for one call or bound to the
 * object. Most tests either write a small file by hand and import it, or fill a Settings, export
 * it and look at the text or at a second object that read it back. Refusals are checked by
 * exception type or, through error_of, by the exact message, so rewording a message breaks tests
 * here. The tests near the end provoke failed writes, and offer files that are not regular and
 * values that are out of range.
 */
#include "core/common/errors.h"
#include "settings/settings.h"
#include "settings/utils.h"

#include "support/smalldisk.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using namespace tarnis::settings;
using tarnis::core::elements::MeasurementSettings;

// Returns the path so that a call can stand as the argument of import_. An existing file of that
// name is truncated, which the loops that reuse one name rely on.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// Line ends are folded to \n, so the expected texts hold on platforms that write \r\n too.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll().replace("\r\n", "\n");
}

// Gives the message of what f throws. A normal return yields "no error", so a test that expects a
// message fails when nothing was thrown.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Sets the measurement settings, without which export_ throws, and leaves the suspect threshold
// unset. It then follows the fail threshold: 0.5 gives 0.35.
void fill(Settings& s)
{
    s.set_measurement_settings(MeasurementSettings(10000, 475, 5.0, 100, 0.2));
    s.score_threshold = 0.5;
    s.sound_enabled = true;
}

TEST(SettingsStore, ExportWritesTheExpectedFile)
{
    QTemporaryDir dir;
    Settings s;
    fill(s);
    const QString path = dir.filePath("out.ini");
    s.export_(path);
    EXPECT_EQ(read_file(path),
              read_file(QString::fromStdString(tarnis::testing::data_path("settings/exported_5v_475.ini"))));
    EXPECT_EQ(s.settings(), nullptr);  // export does not bind
}

TEST(SettingsStore, RoundTripKeepsEveryField)
{
    QTemporaryDir dir;
    Settings s;
    fill(s);
    // Three decimals on purpose: the export writes two, so 0.34 is expected back.
    s.score_threshold = 0.337;
    s.hide_curve_b = true;
    s.work_mode = WorkMode::test;
    const QString path = dir.filePath("round.ini");
    s.export_(path);
    Settings back;
    // Attached before the import, as a spy counts only what is emitted after it was made. One
    // import of this file emits changed twice.
    QSignalSpy spy(&back, &SettingsHandler::changed);
    back.import_(path);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(back.measurement_settings(), MeasurementSettings(10000, 475, 5.0, 100));
    EXPECT_DOUBLE_EQ(back.score_threshold, 0.34);
    EXPECT_TRUE(back.sound_enabled);
    EXPECT_FALSE(back.hide_curve_a);
    EXPECT_TRUE(back.hide_curve_b);
    EXPECT_EQ(back.work_mode, WorkMode::test);
}

TEST(SettingsStore, MinimalFileAndFlags)
{
    QTemporaryDir dir;
    Settings s;
    // score_threshold is the only key given. The measurement values stay unset and the flags off,
    // and such an object can be neither turned into MeasurementSettings nor exported.
    s.import_(write_file(dir, "min.ini", "[%General]\nscore_threshold=0.30\n"));
    EXPECT_DOUBLE_EQ(s.score_threshold, 0.3);
    EXPECT_FALSE(s.frequency || s.max_voltage || s.internal_resistance);
    EXPECT_FALSE(s.sound_enabled || s.hide_curve_a || s.hide_curve_b);
    EXPECT_EQ(s.work_mode, WorkMode::compare);
    EXPECT_THROW(s.measurement_settings(), tarnis::ValueError);
    EXPECT_THROW(s.export_(dir.filePath("x.ini")), tarnis::ValueError);

    struct Case {
        const char* text;
        bool on;
    } cases[] = {{"TRUE", true}, {"true", true}, {"1", false}, {"yes", false}, {"false", false}};
    for (const auto& c : cases) {
        // The same object is used for all cases, so "1" after "true" also shows that an import
        // switches a flag off again.
        s.import_(
            write_file(dir, "flag.ini", QByteArray("[%General]\nscore_threshold=0.5\nsound_enabled=") + c.text + "\n"));
        EXPECT_EQ(s.sound_enabled, c.on) << c.text;
    }
    // A number counts as true when it is not zero. The text "1" from a file does not, since for
    // text only "true" in upper or lower case switches a flag on.
    EXPECT_TRUE(to_bool(QVariant(3)));
    EXPECT_FALSE(to_bool(QVariant(0.0)));
    EXPECT_EQ(float_to_str(5), "5.00");
}

TEST(SettingsStore, SuspectThresholdKey)
{
    QTemporaryDir dir;
    // Without its own key the suspect threshold is 0.7 of the fail threshold: 0.50 gives 0.35 and
    // 0.40 gives 0.28. Two zeros are accepted, although equal thresholds above zero are refused.
    struct Case {
        const char* text;      // the lines after the section header
        double fail, suspect;  // the thresholds read
    } cases[] = {
        {"score_threshold=0.50\n", 0.5, 0.35},  // older file: the default
        {"score_threshold=0.40\n", 0.4, 0.28},
        {"score_threshold=0.50\nsuspect_threshold=0.20\n", 0.5, 0.2},
        {"score_threshold=0.00\nsuspect_threshold=0.00\n", 0.0, 0.0},
        {"score_threshold=0.50\nsuspect_threshold=0.10\nnewer_key=7\n", 0.5, 0.1},  // unknown keys ignored
    };
    int n = 0;
    for (const auto& c : cases) {
        Settings s;
        s.import_(write_file(dir, QString("t%1.ini").arg(n++), QByteArray("[%General]\n") + c.text));
        EXPECT_DOUBLE_EQ(s.thresholds().fail, c.fail) << c.text;
        EXPECT_DOUBLE_EQ(s.thresholds().suspect, c.suspect) << c.text;
    }

    // A file with the key keeps every earlier key and meaning: what an older reader takes from it
    // is what it took before.
    Settings s;
    fill(s);
    s.suspect_threshold = 0.2;
    const QString path = dir.filePath("with_key.ini");
    s.export_(path);
    const QByteArray text = read_file(path);
    EXPECT_TRUE(text.contains("score_threshold=0.50\n"));
    EXPECT_TRUE(text.contains("suspect_threshold=0.20\n"));
    Settings back;
    back.import_(path);
    EXPECT_EQ(back.suspect_threshold, 0.2);

    // The default follows the fail threshold until it is set.
    Settings d;
    // 0.7 of 0.8 is 0.56. No file is involved here: the default is worked out when thresholds() is
    // called, from the current score_threshold.
    d.score_threshold = 0.8;
    EXPECT_DOUBLE_EQ(d.thresholds().suspect, 0.56);
}

TEST(SettingsStore, SuspectThresholdAtOrAboveFailIsRefused)
{
    QTemporaryDir dir;
    // Equal, above, negative, not a number and not numeric. NaN needs care because every ordered
    // comparison with it is false, so a test for "suspect >= fail" alone would let it through.
    const char* bad[] = {
        "score_threshold=0.50\nsuspect_threshold=0.50\n",  "score_threshold=0.30\nsuspect_threshold=0.40\n",
        "score_threshold=0.50\nsuspect_threshold=-0.10\n", "score_threshold=0.50\nsuspect_threshold=nan\n",
        "score_threshold=0.50\nsuspect_threshold=abc\n",
    };
    int n = 0;
    for (const char* text : bad) {
        Settings s;
        EXPECT_THROW(s.import_(write_file(dir, QString("bad%1.ini").arg(n++), QByteArray("[%General]\n") + text)),
                     tarnis::ValueError)
            << text;
    }
    Settings s;
    EXPECT_EQ(error_of([&] {
                  s.import_(write_file(dir, "b.ini", "[%General]\nscore_threshold=0.30\nsuspect_threshold=0.40\n"));
              }),
              "The suspect threshold (0.4) must be below the score threshold (0.3)");

    // Writing refuses too, and leaves an existing file as it was.
    const QString path = write_file(dir, "keep.ini", "[%General]\nscore_threshold=0.90\n");
    // Sets the fail threshold to 0.5, which the 0.6 below exceeds. The check has to come before
    // the file is touched, or keep.ini would already be changed when the exception is thrown.
    fill(s);
    s.suspect_threshold = 0.6;
    EXPECT_THROW(s.export_(path), tarnis::ValueError);
    EXPECT_EQ(read_file(path), "[%General]\nscore_threshold=0.90\n");
    // The suspect threshold comes first in the braces and the fail threshold second; swapped,
    // these values would be refused.
    EXPECT_NO_THROW(check_thresholds({0.35, 0.5}));
}

TEST(SettingsStore, SuspectThresholdThatRoundsUpToFailReadsBack)
{
    // Fail 1 % with its default suspect 0.7 %: two decimals would write both as 0.01.
    QTemporaryDir dir;
    Settings s;
    fill(s);
    s.score_threshold = 0.01;
    const QString path = dir.filePath("small.ini");
    s.export_(path);
    Settings back;
    back.import_(path);
    EXPECT_DOUBLE_EQ(back.thresholds().fail, 0.01);
    // Had 0.01 been read for the suspect threshold, it would equal the fail threshold and the
    // import would have thrown.
    EXPECT_DOUBLE_EQ(back.thresholds().suspect, 0.007);

    // Rounding of the fail threshold down below the suspect threshold is refused, not written.
    s.score_threshold = 0.334;
    // In memory the pair is in order, 0.3335 below 0.334. Written with two decimals the fail
    // threshold becomes 0.33 and falls below it, so the check has to look at the values as they
    // will be written.
    s.suspect_threshold = 0.3335;
    EXPECT_THROW(s.export_(dir.filePath("x.ini")), tarnis::ValueError);
}

TEST(SettingsStore, BadFilesFailClearly)
{
    QTemporaryDir dir;
    Settings s;
    // The section is [General] instead of [%General], so the key counts as missing although the
    // file contains its name.
    const QString plain = write_file(dir, "plain.ini", "[General]\nscore_threshold=0.30\n");
    EXPECT_EQ(error_of([&] { s.import_(plain); }),
              "Parameter \"score_threshold\" missed in config file: '" + plain.toStdString() + "'");
    const QString missing = dir.filePath("none.ini");
    EXPECT_EQ(error_of([&] { s.import_(missing); }), "Settings file not found: " + missing.toStdString());
    // Without an argument both calls use the bound file, and none is bound here.
    EXPECT_EQ(error_of([&] { s.import_(); }), "Settings file not given");
    EXPECT_EQ(error_of([&] { s.export_(); }), "Settings file not given");
    // An unknown work mode, a threshold that is no number, a pair with a part that is no number,
    // and one frequency where two are needed.
    const char* bad[] = {
        "[%General]\nscore_threshold=0.5\nwork_mode=Testing\n",
        "[%General]\nscore_threshold=abc\n",
        "[%General]\nscore_threshold=0.5\nfrequency=100, x\n",
        "[%General]\nscore_threshold=0.5\nfrequency=100\n",
    };
    for (const char* text : bad)
        EXPECT_NE(error_of([&] { s.import_(write_file(dir, "bad.ini", text)); }), "no error") << text;
    EXPECT_THROW(s.import_(write_file(dir, "mode.ini", bad[0])), tarnis::LookupError);

    // The base class has no writer of its own, so a derived handler has to supply one before
    // export_ can work.
    SettingsHandler base;
    EXPECT_EQ(error_of([&] { base.export_(dir.filePath("b.ini")); }), "Write not implemented");
}

TEST(SettingsStore, ExportReportsAFileThatWasNotWritten)
{
    QTemporaryDir dir;
    // A plain file in place of a folder stops the write even for root, whom a read-only folder
    // would not stop.
    const QString blocker = write_file(dir, "file", "x");
    Settings s;
    fill(s);
    const QString path = blocker + "/sub/out.ini";  // a folder below a plain file cannot exist
    EXPECT_EQ(error_of([&] { s.export_(path); }),
              "Can't write settings to \"" + path.toStdString() + "\": Access error");
    EXPECT_THROW(s.write(path), tarnis::RuntimeError);
}

TEST(SettingsStore, WritingIntoAnExistingFileKeepsOtherSections)
{
    QTemporaryDir dir;
    // Holds a foreign section, an unknown key in the program's own section and an old threshold.
    // Only the threshold may change, as export_ merges into the file where replace_settings_file
    // replaces it.
    const QString path = write_file(dir, "mixed.ini", "[Other]\nkeep=1\n\n[%General]\nscore_threshold=0.9\nextra=2\n");
    Settings s;
    fill(s);
    s.export_(path);
    const QByteArray text = read_file(path);
    EXPECT_TRUE(text.contains("[Other]\nkeep=1\n"));
    EXPECT_TRUE(text.contains("extra=2"));
    EXPECT_TRUE(text.contains("score_threshold=0.50"));
}

TEST(SettingsStore, BindingAndEditors)
{
    QTemporaryDir dir;
    const QString path = write_file(dir, "bound.ini", "[%General]\nscore_threshold=0.25\n");
    Settings s;
    // Binding reads the file at once: the 0.25 checked below arrives without a call of read.
    s.set_settings_path(path);
    EXPECT_EQ(s.settings_path(), path);
    EXPECT_DOUBLE_EQ(s.score_threshold, 0.25);
    fill(s);
    // No path is given, so this goes to the bound file. A second object reads it back, as s itself
    // would hold 0.5 even if nothing had been written.
    s.write();
    Settings other;
    other.read(path);
    EXPECT_DOUBLE_EQ(other.score_threshold, 0.5);
    // A null path removes the binding. After that settings() gives null, while settings_path()
    // throws.
    s.set_settings_path(QString());
    EXPECT_EQ(s.settings(), nullptr);
    EXPECT_THROW(s.settings_path(), tarnis::ValueError);

    // Made only now, so the signals of the binding and reading above are not counted.
    QSignalSpy spy(&s, &SettingsHandler::changed);
    {
        // Editors nest: the end of the inner one emits nothing, and changed comes once, when the
        // outermost one ends. A group of edits is thus announced as one change.
        SettingsEditor outer(s);
        {
            SettingsEditor inner(s);
        }
        EXPECT_EQ(spy.count(), 0);
    }
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace

// A settings file on a full disk or under an injected write failure: the export fails with
// the access error and the old file stays byte-identical (the store's own writer used to
// replace it by a short file and report success).
TEST(SettingsStore, WriteFailuresLeaveTheOldFile)
{
    const QByteArray old = "[Other]\nkeep=1\n\n[%General]\nscore_threshold=0.9\n";
    const QByteArray padding(6000, 'p');  // the merged file does not fit in 4 KiB
    // Expects the access error and then the file exactly as the caller prepared it, so each caller
    // must write old, the padding line and a final newline.
    auto check = [&](const QString& path) {
        Settings s;
        fill(s);
        EXPECT_EQ(error_of([&] { s.export_(path); }),
                  "Can't write settings to \"" + path.toStdString() + "\": Access error");
        EXPECT_EQ(read_file(path), old + "pad=" + padding + "\n");
    };
    {
        QTemporaryDir dir;
        const QString path = write_file(dir, "limited.ini", old + "pad=" + padding + "\n");
        // Set after the file was written, because the file itself is longer than 4096 bytes and
        // could not be made under this limit.
        tarnis::testing::FileSizeLimit limit(4096);
        check(path);
    }
    // With 0 bytes free nothing can be written. With 4096 a part of the more than 6000 bytes fits,
    // so the write can fail after it has begun.
    for (std::uint64_t free_bytes : {0u, 4096u}) {
        SCOPED_TRACE(free_bytes);
        tarnis::testing::SmallDisk disk;
        // Leaves the whole test as skipped where no small disk can be mounted; the file size part
        // above has run by then.
        if (!disk.mounted())
            GTEST_SKIP() << disk.why_not();
        const QString path = disk.file("settings.ini");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old + "pad=" + padding + "\n");
        // Closed before the disk is filled, so that the old content is on it in full and the space
        // left is what the case asks for.
        f.close();
        disk.fill_leaving(free_bytes);
        check(path);
        // No temporary file may stay behind either, as it would go on taking space on a full disk.
        EXPECT_EQ(disk.entries(), QStringList{"settings.ini"});
    }
}

// A FIFO would hang the import, /dev/zero fill the memory.
TEST(SettingsStore, OnlyRegularFilesAreImported)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.ini");
    // The owner may read and write it, so a refusal comes from the kind of file and not from its
    // permissions.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString zero = dir.filePath("zero.ini");
    // The link has an ordinary name, so the check has to look at what it points to.
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    for (const QString& path : {fifo, zero, QString("/dev/zero")}) {
        Settings s;
        EXPECT_THROW(s.import_(path), tarnis::OSError) << path.toStdString();
    }
}

// The rule for measurement settings from outside, applied when a settings file is read; the
// message names the key.
TEST(SettingsStore, SettingsNoMeasurerCanTakeAreRefused)
{
    QTemporaryDir dir;
    struct Case {
        const char* lines;
        const char* key;
    };
    // Each case has one bad key and leaves out the others, so a value is judged even when the
    // measurement settings are incomplete. The pair 100, 200 is refused although both numbers are
    // positive, so a check of the sign alone is not enough.
    const Case cases[] = {{"frequency=0, 10000\n", "frequency"},
                          {"frequency=100, -10000\n", "frequency"},
                          {"frequency=100, 200\n", "frequency"},
                          {"internal_resistance=nan\n", "internal_resistance"},
                          {"internal_resistance=-475\n", "internal_resistance"},
                          {"max_voltage=inf\n", "max_voltage"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const QString path = write_file(dir, "s.ini", QByteArray("[%General]\nscore_threshold=0.5\n") + c.lines);
        Settings s;
        const std::string error = error_of([&] { s.import_(path); });
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the file, the key and the common prefix. The reason after it is left free.
        EXPECT_EQ(error.rfind(
                      "Settings file \"" + path.toStdString() + "\", key \"" + c.key + "\": measurement settings: ", 0),
                  0u)
            << error;
    }
    // The accepted side of the rule: a resistance of zero passes where a negative one does not,
    // and the pair keeps the order it has in the file.
    Settings s;
    s.import_(
        write_file(dir, "ok.ini", "[%General]\nscore_threshold=0.5\nfrequency=100, 10000\ninternal_resistance=0\n"));
    EXPECT_EQ(s.frequency, std::make_pair(100, 10000));
}
