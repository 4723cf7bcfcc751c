#pragma once
// A PostgreSQL server of the tests' own: a fresh cluster in a temporary folder, reached only
// through a Unix socket in that folder (no TCP port, so parallel test programs never meet).
// As root the cluster belongs to the unprivileged user "tarnis-pgtest" (initdb refuses root);
// scripts/install-deps.sh creates that user.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace tarnis::testing {

class PostgresServer {
public:
    struct Options {
        /// Write-ahead log flushed to disk as a real server does; off (faster) for the tests.
        bool durable = false;
        /// shared_buffers in megabytes.
        int shared_buffers_mb = 32;
    };

    /// Creates the cluster (superuser `superuser()`, every local login trusted except the roles
    /// added by add_password_role) and starts the server. Throws std::runtime_error with the
    /// tools' output when a step fails.
    explicit PostgresServer(const Options& options);
    PostgresServer() : PostgresServer(Options{}) {}
    /// Stops the server (fast shutdown) and removes the folder. The server also ends by itself
    /// when the test program dies: it is started with a parent-death signal.
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    /// Starts a stopped server; returns when it accepts connections.
    void start();
    /// Stops the server, waiting until it is down; connected clients are cut off.
    void stop();
    bool running() const;

    /// The socket folder: the host name for libpq and QPSQL.
    QString host() const { return _dir.path(); }
    int port() const { return 5432; }
    static QString superuser() { return QStringLiteral("tarnis"); }

    /// Runs SQL statements as the superuser in `database` through psql; throws on an error.
    void psql(const QString& sql, const QString& database = QStringLiteral("postgres")) const;
    /// Creates an empty database owned by the superuser.
    void create_database(const QString& name) const;
    /// A login role that must give `password` (scram-sha-256) to reach any database.
    void add_password_role(const QString& role, const QString& password);
    /// A `postgresql://` address of `database` for the superuser, the socket folder
    /// percent-encoded as the host.
    QString url(const QString& database, const QString& user = superuser()) const;

    /// The process-wide server of a test program, started on first use and stopped when the
    /// program ends (also after failed tests).
    static PostgresServer& shared();

private:
    QString data_dir() const { return _dir.path() + "/data"; }
    /// Runs a tool from the server's bin folder as the cluster's owner; throws with its output
    /// when it fails.
    QString run_tool(const QString& tool, const QStringList& args) const;
    QStringList as_owner(const QString& program, const QStringList& args, bool die_with_parent) const;
    void write_hba();

    QTemporaryDir _dir;
    QString _owner;  // empty when not root: the tools run as ourselves
    QStringList _password_roles;
    std::unique_ptr<QProcess> _server;
};

/// The folder of the PostgreSQL 15 server programs.
QString postgres_bin_dir();

}  // namespace tarnis::testing
