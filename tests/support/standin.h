#pragma once
// A serial port of the stand-in instrument library: a file in a temporary folder whose presence
// is the instrument's presence, and the control file beside it.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace tarnis::testing {

class StandinPort {
public:
    StandinPort() : _port(QDir(_dir.path()).filePath(QStringLiteral("ttyTEST")).toStdString()) { plug(); }

    /// "com://<port path>".
    std::string url() const { return "com://" + _port; }
    const std::string& port() const { return _port; }
    std::string folder() const { return _dir.path().toStdString(); }

    /// Creates the port file (a new file: a replugged instrument).
    void plug() const { std::ofstream(_port).put('\n'); }
    void unplug() const { QFile::remove(QString::fromStdString(_port)); }

    /// Replaces the control file ("key = value" lines); empty text removes it.
    void control(const std::string& text) const
    {
        const std::string path = _port + ".ctl";
        if (text.empty())
            QFile::remove(QString::fromStdString(path));
        else
            std::ofstream(path) << text;
    }

    /// Writes a file into the temporary folder and returns its path.
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string path = QDir(_dir.path()).filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path) << text;
        return path;
    }

private:
    QTemporaryDir _dir;
    std::string _port;
};

}  // namespace tarnis::testing
