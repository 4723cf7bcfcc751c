#pragma once
// Opening a run database on a PostgreSQL server through Qt's QPSQL driver, with the causes an
// operator can act on told apart: no server answers, the login is refused, no such database.

#include "core/runs/dbaddress.h"
#include "core/runs/runstore.h"

#include <QString>

#include <future>

namespace tarnis::core::runs {

/// No server answers at the address (not started, network gone, restarting). Results can wait
/// in the local queue until it is back.
class ServerUnreachableError : public RunStoreError {
public:
    using RunStoreError::RunStoreError;
    const char* kind() const noexcept override { return "ServerUnreachableError"; }
};

/// What a server says to a ping (libpq's PQpingParams), without logging in.
enum class ServerAnswer {
    accepting,    ///< up and accepting connections
    refusing,     ///< up but refusing connections now (starting up, shutting down)
    no_response,  ///< nothing answers
    bad_address,  ///< libpq cannot use the parameters
};

ServerAnswer ping_server(const PostgresAddress& address);
/// ping_server in a thread of its own; dropping the future does not wait for the answer.
std::future<ServerAnswer> ping_in_background(const PostgresAddress& address);

/// Adds and opens the QPSQL connection `connection` to `address`. The password is never set: libpq
/// reads it from ~/.pgpass or the file PGPASSFILE names. On failure the connection is removed
/// again and ServerUnreachableError (nothing answers, or the server is not accepting yet) or
/// RunStoreError (login refused, no such database, driver missing) is thrown, naming the address
/// without any password and the server's own words.
void open_postgres(const QString& connection, const PostgresAddress& address);

}  // namespace tarnis::core::runs
