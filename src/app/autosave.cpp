/*
 * Keeps several independent choices in one ini file. Each saver reads the file, replaces its own
 * keys and writes the whole document back, so the keys of the other savers survive; a file that
 * can't be parsed counts as empty and is overwritten. The product translates between option names
 * and numeric settings in both directions. Reading settings is all or nothing: one missing or
 * refused value gives no settings at all.
 */
#include "app/autosave.h"

#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/common/ini.h"
#include "core/common/paths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace tarnis::app {

using core::elements::MeasurementSettings;
using core::product::Parameter;
using core::product::ProductOptions;

std::string auto_save_path()
{
    return QDir(QString::fromStdString(data_places().config_folder))
        .filePath(QStringLiteral("tarnis_settings_for_auto_save_and_read.ini"))
        .toStdString();
}

std::optional<MeasurementSettings> read_settings_auto(const core::product::ProductBase& product,
                                                      const std::string& path)
{
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return std::nullopt;
    ini::IniDocument doc;
    try {
        doc = ini::IniDocument::read_file(path);
    } catch (const Error&) {
        return std::nullopt;
    }
    ProductOptions options;
    // All three keys are needed: a file with just frequency and voltage gives nothing, not
    // settings with one gap.
    for (Parameter p : {Parameter::frequency, Parameter::sensitive, Parameter::voltage}) {
        auto value = doc.get(ini::IniDocument::kDefaultSection, core::product::parameter_name(p));
        if (!value)
            return std::nullopt;
        options[p] = *value;
    }
    // Starts from zeros, so a voltage or resistance that the options leave unset is caught by the
    // test for 0 below.
    MeasurementSettings settings(0, 0, 0, 0);
    product.options_to_settings(options, settings);
    if (settings.max_voltage == 0 || settings.internal_resistance == 0)
        return std::nullopt;
    try {
        // Zero is ruled out above for two fields only; this checks the settings as a whole, and
        // its exception becomes an empty result.
        core::elements::check_measurement_settings(settings);
    } catch (const ValueError&) {
        return std::nullopt;
    }
    // The file has no key for the delay, so the returned settings carry none.
    settings.precharge_delay.reset();
    return settings;
}

namespace {

const char* const kDatabaseKey = "database";

// The file as it is, or an empty document when it is missing or unreadable (the file is the
// program's own: what cannot be read is replaced).
ini::IniDocument read_or_empty(const std::string& path)
{
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return {};
    try {
        return ini::IniDocument::read_file(path);
    } catch (const Error&) {
        return {};
    }
}

void write(const ini::IniDocument& doc, const std::string& path)
{
    files::write_file_atomically(path, doc.to_text() + "\n");
}

}  // namespace

void save_settings_auto(const core::product::ProductBase& product, const MeasurementSettings& settings,
                        const std::string& path)
{
    // The three options first, written anew (one no longer matched leaves the file); every other
    // key the file holds (walk options, run database) follows as it was.
    const ProductOptions options = product.settings_to_options(settings);
    const std::string section = ini::IniDocument::kDefaultSection;
    std::vector<std::string> option_keys;
    ini::IniDocument written;
    for (Parameter p : {Parameter::frequency, Parameter::sensitive, Parameter::voltage}) {
        // Noted even when no option matches, so that the old value isn't copied over below.
        // Otherwise a frequency that no longer applies would be read back as the current choice.
        option_keys.push_back(core::product::parameter_name(p));
        if (auto it = options.find(p); it != options.end())
            written.set(section, option_keys.back(), it->second);
    }
    for (const auto& [key, value] : read_or_empty(path).defaults())
        if (std::find(option_keys.begin(), option_keys.end(), key) == option_keys.end())
            written.set(section, key, value);
    write(written, path);
}

settings::WalkOptions read_walk_options(const std::string& path)
{
    return settings::walk_options_from(read_or_empty(path));
}

void save_walk_options(const settings::WalkOptions& options, const std::string& path)
{
    ini::IniDocument doc = read_or_empty(path);
    settings::put_walk_options(doc, options);
    write(doc, path);
}

std::optional<std::string> read_database_auto(const std::string& path)
{
    auto value = read_or_empty(path).get(ini::IniDocument::kDefaultSection, kDatabaseKey);
    // A key with an empty value counts the same as a missing key.
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

void save_database_auto(const std::string& database, const std::string& path)
{
    // One line of text: a value that would break the file is not kept; none is the default file.
    ini::IniDocument doc = read_or_empty(path);
    // A refused value also drops the earlier choice: saving a text with a line break over
    // "runs.db" removes the key, and read_database_auto then returns nothing.
    if (database.empty() || database.find_first_of("\r\n") != std::string::npos)
        doc.remove(ini::IniDocument::kDefaultSection, kDatabaseKey);
    else
        doc.set(ini::IniDocument::kDefaultSection, kDatabaseKey, database);
    write(doc, path);
}

}  // namespace tarnis::app
