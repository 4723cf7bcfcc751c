// The walk options in the auto-saved options file: kept when the option buttons write the file, read
// value by value, and a damaged file costs only what cannot be read.

#include "app/autosave.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace tarnis::settings {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WalkOptions; elsewhere a failed comparison would not print these values.
void PrintTo(const WalkOptions& o, std::ostream* out)
{
    *out << o.record_key.toString().toStdString() << " / " << o.next_key.toString().toStdString() << " / "
         << o.previous_key.toString().toStdString() << ", auto " << o.auto_record << " " << o.steady_seconds
         << " s, margin " << o.tolerance.margin << ", floor " << o.tolerance.floor << ", above "
         << o.tolerance.allow_above_global;
}
}  // namespace tarnis::settings

namespace {

using tarnis::app::read_settings_auto;
using tarnis::app::read_walk_options;
using tarnis::app::save_settings_auto;
using tarnis::app::save_walk_options;
using tarnis::core::elements::MeasurementSettings;
using tarnis::settings::WalkOptions;

// Replaces the whole file. A failed assertion returns from this helper only, so the calling test
// carries on.
void write(const std::string& path, const std::string& text)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// The options the tests save and expect back. The next key is B on purpose: the case "record_key =
// B" below relies on that collision.
WalkOptions chosen()
{
    WalkOptions o;
    o.record_key = QKeySequence(Qt::Key_F9);
    o.next_key = QKeySequence(Qt::Key_B);
    o.previous_key = QKeySequence(Qt::CTRL | Qt::Key_Left);
    o.auto_record = true;
    o.steady_seconds = 0.8;
    o.tolerance.margin = 3.5;
    o.tolerance.floor = 0.2;
    o.tolerance.allow_above_global = true;
    return o;
}

TEST(WalkOptionsFile, OptionButtonsAndWalkOptionsShareTheFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("auto.ini").toStdString();
    const tarnis::core::product::Tarnis product;
    const MeasurementSettings settings(100000, 4750.0, 12.0, 1000);
    // The temporary folder is new, so nothing exists at the path yet.
    EXPECT_EQ(read_walk_options(path), WalkOptions{}) << "no file: the defaults";

    save_settings_auto(product, settings, path);
    // Saved second, so this write has to merge into the existing file: replacing it would lose the
    // option names checked next.
    save_walk_options(chosen(), path);
    EXPECT_EQ(read_settings_auto(product, path), settings) << "the walk options keep the option names";
    EXPECT_EQ(read_walk_options(path), chosen());

    // An option click writes the file again.
    const MeasurementSettings other(10000, 475.0, 5.0, 100);
    // The opposite order: now the options are written over a file that already holds walk options,
    // and both groups must survive.
    save_settings_auto(product, other, path);
    EXPECT_EQ(read_walk_options(path), chosen()) << "an option click keeps the walk options";
    EXPECT_EQ(read_settings_auto(product, path), other);
}

TEST(WalkOptionsFile, EachUnreadableValueFallsBackAlone)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("auto.ini").toStdString();
    // One damaged line, which replaces the saved line with the same key, and the complete options
    // expected from reading the file afterwards.
    struct Case {
        const char* line;
        WalkOptions expected;
    };
    // Starts from chosen() and applies one change, so each case also requires the untouched values
    // to survive beside the damaged one.
    auto with = [](auto change) {
        WalkOptions o = chosen();
        change(o);
        return o;
    };
    const WalkOptions defaults;
    // The cases cover text that does not parse, such as "maybe", and values that parse but are
    // refused, such as a steady time of 0 or nan and a floor of 1.5. "A, B" is a valid sequence of
    // two keys, yet it is refused as a record key. A 1 does not count as true for
    // tolerance_above_global.
    const Case cases[] = {
        {"record_key = ", with([&](WalkOptions& o) { o.record_key = defaults.record_key; })},
        {"record_key = Nonsense+Key", with([&](WalkOptions& o) { o.record_key = defaults.record_key; })},
        {"record_key = A, B", with([&](WalkOptions& o) { o.record_key = defaults.record_key; })},
        // The next key's: read first, it wins, and the next key read after it keeps its default.
        {"record_key = B", with([&](WalkOptions& o) {
             o.record_key = QKeySequence(Qt::Key_B);
             o.next_key = defaults.next_key;
         })},
        {"auto_record = maybe", with([&](WalkOptions& o) { o.auto_record = false; })},
        {"steady_time = 0", with([&](WalkOptions& o) { o.steady_seconds = defaults.steady_seconds; })},
        {"steady_time = 1e9", with([&](WalkOptions& o) { o.steady_seconds = defaults.steady_seconds; })},
        {"steady_time = nan", with([&](WalkOptions& o) { o.steady_seconds = defaults.steady_seconds; })},
        {"tolerance_margin = -2", with([&](WalkOptions& o) { o.tolerance.margin = defaults.tolerance.margin; })},
        {"tolerance_floor = 1.5", with([&](WalkOptions& o) { o.tolerance.floor = defaults.tolerance.floor; })},
        {"tolerance_above_global = 1", with([&](WalkOptions& o) { o.tolerance.allow_above_global = false; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Saved afresh for every case, so damage from the previous one does not add up.
        save_walk_options(chosen(), path);
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        std::string text = f.readAll().toStdString();
        f.close();
        const std::string line = c.line;
        // The key is the text before " =", so "record_key = A, B" gives "record_key".
        const std::string key = line.substr(0, line.find(" ="));
        const auto at = text.find(key + " = ");
        ASSERT_NE(at, std::string::npos);
        // Replaces from the key up to the line break, which stays. Were it the last line without a
        // break, npos - at would exceed the remaining text and replace would stop at its end.
        text.replace(at, text.find('\n', at) - at, line);
        write(path, text);
        EXPECT_EQ(read_walk_options(path), c.expected);
    }

    // The section header lacks its closing bracket. The record_key line below it is well formed
    // but is not salvaged either: the result is all defaults.
    write(path, "[DEFAULT\nrecord_key = F9\n");
    EXPECT_EQ(read_walk_options(path), WalkOptions{}) << "a file that does not parse";
    save_walk_options(chosen(), path);
    EXPECT_EQ(read_walk_options(path), chosen()) << "is replaced by the next save";
}

}  // namespace
