#pragma once
// A record bound to an INI settings store that reads and writes its fields through two
// operations supplied by derived classes.

#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>

namespace tarnis::settings {

/// Reads and writes its fields from and to an INI store. Unbound or bound to one store; `read`,
/// `write` and the setters bind, `import_` and `export_` never change the binding.
class SettingsHandler : public QObject {
    Q_OBJECT
public:
    explicit SettingsHandler(QObject* parent = nullptr);
    ~SettingsHandler() override;

    /// The bound store, or null.
    std::shared_ptr<QSettings> settings() const { return _settings; }
    /// Null unbinds; a store is read and bound.
    void set_settings(std::shared_ptr<QSettings> store);
    /// Unbinds.
    void delete_settings() { _settings.reset(); }

    /// File name of the bound store; ValueError "Settings file not given" when unbound.
    QString settings_path() const;
    /// An empty path unbinds; a path is read (the file must exist) and bound.
    void set_settings_path(const QString& path);
    /// Unbinds.
    void delete_settings_path() { _settings.reset(); }

    /// Reads the fields from the bound store (ValueError "Settings file not given" when unbound).
    void read();
    /// Binds the store and reads from it.
    void read(std::shared_ptr<QSettings> store);
    /// Binds an INI store on the file and reads; LookupError "Settings file not found: <path>".
    void read(const QString& path);

    /// Reads the fields from a store or file without binding.
    void import_(QSettings& store);
    void import_(const QString& path);
    /// ValueError "Settings file not given".
    void import_();

    /// Writes the fields to the bound store and flushes it; RuntimeError "Can't write settings to ...".
    void write();
    /// Binds the store, then writes.
    void write(std::shared_ptr<QSettings> store);
    /// Binds an INI store on the file (which need not exist), then writes.
    void write(const QString& path);

    /// Writes the fields to a store or file without binding; RuntimeError "Can't write settings
    /// to ..." when the file could not be written.
    void export_(QSettings& store);
    void export_(const QString& path);
    /// ValueError "Settings file not given".
    void export_();

    /// Flushes the bound store and reads it again; nothing when unbound.
    void sync();

Q_SIGNALS:
    /// The fields were read.
    void changed();

protected:
    /// Reads the fields; NotImplementedError "Read not implemented" in the base.
    virtual void _read(QSettings& store);
    /// Writes the fields; NotImplementedError "Write not implemented" in the base.
    virtual void _write(QSettings& store);

private:
    void _read_checked(QSettings& store, const char* verb);
    void _write_checked(QSettings& store);

    std::shared_ptr<QSettings> _settings;
};

/// An INI store on `path`.
std::shared_ptr<QSettings> open_ini(const QString& path);

}  // namespace tarnis::settings
