#include "app/autosave.h"

#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/common/ini.h"
#include "core/common/paths.h"

#include <QDir>
#include <QFileInfo>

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
    for (Parameter p : {Parameter::frequency, Parameter::sensitive, Parameter::voltage}) {
        auto value = doc.get(ini::IniDocument::kDefaultSection, core::product::parameter_name(p));
        if (!value)
            return std::nullopt;
        options[p] = *value;
    }
    MeasurementSettings settings(0, 0, 0, 0);
    product.options_to_settings(options, settings);
    if (settings.max_voltage == 0 || settings.internal_resistance == 0)
        return std::nullopt;
    try {
        core::elements::check_measurement_settings(settings);
    } catch (const ValueError&) {
        return std::nullopt;
    }
    settings.precharge_delay.reset();
    return settings;
}

namespace {

const char* const kDatabaseKey = "database";

std::optional<ini::IniDocument> read_auto_file(const std::string& path)
{
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return std::nullopt;
    try {
        return ini::IniDocument::read_file(path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

void write_auto_file(const ini::IniDocument& options, const std::optional<std::string>& database,
                     const std::string& path)
{
    std::string text = "[DEFAULT]\n";
    for (Parameter p : {Parameter::frequency, Parameter::sensitive, Parameter::voltage})
        if (auto value = options.get(ini::IniDocument::kDefaultSection, core::product::parameter_name(p)))
            text += core::product::parameter_name(p) + " = " + *value + "\n";
    // One line of text: a value that would break the file is not kept.
    if (database && !database->empty() && database->find_first_of("\r\n") == std::string::npos)
        text += std::string(kDatabaseKey) + " = " + *database + "\n";
    text += "\n";
    files::write_file_atomically(path, text);
}

}  // namespace

void save_settings_auto(const core::product::ProductBase& product, const MeasurementSettings& settings,
                        const std::string& path)
{
    ini::IniDocument options;
    for (const auto& [p, name] : product.settings_to_options(settings))
        if (p == Parameter::frequency || p == Parameter::sensitive || p == Parameter::voltage)
            options.set(ini::IniDocument::kDefaultSection, core::product::parameter_name(p), name);
    write_auto_file(options, read_database_auto(path), path);
}

std::optional<std::string> read_database_auto(const std::string& path)
{
    const std::optional<ini::IniDocument> doc = read_auto_file(path);
    if (!doc)
        return std::nullopt;
    auto value = doc->get(ini::IniDocument::kDefaultSection, kDatabaseKey);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

void save_database_auto(const std::string& database, const std::string& path)
{
    write_auto_file(read_auto_file(path).value_or(ini::IniDocument{}), database, path);
}

}  // namespace tarnis::app
