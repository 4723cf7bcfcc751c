#pragma once
// The run database: runs and their point results through Qt SQL, on SQLite now and designed
// for PostgreSQL (one schema, the same queries).

#include "core/common/errors.h"
#include "core/runs/dbaddress.h"
#include "core/runs/records.h"
#include "core/runs/schema.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tarnis::core::runs {

/// The run database cannot be opened, read or written (missing or read-only folder, full disk,
/// corrupt or foreign file, newer schema). The message names the database and the cause.
/// Not a device error: the device-error scope does not absorb it.
class RunStoreError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
    const char* kind() const noexcept override { return "RunStoreError"; }
};

/// The name of the default database file in the files folder.
inline constexpr const char* kDefaultStoreFile = "runs.sqlite";

/// `files_folder`/runs.sqlite, beside the folders "Reference" and "Screenshot".
std::string default_store_path(const std::string& files_folder);

/// Where the runs are kept.
struct StoreLocation {
    Engine engine = Engine::sqlite;
    std::string path;        ///< SQLite: the database file
    PostgresAddress server;  ///< PostgreSQL: the server and database
    /// Opened for reading only: nothing is created or migrated, every write fails.
    bool read_only = false;

    /// A SQLite file.
    static StoreLocation sqlite_file(std::string path, bool read_only = false);
    /// A database on a PostgreSQL server.
    static StoreLocation postgresql(PostgresAddress server, bool read_only = false);
    /// A `--db` value: a postgresql:// address (see parse_postgres_url; ValueError when it is bad)
    /// or else the path of a SQLite file.
    static StoreLocation from_argument(const std::string& text, bool read_only = false);
    /// The location as `--db` and the settings file write it (the SQLite path, or the address),
    /// read back by from_argument; never holds a password.
    std::string argument() const;
    /// The location as messages name it.
    std::string describe() const;
};

/// An open run database. Every operation either completes or throws RunStoreError and leaves
/// the database as it was; the store stays usable after an error. One thread only (Qt SQL).
class RunStore {
public:
    /// Opens the database (creating a SQLite file and its folder when missing), turns foreign
    /// keys on, puts SQLite into WAL mode and applies the migrations up to `schema_version` in
    /// one transaction. Versions below the latest are for tests of migrations. RunStoreError
    /// when the database cannot be opened, is not a run database, or is of a newer schema.
    explicit RunStore(StoreLocation location, int schema_version = latest_schema_version());
    ~RunStore();
    RunStore(const RunStore&) = delete;
    RunStore& operator=(const RunStore&) = delete;

    const StoreLocation& location() const { return _location; }
    /// The schema version of the database.
    int schema_version() const;

    /// Stores a new run. ValueError for a run without id; RunStoreError when the id exists.
    void create_run(const RunInfo& run);
    /// Stores the result of one point in one transaction, replacing an earlier result of the same
    /// point. RunStoreError for an unknown run.
    void record_result(const std::string& run_id, const PointResult& result);
    /// Sets the run's end time. RunStoreError for an unknown run.
    void end_run(const std::string& run_id, const QDateTime& ended_at);

    /// The run, or none.
    std::optional<RunInfo> find_run(const std::string& run_id) const;
    /// The runs of a plan with their counts, newest first.
    std::vector<RunSummary> list_runs(const std::string& plan_hash) const;
    /// The newest run of a plan, or none.
    std::optional<std::string> latest_run_id(const std::string& plan_hash) const;
    /// The results of a run in point order.
    std::vector<PointResult> results(const std::string& run_id) const;

    /// The Qt SQL connection name, for tools and tests that need the connection itself.
    const QString& connection_name() const { return _connection; }

private:
    void open();
    void migrate(int schema_version);
    [[noreturn]] void fail(const std::string& what, const QString& cause) const;

    StoreLocation _location;
    QString _connection;
    bool _has_own_thresholds = false;  // the results have the own-threshold columns (version 5)
    bool _has_hint = false;            // the schema has the results' hint column (version 4)
};

}  // namespace tarnis::core::runs
