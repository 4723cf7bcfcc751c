/*
 * Checks the walk options and carries them to and from the DEFAULT section of an INI document.
 * walk_options_problem is the single rule: a caller can pass it the shortcuts already taken, and
 * walk_options_from runs it after each value it reads. Reading starts from the defaults and takes
 * values over one at a time, so the options stay usable throughout as long as the defaults are.
 * The key names and text forms in walk_options_from and put_walk_options must match, or a saved
 * option would silently return to its default.
 */
#include "settings/walkoptions.h"

#include "core/common/numbers.h"

#include <cmath>

namespace tarnis::settings {

namespace {

const std::string kSection = ini::IniDocument::kDefaultSection;

QString key_text(const QKeySequence& key)
{
    return key.toString(QKeySequence::NativeText);
}

std::optional<double> number(const ini::IniDocument& d, const char* key)
{
    const auto text = d.get(kSection, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = QString::fromStdString(*text).toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<bool> flag(const ini::IniDocument& d, const char* key)
{
    const auto text = d.get(kSection, key);
    // An absent key compares unequal to both words. Case counts, so "True" is unreadable and the
    // default stays.
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return std::nullopt;
}

std::optional<QKeySequence> key(const ini::IniDocument& d, const char* name)
{
    const auto text = d.get(kSection, name);
    if (!text)
        return std::nullopt;
    const QKeySequence key = QKeySequence::fromString(QString::fromStdString(*text), QKeySequence::PortableText);
    // The count is tested first, so key[0] is read only when there is exactly one key. Empty text
    // has count 0, and a name Qt does not recognise becomes Key_unknown.
    if (key.count() != 1 || key[0] == Qt::Key_unknown)
        return std::nullopt;
    return key;
}

}  // namespace

core::measurementmanager::AutoRecordRule WalkOptions::auto_record_rule() const
{
    core::measurementmanager::AutoRecordRule rule;
    rule.steady_seconds = steady_seconds;
    return rule;
}

bool WalkOptions::operator==(const WalkOptions& o) const
{
    // A new option must be added here too, or changes to it would go unnoticed by comparisons.
    // Numbers are compared exactly.
    return record_key == o.record_key && next_key == o.next_key && previous_key == o.previous_key &&
           auto_record == o.auto_record && steady_seconds == o.steady_seconds &&
           tolerance.min_samples == o.tolerance.min_samples && tolerance.margin == o.tolerance.margin &&
           tolerance.floor == o.tolerance.floor && tolerance.allow_above_global == o.tolerance.allow_above_global;
}

std::optional<WalkProblem> walk_options_problem(const WalkOptions& options, const std::vector<QKeySequence>& taken)
{
    using Kind = WalkProblem::Kind;
    const QKeySequence* keys[] = {&options.record_key, &options.next_key, &options.previous_key};
    // Empty keys and sequences are ruled out first, so the comparisons below deal with single keys
    // and two empty ones are not reported as the same key.
    for (const QKeySequence* k : keys) {
        if (k->isEmpty())
            return WalkProblem{Kind::no_key, {}};
        if (k->count() != 1)
            return WalkProblem{Kind::not_one_key, key_text(*k)};
    }
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = i + 1; j < 3; ++j)
            if (*keys[i] == *keys[j])
                return WalkProblem{Kind::same_key, key_text(*keys[i])};
    for (const QKeySequence* k : keys)
        for (const QKeySequence& other : taken)
            if (!other.isEmpty() && *k == other)
                return WalkProblem{Kind::key_taken, key_text(*k)};
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(options.steady_seconds >= WalkLimits::min_steady_seconds &&
          options.steady_seconds <= WalkLimits::max_steady_seconds))
        return WalkProblem{Kind::steady_time, {}};
    if (!(options.tolerance.margin >= WalkLimits::min_margin && options.tolerance.margin <= WalkLimits::max_margin))
        return WalkProblem{Kind::margin, {}};
    if (!(options.tolerance.floor >= 0.0 && options.tolerance.floor <= 1.0))
        return WalkProblem{Kind::floor, {}};
    return std::nullopt;
}

WalkOptions walk_options_from(const ini::IniDocument& d)
{
    WalkOptions options;
    const WalkOptions defaults;
    // Each value on its own: one bad key does not cost the others.
    auto keep = [&](auto value, auto& field) {
        if (!value)
            return;
        // The old value is kept because the rule judges the options as a whole, so the new one has
        // to be in place before it can be checked.
        const auto before = field;
        field = *value;
        // A steady_time of 20 exceeds the limit of 10, so the previous value comes back. If the
        // defaults themselves failed the rule, its verdict would say nothing about the new value,
        // which then stands. The empty list means that clashes with other commands are not looked
        // for here.
        if (walk_options_problem(options, {}) && !walk_options_problem(defaults, {}))
            field = before;
    };
    keep(key(d, "record_key"), options.record_key);
    keep(key(d, "next_point_key"), options.next_key);
    keep(key(d, "previous_point_key"), options.previous_key);
    keep(flag(d, "auto_record"), options.auto_record);
    keep(number(d, "steady_time"), options.steady_seconds);
    keep(number(d, "tolerance_margin"), options.tolerance.margin);
    keep(number(d, "tolerance_floor"), options.tolerance.floor);
    keep(flag(d, "tolerance_above_global"), options.tolerance.allow_above_global);
    return options;
}

void put_walk_options(ini::IniDocument& d, const WalkOptions& o)
{
    // PortableText is what key() parses; the native form varies with platform and language and
    // could not be read back reliably.
    auto key_value = [](const QKeySequence& k) { return k.toString(QKeySequence::PortableText).toStdString(); };
    d.set(kSection, "record_key", key_value(o.record_key));
    d.set(kSection, "next_point_key", key_value(o.next_key));
    d.set(kSection, "previous_point_key", key_value(o.previous_key));
    d.set(kSection, "auto_record", o.auto_record ? "true" : "false");
    d.set(kSection, "steady_time", format_number(o.steady_seconds));
    d.set(kSection, "tolerance_margin", format_number(o.tolerance.margin));
    d.set(kSection, "tolerance_floor", format_number(o.tolerance.floor));
    d.set(kSection, "tolerance_above_global", o.tolerance.allow_above_global ? "true" : "false");
}

}  // namespace tarnis::settings
