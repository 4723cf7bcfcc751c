/*
 * Runs a throwaway PostgreSQL cluster for tests. Construction prepares a temporary folder, fills
 * it with initdb, appends the settings, writes the login rules and starts the server, in that
 * order because each step uses what the one before left on disk. Server programs that touch the
 * cluster's files go through as_owner(), which switches user when the tests run as root, while
 * psql and pg_isready connect as the current user over the socket. Failures surface as
 * std::runtime_error carrying the tool's output or the end of the server log. One instance can be
 * shared by a whole test program, and a test environment registered here destroys it.
 */
#include "support/pgserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

namespace tarnis::testing {

namespace {

const char* const kOwner = "tarnis-pgtest";

std::runtime_error failure(const QString& what)
{
    return std::runtime_error(what.toStdString());
}

// Gives an empty string when the file cannot be opened, so building an error message does not
// itself fail.
QString tail(const QString& path, int chars = 2000)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).right(chars);
}

// A function-local static exists from its first use, whatever the order of static initialisation.
// Both shared() and the environment's TearDown() reach the server through it.
std::unique_ptr<PostgresServer>& shared_instance()
{
    static std::unique_ptr<PostgresServer> server;
    return server;
}

// Stops the shared server after the last test, while the Qt application still exists.
class SharedServerEnvironment : public ::testing::Environment {
public:
    void TearDown() override { shared_instance().reset(); }
};

// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the environment, so nothing here deletes it. If no test asked for the shared
// server, the teardown resets an empty pointer.
[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new SharedServerEnvironment);

}  // namespace

QString postgres_bin_dir()
{
    const QString dir = QStringLiteral("/usr/lib/postgresql/15/bin");
    if (!QFileInfo::exists(dir + "/postgres"))
        throw failure("PostgreSQL 15 server programs not found in " + dir + " (scripts/install-deps.sh installs them)");
    return dir;
}

