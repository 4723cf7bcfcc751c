/*
 * Moves a record's fields between memory and an INI store through the virtual _read and _write,
 * and turns store errors into exceptions. Reads run through _read_checked, which syncs, reads,
 * emits changed and then checks the status; writes run through _write_checked, which stages INI
 * files and hands other stores straight to _write. The read and write overloads that take a store
 * or path put it in the shared _settings before the transfer, whereas import_ and export_ work on
 * the given store and leave _settings alone.
 */
#include "settings/settingshandler.h"

#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/common/logging.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace tarnis::settings {

namespace {

// QSettings opens a missing file as an empty store without an error, so the existence test turns a
// wrong path into a LookupError instead of a read that finds no keys.
std::shared_ptr<QSettings> open_existing(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw LookupError("Settings file not found: " + path.toStdString());
    // Only a regular file of a settings file's size: a FIFO would hang the read, a device
    // would fill the memory.
    files::check_regular_file(path.toStdString(), files::kMaxSettingsFileBytes, "settings file");
    return open_ini(path);
}

// Takes the bare status so that write_failed can raise the same error without a store. With the
// prefix "Can't read settings from" and the file a.ini, a parse error reads: Can't read settings
// from "a.ini": Format error.
void check_status(QSettings::Status status, const QString& file, const std::string& prefix)
{
    switch (status) {
        case QSettings::NoError:
            return;
        case QSettings::AccessError:
            throw RuntimeError(prefix + " \"" + file.toStdString() + "\": Access error");
        case QSettings::FormatError:
            throw RuntimeError(prefix + " \"" + file.toStdString() + "\": Format error");
    }
}

void check_status(const QSettings& store, const std::string& prefix)
{
    check_status(store.status(), store.fileName(), prefix);
}

// Reports a staging failure as an access error on the target, so callers get the same RuntimeError
// as for a store that cannot write. The detailed reason goes to the log only.
[[noreturn]] void write_failed(const QString& file, const std::string& reason)
{
    qCWarning(lcCore, "Cannot write settings to %s: %s", qUtf8Printable(file), reason.c_str());
    check_status(QSettings::AccessError, file, "Can't write settings to");
    throw RuntimeError(reason);  // not reached
}

// The store writes its file without seeing a failed final write (a full disk leaves a short
// file), so the fields are written into a staged copy of the file first; the copy is read back
// and compared, and only then replaces the file through the checked atomic writer.
void write_staged(QSettings& store, const std::function<void(QSettings&)>& write_fields)
{
    const QString target = store.fileName();
    // The folder and the staged copy in it are removed when this function is left, also by an
    // exception.
    QTemporaryDir staging_dir;
    if (!staging_dir.isValid())
        write_failed(target, "Cannot create a temporary folder: " + staging_dir.errorString().toStdString());
    const QString staged = staging_dir.filePath(QStringLiteral("settings.ini"));
    // Only OSError is translated here. Another exception from write_fields, such as a ValueError
    // for a missing field, passes to the caller before the target has been touched.
    try {
        if (QFileInfo::exists(target))
            files::write_file_atomically(
                staged.toStdString(),
                files::read_regular_file(target.toStdString(), files::kMaxSettingsFileBytes, "settings file"));
        {
            // The staged file already holds the target's content if there was one, so keys that
            // write_fields does not set survive. The inner block ends the life of both QSettings
            // objects before the staged file is read as bytes below.
            QSettings staging(staged, QSettings::IniFormat);
            // The codec has to be set before the first access to the data; with a different one,
            // non-ASCII text would be encoded otherwise than the bound store expects.
            staging.setIniCodec(store.iniCodec());
            write_fields(staging);
            // Flushes explicitly because a write left to the destructor could not be reported.
            staging.sync();
            if (staging.status() != QSettings::NoError)
                write_failed(target, "the staged copy could not be written");
            QSettings written(staged, QSettings::IniFormat);
            written.setIniCodec(store.iniCodec());
            for (const QString& key : staging.allKeys())
                if (written.value(key) != staging.value(key))
                    write_failed(target, "the staged copy does not read back");
        }
        files::write_file_atomically(
            target.toStdString(),
            files::read_regular_file(staged.toStdString(), files::kMaxSettingsFileBytes, "settings file"));
    } catch (const OSError& e) {
        write_failed(target, e.what());
    }
    // Until this call the store would go on answering with the values it held before the
    // replacement.
    store.sync();  // reads the replaced file
}

}  // namespace

// Does not test for the file, since a write may be about to create it; QSettings reports trouble
// later through its status.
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

// The status is checked last: on a store error the fields have been assigned and changed has been
// emitted before the RuntimeError leaves. An exception from _read itself skips the signal.
void SettingsHandler::_read_checked(QSettings& store, const char* verb)
{
    store.sync();
    _read(store);
    Q_EMIT changed();
    check_status(store, std::string("Can't ") + verb + " settings from");
}

// Staging needs a file to copy and replace, so a store of another format, or one without a file
// name, is written directly and flushed with sync.
void SettingsHandler::_write_checked(QSettings& store)
{
    if (store.format() == QSettings::IniFormat && !store.fileName().isEmpty()) {
        write_staged(store, [this](QSettings& staging) { _write(staging); });
    } else {
        _write(store);
        store.sync();
    }
    check_status(store, "Can't write settings to");
}

void SettingsHandler::read()
{
    if (!_settings)
        throw ValueError("Settings file not given");
    auto store = _settings;  // keeps the store alive should _read rebind
    _read_checked(*store, "read");
}

// The store is bound before it is read, so it stays bound even when the read throws.
void SettingsHandler::read(std::shared_ptr<QSettings> store)
{
    if (!store)
        throw ValueError("Settings file not given");
    _settings = std::move(store);
    read();
}

void SettingsHandler::read(const QString& path)
{
    // open_existing throws before the assignment, so a missing file leaves the previous binding in
    // place.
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

// An import without a source is an error; it does not fall back to the bound store.
void SettingsHandler::import_()
{
    throw ValueError("Settings file not given");
}

void SettingsHandler::write()
{
    if (!_settings)
        throw ValueError("Settings file not given");
    // The local copy keeps the store alive during the write, even if _write changes the binding.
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

// Ends in a full read, so the fields are overwritten from the store and changed is emitted.
void SettingsHandler::sync()
{
    if (!_settings)
        return;
    _settings->sync();
    read();
}

// Throws instead of being pure virtual, which keeps the base class constructible on its own.
void SettingsHandler::_read(QSettings&)
{
    throw NotImplementedError("Read not implemented");
}

void SettingsHandler::_write(QSettings&)
{
    throw NotImplementedError("Write not implemented");
}

}  // namespace tarnis::settings
