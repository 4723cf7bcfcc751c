/*
 * Keeps the measurement, threshold, sound, curve and work mode settings in fields and moves them
 * to and from a group of a QSettings store. Reading converts, checks and assigns key by key;
 * writing finishes its checks before it touches the store. Changes are announced through editors:
 * a SettingsEditor is registered for its lifetime, and changed() goes out when the last one is
 * gone, so a batch of changes gives one signal. Reading holds its own editor, while other code
 * that assigns fields needs one for listeners to hear of it.
 */
#include "settings/settings.h"

#include "core/common/errors.h"
#include "core/common/numbers.h"
#include "settings/utils.h"

#include <QStringList>

#include <cmath>

namespace tarnis::settings {

namespace {

const QString kGroup = QStringLiteral("General");

QVariant as_float(const QVariant& v)
{
    return to_float(v);
}

// "100, 10000" is read by the store as a list of two texts.
std::pair<int, int> to_frequency(const QVariant& value)
{
    const QStringList items = value.toStringList();
    // A lone "100" arrives as a plain string, not a list, and is refused here; toStringList()
    // still yields its text for the message.
    if (value.type() != QVariant::StringList || items.size() != 2)
        throw ValueError("frequency needs two whole numbers, probe frequency and sampling rate: '" +
                         items.join(QStringLiteral(", ")).toStdString() + "'");
    return {to_int(items[0]), to_int(items[1])};
}

// Two decimals like the other numbers, unless rounding would take the suspect threshold up to
// the fail threshold as written (fail 0.01, suspect 0.007): then the shortest exact text.
QString suspect_text(double suspect, double written_fail)
{
    const QString rounded = float_to_str(suspect);
    // The second condition covers zero against zero, where "less than" fails: suspect 0.002 with
    // fail 0.004 are both written as zero.
    if (rounded.toDouble() < written_fail || (rounded.toDouble() == 0.0 && written_fail == 0.0))
        return rounded;
    return QString::fromStdString(tarnis::format_number(suspect));
}

}  // namespace

void check_thresholds(const core::measurementmanager::Thresholds& thresholds)
{
    if (thresholds.valid())
        return;
    const std::string suspect = tarnis::format_number(thresholds.suspect);
    const std::string fail = tarnis::format_number(thresholds.fail);
    // valid() alone decides; this only picks the message. The ranges are tested in negated form so
    // that NaN, which fails every comparison, is reported as out of range.
    if (!(thresholds.suspect >= 0.0 && thresholds.suspect <= 1.0) ||
        !(thresholds.fail >= 0.0 && thresholds.fail <= 1.0))
        throw ValueError("Thresholds must lie between 0 and 1: suspect " + suspect + ", fail " + fail);
    throw ValueError("The suspect threshold (" + suspect + ") must be below the score threshold (" + fail + ")");
}

WorkMode Modes::from_name(const QString& name)
{
    if (name == QLatin1String("Compare"))
        return WorkMode::compare;
    if (name == QLatin1String("Write"))
        return WorkMode::write;
    if (name == QLatin1String("Test"))
        return WorkMode::test;
    throw KeyError(name.toStdString());
}

QString Modes::name(WorkMode mode)
{
    switch (mode) {
        case WorkMode::compare:
            return QStringLiteral("Compare");
        case WorkMode::write:
            return QStringLiteral("Write");
        case WorkMode::test:
            return QStringLiteral("Test");
    }
    return {};
}

Settings::Settings(QObject* parent) : SettingsHandler(parent) {}

core::elements::MeasurementSettings Settings::measurement_settings() const
{
    if (!frequency || !max_voltage || !internal_resistance)
        throw ValueError("Measurement settings are not complete");
    // The pair holds the probe frequency first, but the constructor takes the sampling rate first.
    // Both are int, so a swap would compile unnoticed.
    return core::elements::MeasurementSettings(frequency->second, *internal_resistance, *max_voltage, frequency->first);
}

void Settings::set_measurement_settings(const core::elements::MeasurementSettings& settings)
{
    max_voltage = settings.max_voltage;
    frequency = std::make_pair(settings.probe_signal_frequency, settings.sampling_rate);
    internal_resistance = settings.internal_resistance;
}

core::measurementmanager::Thresholds Settings::thresholds() const
{
    // The suspect threshold is derived from the fail threshold unless one was set explicitly. The
    // result is not checked here.
    core::measurementmanager::Thresholds t = core::measurementmanager::Thresholds::from_fail(score_threshold);
    if (suspect_threshold)
        t.suspect = *suspect_threshold;
    return t;
}

void Settings::add_editor(SettingsEditor* editor)
{
    _editors.insert(editor);
}

void Settings::remove_editor(SettingsEditor* editor)
{
    _editors.erase(editor);
    // With nested editors only the outermost one's end emits. The signal leaves from a destructor,
    // so a directly connected slot must not let an exception out.
    if (_editors.empty())
        Q_EMIT changed();
}

void Settings::_read(QSettings& store)
{
    // Declared before group_exit and so destroyed after it: listeners run once the group is
    // closed. This also holds when a key throws; fields assigned before that keep their new
    // values.
    SettingsEditor editor(*this);
    store.beginGroup(kGroup);
    struct GroupExit {
        QSettings& s;
        ~GroupExit() { s.endGroup(); }
    } group_exit{store};

    // Measurement settings from a file obey the rule for all settings from outside; the key that
    // breaks it is named.
    auto checked = [&store](const char* key, const auto& check) {
        try {
            check();
        } catch (const ValueError& e) {
            throw ValueError("Settings file \"" + store.fileName().toStdString() + "\", key \"" + key +
                             "\": " + e.what());
        }
    };
    QVariant v = get_parameter(store, QStringLiteral("max_voltage"), as_float, false);
    // A missing key leaves max_voltage as it was, whereas internal_resistance and frequency are
    // reset to empty.
    if (v.isValid()) {
        checked("max_voltage", [&] { core::elements::check_max_voltage(v.toDouble()); });
        max_voltage = v.toDouble();
    }
    v = get_parameter(store, QStringLiteral("internal_resistance"), as_float, false);
    if (v.isValid())
        checked("internal_resistance", [&] { core::elements::check_internal_resistance(v.toDouble()); });
    internal_resistance = v.isValid() ? std::optional<double>(v.toDouble()) : std::nullopt;
    v = get_parameter(store, QStringLiteral("frequency"), {}, false);
    frequency = v.isValid() ? std::optional<std::pair<int, int>>(to_frequency(v)) : std::nullopt;
    if (frequency)
        checked("frequency", [&] { core::elements::check_frequencies(frequency->first, frequency->second); });
    // Must be read before suspect_threshold, which is checked against this new value.
    score_threshold = get_parameter(store, QStringLiteral("score_threshold"), as_float).toDouble();
    v = get_parameter(store, QStringLiteral("suspect_threshold"), as_float, false);
    if (v.isValid())
        check_thresholds({v.toDouble(), score_threshold});
    suspect_threshold = v.isValid() ? std::optional<double>(v.toDouble()) : std::nullopt;
    sound_enabled = to_bool(get_parameter(store, QStringLiteral("sound_enabled"), {}, false, false));
    hide_curve_a = to_bool(get_parameter(store, QStringLiteral("hide_curve_a"), {}, false, false));
    hide_curve_b = to_bool(get_parameter(store, QStringLiteral("hide_curve_b"), {}, false, false));
    work_mode = Modes::from_name(
        get_parameter(store, QStringLiteral("work_mode"), {}, false, QStringLiteral("Compare")).toString());
}

void Settings::_write(QSettings& store)
{
    if (!frequency || !max_voltage || !internal_resistance)
        throw ValueError("Measurement settings are not complete");
    // The file must read back: the suspect threshold is checked against the fail threshold as
    // written, with two decimals.
    const QString fail_text = float_to_str(score_threshold);
    // Without an explicit suspect threshold the derived one is written, so reading the file back
    // makes it explicit.
    const double suspect = thresholds().suspect;
    const QString suspect_value = suspect_text(suspect, fail_text.toDouble());
    // Comes before beginGroup(), so a refused pair leaves the store unchanged and no group open.
    check_thresholds({suspect_value.toDouble(), fail_text.toDouble()});
    store.beginGroup(kGroup);
    // Written as a list of two texts, probe frequency first, which is the form and order
    // to_frequency() expects.
    set_parameter(store, QStringLiteral("frequency"),
                  QStringList{QString::number(frequency->first), QString::number(frequency->second)});
    set_parameter(store, QStringLiteral("max_voltage"), float_to_str(*max_voltage));
    set_parameter(store, QStringLiteral("internal_resistance"), float_to_str(*internal_resistance));
    set_parameter(store, QStringLiteral("score_threshold"), fail_text);
    set_parameter(store, QStringLiteral("suspect_threshold"), suspect_value);
    set_parameter(store, QStringLiteral("sound_enabled"), sound_enabled);
    set_parameter(store, QStringLiteral("hide_curve_a"), hide_curve_a);
    set_parameter(store, QStringLiteral("hide_curve_b"), hide_curve_b);
    set_parameter(store, QStringLiteral("work_mode"), Modes::name(work_mode));
    store.endGroup();
}

// The settings are held by reference and must outlive the editor, whose destructor calls back into
// them.
SettingsEditor::SettingsEditor(Settings& settings) : _settings(settings)
{
    _settings.add_editor(this);
}

SettingsEditor::~SettingsEditor()
{
    _settings.remove_editor(this);
}

}  // namespace tarnis::settings
