/*
 * Opens QPSQL connections and sorts failures by what the server answers to a ping. open_postgres
 * pings first, tries to log in only if that does not already show the server to be out of reach,
 * and pings again after a failed login to choose the exception. The ping talks to libpq directly,
 * beside Qt, and can also run alone in a detached thread. After success the connection stays
 * registered with Qt under the given name, and the caller has to remove it.
 */
#include "core/runs/pgconnect.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <libpq-fe.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnis::core::runs {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string server_words(const QSqlError& error)
{
    // QPSQL puts "Unable to connect" first and libpq's own text in the driver part.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text.simplified().toStdString();
}

}  // namespace

// Builds the parameter list for libpq, leaving out empty fields so that libpq's own defaults
// apply. A ping does not log in, so accepting says nothing about the user, the password or the
// database's existence.
ServerAnswer ping_server(const PostgresAddress& address)
{
    std::vector<std::pair<std::string, std::string>> params{
        {"port", std::to_string(address.port)},
        {"dbname", address.database},
        {"connect_timeout", std::to_string(kConnectTimeoutSeconds)},
    };
    if (!address.host.empty())
        params.emplace_back("host", address.host);
    if (!address.user.empty())
        params.emplace_back("user", address.user);
    if (!address.sslmode.empty())
        params.emplace_back("sslmode", address.sslmode);
    // These arrays only point into the strings of params. They are filled once params is complete,
    // because a later emplace_back could move the strings and leave the pointers dangling.
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : params) {
        keys.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    // libpq finds the end of both arrays by a null key, not by a count.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument, 0, keeps libpq from expanding dbname as a whole connection string; it
    // stays a plain name.
    switch (PQpingParams(keys.data(), values.data(), 0)) {
        case PQPING_OK:
            return ServerAnswer::accepting;
        case PQPING_REJECT:
            return ServerAnswer::refusing;
        case PQPING_NO_RESPONSE:
            return ServerAnswer::no_response;
        case PQPING_NO_ATTEMPT:
            break;
    }
    return ServerAnswer::bad_address;
}

std::future<ServerAnswer> ping_in_background(const PostgresAddress& address)
{
    // Not std::async: its future would wait for the ping when dropped.
    std::promise<ServerAnswer> answer;
    std::future<ServerAnswer> future = answer.get_future();
    // The thread owns its copy of the address and the promise, so it may outlive the caller. The
    // lambda is mutable because set_value changes the captured promise.
    std::thread([address, answer = std::move(answer)]() mutable { answer.set_value(ping_server(address)); }).detach();
    return future;
}

void open_postgres(const QString& connection, const PostgresAddress& address)
{
    const std::string where = " (run database " + address.url() + ")";
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw RunStoreError("The Qt SQL driver QPSQL is not installed" + where + ": install libqt5sql5-psql");
    // A server out of reach costs one connect timeout here, not one for the login and one more
    // for telling why it failed.
    switch (ping_server(address)) {
        case ServerAnswer::no_response:
            throw ServerUnreachableError("The run database server does not answer" + where);
        case ServerAnswer::refusing:
            throw ServerUnreachableError("The run database server does not accept connections yet" + where);
        case ServerAnswer::accepting:
        // An address libpq cannot use still goes on to the login attempt, since the ping gives no
        // text and the failed open() supplies one for the message.
        case ServerAnswer::bad_address:
            break;
    }

    // Declared outside the block so that the error outlives db. Qt wants no QSqlDatabase object of
    // a connection left when removeDatabase is called, hence the inner scope.
    QString failure;
    QSqlError error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(q(address.host));
        db.setPort(address.port);
        db.setDatabaseName(q(address.database));
        db.setUserName(q(address.user));
        db.setConnectOptions(q(address.connect_options()));
        if (db.open())
            return;
        error = db.lastError();
    }
    QSqlDatabase::removeDatabase(connection);

    const std::string words = server_words(error);
    // libpq's texts are translated by the client's locale and the server's, so the cause is told
    // by asking the server, not by reading the text.
    const ServerAnswer answer = ping_server(address);
    if (answer == ServerAnswer::no_response || answer == ServerAnswer::refusing)
        throw ServerUnreachableError("The run database server does not answer" + where + ": " + words);
    if (answer == ServerAnswer::bad_address)
        throw RunStoreError("The run database address is not usable" + where + ": " + words);
    // A missing database and a missing role both read "does not exist", so the quoted name must
    // appear and the word role must not. Text that does not match falls through to the login
    // message, which carries the server's words as well.
    if (words.find("\"" + address.database + "\"") != std::string::npos &&
        words.find("does not exist") != std::string::npos && words.find("role") == std::string::npos)
        throw RunStoreError("The server has no database \"" + address.database + "\"" + where + ": " + words);
    throw RunStoreError("The server refused the login" +
                        (address.user.empty() ? std::string() : " of user \"" + address.user + "\"") + where +
                        "; check the user, the server's access rules and the password in ~/.pgpass or the file "
                        "PGPASSFILE names: " +
                        words);
}

}  // namespace tarnis::core::runs