PostgresServer::PostgresServer(const Options& options) : _dir(QDir::tempPath() + "/tarnis-pg-XXXXXX")
{
    if (!_dir.isValid())
        throw failure("cannot create a temporary folder for the database server: " + _dir.errorString());
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam(kOwner);
        if (!pw)
            throw failure(QString("running as root, the test database server needs the unprivileged user ") + kOwner +
                          " (scripts/install-deps.sh creates it)");
        // QTemporaryDir creates a folder that only its creator may enter, so it has to change
        // hands before initdb runs as the other user.
        if (::chown(QFile::encodeName(_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0)
            throw failure("cannot hand " + _dir.path() + " to " + kOwner);
        // From here on as_owner() adds the user switch; an empty _owner means none is needed.
        _owner = kOwner;
    }

    // Fixed encoding and no locale make sorting and text handling the same on each machine.
    run_tool("initdb", {"-D", data_dir(), "-U", superuser(), "--auth=trust", "--no-sync", "-E", "UTF8", "--no-locale"});
    // PostgreSQL uses the last value given for a setting, so appended lines override those initdb
    // wrote. The leading newline keeps the first one on a line of its own.
    QFile conf(data_dir() + "/postgresql.conf");
    if (!conf.open(QIODevice::Append | QIODevice::Text))
        throw failure("cannot append to " + conf.fileName());
    // Only the socket in our own folder: nothing listens on the network.
    conf.write(QString("\nlisten_addresses = ''\n"
                       "unix_socket_directories = '%1'\n"
                       "port = %2\n"
                       "max_connections = 40\n"
                       "shared_buffers = %3MB\n"
                       "fsync = %4\n"
                       "full_page_writes = %4\n"
                       "log_min_messages = warning\n")
                   .arg(host())
                   .arg(port())
                   .arg(options.shared_buffers_mb)
                   .arg(options.durable ? "on" : "off")
                   .toUtf8());
    // Flushes the buffered text to disk before the server reads it.
    conf.close();
    write_hba();
    start();
}

PostgresServer::~PostgresServer()
{
    // An exception leaving a destructor would end the program, so a failed stop is recorded as a
    // test failure. The folder is a member and is removed only after this body, when the server is
    // down.
    try {
        stop();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

// Builds one list, program first. Without a user switch but with die_with_parent it reads: setpriv
// --pdeathsig INT -- program args. The "--" keeps setpriv from taking the program's options as its
// own. setpriv replaces itself with the program, so the process id QProcess knows is the server's,
// which stop() relies on.
QStringList PostgresServer::as_owner(const QString& program, const QStringList& args, bool die_with_parent) const
{
    // setpriv sets the parent-death signal after changing the user, so the kernel keeps it.
    QStringList command{"setpriv"};
    if (!_owner.isEmpty())
        command << "--reuid=" + _owner << "--regid=" + _owner << "--clear-groups";
    if (die_with_parent)
        command << "--pdeathsig"
                << "INT";
    command << "--" << program;
    return command + args;
}

QString PostgresServer::run_tool(const QString& tool, const QStringList& args) const
{
    QStringList command = as_owner(postgres_bin_dir() + "/" + tool, args, false);
    QProcess p;
    // The owner can enter this folder, which may not hold for the current directory of the tests.
    p.setWorkingDirectory(_dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    // start() takes the list by reference, so it sees the list without its first entry whichever
    // argument is evaluated first.
    p.start(command.takeFirst(), command);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw failure(tool + " failed: " + p.errorString() + "\n" + QString::fromLocal8Bit(p.readAll()));
    return QString::fromLocal8Bit(p.readAll());
}

void PostgresServer::start()
{
    if (running())
        return;
    const QString log = _dir.path() + "/server.log";
    QStringList command = as_owner(postgres_bin_dir() + "/postgres", {"-D", data_dir()}, true);
    _server = std::make_unique<QProcess>();
    _server->setWorkingDirectory(_dir.path());
    _server->setProcessChannelMode(QProcess::MergedChannels);
    // A file needs no reader, unlike a pipe, and appending keeps the output of earlier runs across
    // a restart.
    _server->setStandardOutputFile(log, QIODevice::Append);
    _server->start(command.takeFirst(), command);
    // This proves only that setpriv was launched; whether the server accepts clients is settled by
    // the loop below.
    if (!_server->waitForStarted(30000))
        throw failure("cannot start postgres: " + _server->errorString());

    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        if (_server->state() == QProcess::NotRunning) {
            _server.reset();
            throw failure("postgres ended at start:\n" + tail(log));
        }
        // pg_isready exits with 0 only when connections are accepted. While the server is still
        // starting up it gives another code, and the loop tries again after 20 ms.
        const int ready =
            QProcess::execute(postgres_bin_dir() + "/pg_isready", {"-q", "-h", host(), "-p", QString::number(port())});
        if (ready == 0)
            return;
        QThread::msleep(20);
    }
    throw failure("postgres did not accept connections within a minute:\n" + tail(log));
}

void PostgresServer::stop()
{
    if (!_server)
        return;
    if (_server->state() != QProcess::NotRunning) {
        // SIGINT is the fast shutdown: clients are cut off, the cluster stays consistent.
        ::kill(static_cast<pid_t>(_server->processId()), SIGINT);
        // After a minute SIGQUIT asks for an immediate shutdown, which skips the clean-up; the
        // next start then recovers from the write-ahead log.
        if (!_server->waitForFinished(60000)) {
            ::kill(static_cast<pid_t>(_server->processId()), SIGQUIT);
            _server->waitForFinished(10000);
        }
    }
    // The data folder stays, so start() can bring the same cluster up again.
    _server.reset();
}

bool PostgresServer::running() const
{
    return _server && _server->state() != QProcess::NotRunning;
}

// Needs a running server. -X ignores the user's psqlrc, and ON_ERROR_STOP turns an SQL error into
// a nonzero exit code. Several statements in one call run as a single transaction, so commands
// that refuse one, such as CREATE DATABASE, must be sent alone.
void PostgresServer::psql(const QString& sql, const QString& database) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(postgres_bin_dir() + "/psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", host(), "-p",
                                           QString::number(port()), "-U", superuser(), "-d", database, "-c", sql});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw failure("psql failed on: " + sql + "\n" + QString::fromLocal8Bit(p.readAll()));
}

void PostgresServer::create_database(const QString& name) const
{
    psql(QString("CREATE DATABASE \"%1\"").arg(name));
}

// The role is created first, then the rules are rewritten, and the reload makes the running server
// read them. write_hba() closes the file on return, so the text is on disk before the reload.
void PostgresServer::add_password_role(const QString& role, const QString& password)
{
    psql(QString("CREATE ROLE \"%1\" LOGIN PASSWORD '%2'").arg(role, password));
    _password_roles << role;
    write_hba();
    psql("SELECT pg_reload_conf()");
}

// The first matching line decides, so the password roles must come before the general trust line.
// For a role r1 the file reads "local all r1 scram-sha-256", then "local all all trust". Rewriting
// the file in place keeps its owner, so the server can still read it.
void PostgresServer::write_hba()
{
    QFile hba(data_dir() + "/pg_hba.conf");
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw failure("cannot write " + hba.fileName());
    QString text;
    for (const QString& role : _password_roles)
        text += "local all " + role + " scram-sha-256\n";
    text += "local all all trust\n";
    hba.write(text.toUtf8());
}

// The slashes of the folder must be encoded or the first would end the host part: /tmp/x becomes
// %2Ftmp%2Fx.
QString PostgresServer::url(const QString& database, const QString& user) const
{
    return "postgresql://" + user + "@" + QString::fromLatin1(QUrl::toPercentEncoding(host())) + ":" +
           QString::number(port()) + "/" + database;
}

// If construction throws, the pointer stays empty and the next call tries again.
PostgresServer& PostgresServer::shared()
{
    std::unique_ptr<PostgresServer>& server = shared_instance();
    if (!server)
        server = std::make_unique<PostgresServer>();
    return *server;
}

}  // namespace tarnis::testing
