// The walk options' rule: which keys and values the settings dialog may put in force.

#include "settings/walkoptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using tarnis::settings::walk_options_problem;
using tarnis::settings::WalkOptions;
using Kind = tarnis::settings::WalkProblem::Kind;

// Each case starts from fresh default options, changes at most one of them and compares the
// verdict of walk_options_problem with the expected kind and key text. A failure therefore points
// at the one option the case touched.
TEST(WalkOptionsRule, RefusesWhatCouldNotWork)
{
    // The empty entry is like a command that has no shortcut. F7 stands behind it, so the F7 case
    // also shows that the search goes on past an empty entry.
    const std::vector<QKeySequence> taken{QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(), QKeySequence(Qt::Key_F7)};
    struct Case {
        const char* name;
        std::function<void(WalkOptions&)> change;
        std::optional<Kind> problem;
        QString key;
    };
    // Expected key texts are built with NativeText because the rule reports keys in that form. In
    // "record = next" both keys are PageDown, so PageDown is reported; in "next = previous" both
    // are PageUp. Range problems carry no key, hence the empty strings.
    const Case cases[] = {
        {"the defaults", [](WalkOptions&) {}, std::nullopt, {}},
        {"any single key", [](WalkOptions& o) { o.record_key = QKeySequence(Qt::Key_B); }, std::nullopt, {}},
        {"a key with modifiers",
         [](WalkOptions& o) { o.next_key = QKeySequence(Qt::ALT | Qt::Key_Down); },
         std::nullopt,
         {}},
        {"no key", [](WalkOptions& o) { o.previous_key = QKeySequence(); }, Kind::no_key, {}},
        {"two keys in a row", [](WalkOptions& o) { o.record_key = QKeySequence(Qt::Key_A, Qt::Key_B); },
         Kind::not_one_key, QKeySequence(Qt::Key_A, Qt::Key_B).toString(QKeySequence::NativeText)},
        {"record = next", [](WalkOptions& o) { o.record_key = o.next_key; }, Kind::same_key,
         QKeySequence(Qt::Key_PageDown).toString(QKeySequence::NativeText)},
        {"next = previous", [](WalkOptions& o) { o.next_key = o.previous_key; }, Kind::same_key,
         QKeySequence(Qt::Key_PageUp).toString(QKeySequence::NativeText)},
        {"another command's key", [](WalkOptions& o) { o.previous_key = QKeySequence(Qt::Key_F7); }, Kind::key_taken,
         QStringLiteral("F7")},
        {"steady time at the lower bound", [](WalkOptions& o) { o.steady_seconds = 0.1; }, std::nullopt, {}},
        {"steady time below it", [](WalkOptions& o) { o.steady_seconds = 0.05; }, Kind::steady_time, {}},
        {"steady time above 10 s", [](WalkOptions& o) { o.steady_seconds = 10.5; }, Kind::steady_time, {}},
        {"steady time NaN", [](WalkOptions& o) { o.steady_seconds = std::nan(""); }, Kind::steady_time, {}},
        {"margin 1", [](WalkOptions& o) { o.tolerance.margin = 1.0; }, std::nullopt, {}},
        {"margin below 1", [](WalkOptions& o) { o.tolerance.margin = 0.9; }, Kind::margin, {}},
        {"floor 0", [](WalkOptions& o) { o.tolerance.floor = 0.0; }, std::nullopt, {}},
        {"floor 1", [](WalkOptions& o) { o.tolerance.floor = 1.0; }, std::nullopt, {}},
        {"floor above 1", [](WalkOptions& o) { o.tolerance.floor = 1.01; }, Kind::floor, {}},
        {"floor negative", [](WalkOptions& o) { o.tolerance.floor = -0.01; }, Kind::floor, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkOptions o;
        c.change(o);
        const auto problem = walk_options_problem(o, taken);
        // This must be an ASSERT: the lines below dereference c.problem, which is valid only when
        // both sides agree that there is a problem.
        ASSERT_EQ(problem.has_value(), c.problem.has_value());
        if (problem) {
            EXPECT_EQ(problem->kind, *c.problem);
            EXPECT_EQ(problem->key, c.key);
        }
    }
}

// The options go through real document text, so this covers the writing, the parsing and the
// checks made while reading. The values must lie within WalkLimits and the keys must differ, since
// the reader would otherwise fall back to defaults and the comparison would fail.
TEST(WalkOptionsRule, EveryOptionRoundTripsThroughTheDocument)
{
    WalkOptions o;
    o.record_key = QKeySequence(Qt::SHIFT | Qt::Key_Space);
    // The plus key is a delicate one, because "+" also joins modifiers to keys in the text form.
    o.next_key = QKeySequence(Qt::Key_Plus);
    o.previous_key = QKeySequence(Qt::Key_F12);
    o.auto_record = true;
    o.steady_seconds = 1.25;
    o.tolerance.margin = 2.5;
    o.tolerance.floor = 0.07;
    o.tolerance.allow_above_global = true;
    tarnis::ini::IniDocument doc;
    // A foreign key in the same section shows that writing the walk options leaves its neighbours
    // alone.
    doc.set("DEFAULT", "frequency", "1khz");
    tarnis::settings::put_walk_options(doc, o);
    const auto back = tarnis::ini::IniDocument::parse(doc.to_text());
    EXPECT_EQ(tarnis::settings::walk_options_from(back), o);
    EXPECT_EQ(back.get("DEFAULT", "frequency"), std::optional<std::string>("1khz"));
    // Pins the stored spelling, which is the portable text and not the platform's.
    EXPECT_EQ(back.get("DEFAULT", "record_key"), std::optional<std::string>("Shift+Space"));
}

}  // namespace
