#pragma once
// The address of a shared run database on a PostgreSQL server, as `--db` and the settings
// write it: postgresql://user@host:port/dbname?sslmode=MODE. A password never belongs to it:
// libpq takes it from ~/.pgpass or the file PGPASSFILE names.

#include <optional>
#include <string>

namespace tarnis::core::runs {

/// Where a PostgreSQL run database lies. Empty fields leave the choice to libpq (host: the
/// local socket folder; user: the login name; sslmode: "prefer").
/// Seconds libpq waits for a server to answer a connection or a ping before giving up on it.
inline constexpr int kConnectTimeoutSeconds = 3;

struct PostgresAddress {
    std::string host;  ///< name, address, or a socket folder (starting with '/')
    int port = 5432;
    std::string database;  ///< never empty
    std::string user;
    std::string sslmode;  ///< empty or one of libpq's modes (disable ... verify-full)

    bool operator==(const PostgresAddress& o) const
    {
        return host == o.host && port == o.port && database == o.database && user == o.user && sslmode == o.sslmode;
    }
    bool operator!=(const PostgresAddress& o) const { return !(*this == o); }

    /// The address in the URL form parse_postgres_url reads back; safe for messages and logs.
    std::string url() const;
    /// Qt's QPSQL connect options: sslmode when chosen, connect and write timeouts, the program's name.
    std::string connect_options() const;
};

/// True when `text` is written as a PostgreSQL address (postgresql:// or postgres://), not as
/// the path of a SQLite file.
bool is_postgres_url(const std::string& text);

/// Reads a postgresql:// address: user and database percent-decoded, the host percent-decoded
/// (a socket folder is written %2Fvar%2Frun%2Fpostgresql) or in brackets for IPv6, the query
/// parameters sslmode and host. ValueError, naming the fault but never repeating the address,
/// for a password (in the user part or as a parameter), a bad port, an unknown sslmode or
/// parameter, several hosts, or no database name.
PostgresAddress parse_postgres_url(const std::string& text);

}  // namespace tarnis::core::runs
