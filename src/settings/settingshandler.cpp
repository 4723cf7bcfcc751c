#include "settings/settingshandler.h"

#include "core/common/errors.h"

#include <QFileInfo>

namespace tarnis::settings {

namespace {

std::shared_ptr<QSettings> open_existing(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw LookupError("Settings file not found: " + path.toStdString());
    return open_ini(path);
}

void check_status(const QSettings& store, const std::string& prefix)
{
    switch (store.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw RuntimeError(prefix + " \"" + store.fileName().toStdString() + "\": Access error");
    case QSettings::FormatError:
        throw RuntimeError(prefix + " \"" + store.fileName().toStdString() + "\": Format error");
    }
}

}  // namespace

std::shared_ptr<QSettings> open_ini(const QString& path)
{
    return std::make_shared<QSettings>(path, QSettings::IniFormat);
}

SettingsHandler::SettingsHandler(QObject* parent) : QObject(parent) {}

SettingsHandler::~SettingsHandler() = default;

void SettingsHandler::set_settings(std::shared_ptr<QSettings> store)
{
    if (!store)
        _settings.reset();
    else
        read(std::move(store));
}

QString SettingsHandler::settings_path() const
{
    if (!_settings)
        throw ValueError("Settings file not given");
    return _settings->fileName();
}

void SettingsHandler::set_settings_path(const QString& path)
{
    if (path.isEmpty())
        _settings.reset();
    else
        read(path);
}

void SettingsHandler::_read_checked(QSettings& store, const char* verb)
{
    store.sync();
    _read(store);
    Q_EMIT changed();
    check_status(store, std::string("Can't ") + verb + " settings from");
}

void SettingsHandler::_write_checked(QSettings& store)
{
    _write(store);
    store.sync();
    check_status(store, "Can't write settings to");
}

void SettingsHandler::read()
{
    if (!_settings)
        throw ValueError("Settings file not given");
    auto store = _settings;  // keeps the store alive should _read rebind
    _read_checked(*store, "read");
}

void SettingsHandler::read(std::shared_ptr<QSettings> store)
{
    if (!store)
        throw ValueError("Settings file not given");
    _settings = std::move(store);
    read();
}

void SettingsHandler::read(const QString& path)
{
    _settings = open_existing(path);
    read();
}

void SettingsHandler::import_(QSettings& store)
{
    _read_checked(store, "import");
}

void SettingsHandler::import_(const QString& path)
{
    auto store = open_existing(path);
    _read_checked(*store, "import");
}

void SettingsHandler::import_()
{
    throw ValueError("Settings file not given");
}

void SettingsHandler::write()
{
    if (!_settings)
        throw ValueError("Settings file not given");
    auto store = _settings;
    _write_checked(*store);
}

void SettingsHandler::write(std::shared_ptr<QSettings> store)
{
    if (!store)
        throw ValueError("Settings file not given");
    _settings = std::move(store);
    write();
}

void SettingsHandler::write(const QString& path)
{
    _settings = open_ini(path);
    write();
}

void SettingsHandler::export_(QSettings& store)
{
    // Unlike a plain flush, a file that could not be written is reported.
    _write_checked(store);
}

void SettingsHandler::export_(const QString& path)
{
    auto store = open_ini(path);
    _write_checked(*store);
}

void SettingsHandler::export_()
{
    throw ValueError("Settings file not given");
}

void SettingsHandler::sync()
{
    if (!_settings)
        return;
    _settings->sync();
    read();
}

void SettingsHandler::_read(QSettings&)
{
    throw NotImplementedError("Read not implemented");
}

void SettingsHandler::_write(QSettings&)
{
    throw NotImplementedError("Write not implemented");
}

}  // namespace tarnis::settings
