/*
 * Keeps test runs and their point results in a SQLite file or a PostgreSQL database through one
 * set of SQL statements. The constructor opens a connection of its own, brings the schema up to
 * the wanted version and notes which optional columns exist; the methods that store and read
 * results build their column lists from those notes. Each method fetches the connection by its
 * name, and failures leave through fail() as RunStoreError. Times, settings and curves pass
 * through pairs of helpers, one writing and one reading, which must change together.
 */
#include "core/runs/runstore.h"

#include "core/runs/pgconnect.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <functional>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace tarnis::core::runs {

namespace el = core::elements;
using measurementmanager::verdict_from_key;
using measurementmanager::verdict_key;

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Gives UTC text with milliseconds and a closing Z, like 2024-05-01T09:30:00.000Z. The fixed width
// makes text order equal time order, which the ORDER BY started_at in the queries below relies on.
QString time_text(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime time_of(const QVariant& value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
}

// Writes a JSON array of two-string arrays, such as [["Mode","fast"],["Probe","A"]]. An array
// rather than an object keeps the order of the settings and allows a name to occur twice.
QString settings_text(const std::vector<RunSetting>& settings)
{
    rapidjson::Document doc(rapidjson::kArrayType);
    auto& a = doc.GetAllocator();
    for (const RunSetting& s : settings) {
        rapidjson::Value pair(rapidjson::kArrayType);
        // Passing the allocator makes rapidjson copy the string into the document instead of
        // pointing at the setting's text.
        pair.PushBack(rapidjson::Value(s.first.c_str(), a), a);
        pair.PushBack(rapidjson::Value(s.second.c_str(), a), a);
        doc.PushBack(pair, a);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return QString::fromUtf8(buffer.GetString(), static_cast<int>(buffer.GetSize()));
}

// Reads what settings_text wrote. Anything but an array of string pairs gives nullopt, so the
// caller can tell damaged settings from an empty list, which is valid.
std::optional<std::vector<RunSetting>> settings_of(const QVariant& value)
{
    const QByteArray text = value.toString().toUtf8();
    rapidjson::Document doc;
    doc.Parse(text.constData(), static_cast<std::size_t>(text.size()));
    if (doc.HasParseError() || !doc.IsArray())
        return std::nullopt;
    std::vector<RunSetting> settings;
    for (const auto& pair : doc.GetArray()) {
        if (!pair.IsArray() || pair.Size() != 2 || !pair[0].IsString() || !pair[1].IsString())
            return std::nullopt;
        settings.emplace_back(pair[0].GetString(), pair[1].GetString());
    }
    return settings;
}

// Point count, then the voltages, then the currents, little-endian doubles.
QByteArray curve_bytes(const el::IVCurve& curve)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    // The count is that of the voltages alone. If the currents differed in number, the length
    // would not fit the count and curve_of would refuse the bytes. A curve of 100 points takes 4 +
    // 16 * 100 = 1604 bytes.
    out << static_cast<quint32>(curve.voltages.size());
    for (double v : curve.voltages)
        out << v;
    for (double c : curve.currents)
        out << c;
    return bytes;
}

// Byte order and precision must match curve_bytes. Gives nullopt for bytes whose length does not
// fit their count, and for fewer than two points.
std::optional<el::IVCurve> curve_of(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    quint32 n = 0;
    in >> n;
    // Checked before the vectors are allocated, so a damaged count cannot ask for gigabytes. The
    // 64-bit arithmetic keeps 16 * n from overflowing. Empty bytes leave n at 0 and are refused
    // too.
    if (n < 2 || static_cast<qint64>(bytes.size()) != 4 + 16 * static_cast<qint64>(n))
        return std::nullopt;
    std::vector<double> voltages(n), currents(n);
    for (double& v : voltages)
        in >> v;
    for (double& c : currents)
        in >> c;
    // The constructor takes the currents first, although the bytes hold the voltages first.
    return el::IVCurve(std::move(currents), std::move(voltages));
}

// run_of reads these columns by position, 0 to 10, and list_runs appends its counts from 11 on. A
// column added or moved here shifts both. The r. prefix requires the runs table to be aliased as
// r.
const char* const kRunColumns =
    "r.id, r.board_file, r.board_hash, r.serial_number, r.operator_name, r.started_at, r.ended_at, "
    "r.fail_threshold, r.suspect_threshold, r.settings, r.point_count";

}  // namespace

std::string default_store_path(const std::string& files_folder)
{
    return QDir(q(files_folder)).filePath(QLatin1String(kDefaultStoreFile)).toStdString();
}

StoreLocation StoreLocation::sqlite_file(std::string path, bool read_only)
{
    StoreLocation location;
    location.engine = Engine::sqlite;
    location.path = std::move(path);
    location.read_only = read_only;
    return location;
}

StoreLocation StoreLocation::postgresql(PostgresAddress server, bool read_only)
{
    StoreLocation location;
    location.engine = Engine::postgresql;
    location.server = std::move(server);
    location.read_only = read_only;
    return location;
}

// Text without a PostgreSQL scheme is taken as a file path, unchecked until the store is opened. A
// faulty PostgreSQL address throws ValueError here already.
StoreLocation StoreLocation::from_argument(const std::string& text, bool read_only)
{
    if (is_postgres_url(text))
        return postgresql(parse_postgres_url(text), read_only);
    return sqlite_file(text, read_only);
}

// Gives text that from_argument reads back to the same place; read_only is not part of it and has
// to be passed again.
std::string StoreLocation::argument() const
{
    return engine == Engine::postgresql ? server.url() : path;
}

std::string StoreLocation::describe() const
{
    if (engine == Engine::postgresql)
        return server.url();
    return "\"" + path + "\"";
}

// The UUID in the connection name lets several stores be open at once, since Qt keeps connections
// in one table by name. Qt also ties a connection to the thread that created it, so a store is to
// be used from the thread that made it.
RunStore::RunStore(StoreLocation location, int schema_version)
    : _location(std::move(location)),
      _connection(QStringLiteral("tarnis-runs-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    try {
        open();
        migrate(schema_version);
        // Read from the database after migrating, not taken from the argument, because an existing
        // database may already be newer than the version asked for. this-> is needed as the
        // parameter hides the method.
        _has_hint = this->schema_version() >= 4;
        _has_own_thresholds = this->schema_version() >= 5;
    } catch (...) {
        // The destructor does not run when the constructor throws, so the connection is removed
        // here. If open_postgres has already removed it, both calls find nothing to do.
        QSqlDatabase::database(_connection, false).close();
        QSqlDatabase::removeDatabase(_connection);
        throw;
    }
}

RunStore::~RunStore()
{
    {
        // The inner block destroys db before removeDatabase, which expects no object to be using
        // the connection any more.
        QSqlDatabase db = QSqlDatabase::database(_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(_connection);
}

// Does not return: it throws RunStoreError with the task, the store's location and, if there is
// one, the cause. Callers depend on this, since many go on as if the failed step had succeeded.
void RunStore::fail(const std::string& what, const QString& cause) const
{
    std::string message = what + " (run database " + _location.describe() + ")";
    const QString detail = cause.trimmed();
    if (!detail.isEmpty())
        message += ": " + detail.toStdString();
    throw RunStoreError(message);
}

void RunStore::open()
{
    if (_location.engine == Engine::postgresql) {
        open_postgres(_connection, _location.server);
        return;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        fail("The Qt SQL driver QSQLITE is not installed", QStringLiteral("install libqt5sql5-sqlite"));

    const QString path = q(_location.path);
    const QFileInfo file(path);
    if (_location.read_only) {
        // Reading must not create a file, so a missing one is reported here in plain words. When
        // writing, SQLite creates the file itself but not its folder, hence mkpath.
        if (!file.isFile())
            fail("Can't open the run database", QStringLiteral("file not found"));
    } else if (!QDir().mkpath(file.absolutePath())) {
        fail("Can't create the folder of the run database", file.absolutePath());
    }
    if (file.isDir())
        fail("Can't open the run database", QStringLiteral("the path is a folder"));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    db.setDatabaseName(path);
    // The busy timeout is in milliseconds: SQLite waits up to 5 s for another connection's lock
    // before a statement fails.
    db.setConnectOptions(_location.read_only ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                             : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        fail("Can't open the run database", db.lastError().text());

    QSqlQuery query(db);
    // Reads the file's header: a file that is no database fails here, also when read only.
    if (!query.exec(QStringLiteral("PRAGMA schema_version")) || !query.exec(QStringLiteral("PRAGMA foreign_keys = ON")))
        fail("Can't read the run database", query.lastError().text());
    if (!_location.read_only) {
        // WAL lets a report read while a run is recorded.
        if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next())
            fail("Can't read the run database", query.lastError().text());
        if (query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            fail("Can't switch the run database to WAL mode", query.value(0).toString());
    }
}

namespace {

// A session lock of the server held while the schema is checked and migrated; none on SQLite,
// whose write transaction already excludes other writers.
class SchemaLock {
public:
    // Waits until no other session holds the same number; programs that share a database must
    // therefore use the same one. The lock belongs to the session, not to a transaction, so a
    // commit does not release it and the destructor has to. The database object is held by
    // reference and must outlive the lock.
    SchemaLock(QSqlDatabase& db, Engine engine) : _db(db), _held(engine == Engine::postgresql)
    {
        if (_held)
            QSqlQuery(_db).exec(QStringLiteral("SELECT pg_advisory_lock(7381400150)"));
    }
    ~SchemaLock()
    {
        if (_held)
            QSqlQuery(_db).exec(QStringLiteral("SELECT pg_advisory_unlock(7381400150)"));
    }

private:
    QSqlDatabase& _db;
    bool _held;
};

}  // namespace

// Brings the schema up to the given version and does nothing if it is already there or beyond. An
// empty database counts as new; one with tables but no schema_version is refused, so that no
// foreign database gets run tables.
void RunStore::migrate(int schema_version)
{
    QSqlDatabase db = QSqlDatabase::database(_connection, false);
    // Benches starting together on an empty server: one migrates, the others wait and find it done.
    const SchemaLock lock(db, _location.engine);
    // Listed after the lock is taken: a list read earlier could miss the tables that another bench
    // was just creating.
    const QStringList tables = db.tables();
    const bool has_version = tables.contains(QStringLiteral("schema_version"), Qt::CaseInsensitive);
    if (!has_version && !tables.isEmpty())
        fail("The file is not a run database", QStringLiteral("it holds other tables"));

    // Refuses a version above the newest known one in both modes, since this program cannot know
    // what such a schema means.
    const auto read_version = [&]() {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next())
            fail("Can't read the run database's version", query.lastError().text());
        const int version = query.value(0).toInt();
        if (version > latest_schema_version())
            fail("The run database was written by a newer program",
                 QStringLiteral("schema %1, this program knows up to %2").arg(version).arg(latest_schema_version()));
        return version;
    };

    // Reading only, nothing may be created or updated, so the schema must already be the latest.
    // This branch ends before the write transaction starts.
    if (_location.read_only) {
        if (!has_version)
            fail("The run database holds no runs yet", {});
        if (read_version() < latest_schema_version())
            fail("The run database is of an older version and is opened for reading only",
                 QStringLiteral("open it for writing once to update it"));
        return;
    }

    // Creation, migrations and the new version number share one transaction. Both engines can roll
    // back table changes, so a failure halfway leaves the old schema together with its old number.
    if (!db.transaction())
        fail("Can't update the run database", db.lastError().text());
    try {
        QSqlQuery query(db);
        if (!has_version) {
            if (!query.exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)")) ||
                !query.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)")))
                fail("Can't create the run database", query.lastError().text());
        }
        const int current = read_version();
        for (const Migration& migration : migrations(_location.engine)) {
            // Runs the migrations above the stored version up to the wanted one: with 3 stored and
            // 5 wanted, those numbered 4 and 5. They run in the order in which migrations() lists
            // them.
            if (migration.version <= current || migration.version > schema_version)
                continue;
            for (const std::string& statement : migration.statements)
                if (!query.exec(q(statement)))
                    fail("Can't update the run database to version " + std::to_string(migration.version),
                         query.lastError().text());
        }
        if (schema_version > current) {
            query.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
            // Capped at the latest version, so that a larger request does not record migrations
            // that do not exist: with 5 as the latest, a request for 9 stores 5.
            query.addBindValue(std::min(schema_version, latest_schema_version()));
            if (!query.exec())
                fail("Can't update the run database", query.lastError().text());
        }
        if (!db.commit())
            fail("Can't update the run database", db.lastError().text());
    } catch (...) {
        // Rolled back before the error is passed on; the lock is released after that, when the
        // function is left, so a waiting bench does not see a half-made schema.
        db.rollback();
        throw;
    }
}

int RunStore::schema_version() const
{
    // The false keeps Qt from reopening a closed connection on its own, which would skip the
    // settings that open() makes.
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next())
        fail("Can't read the run database's version", query.lastError().text());
    return query.value(0).toInt();
}

// Stores the run's header only; its results follow one at a time through record_result. The
// placeholders are filled by position, so the bind calls must keep the order of the column list.
void RunStore::create_run(const RunInfo& run)
{
    if (run.id.empty())
        throw ValueError("A run needs an id");
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    query.prepare(QStringLiteral(
        "INSERT INTO runs (id, board_file, board_hash, serial_number, operator_name, started_at, ended_at, "
        "fail_threshold, suspect_threshold, settings, point_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(q(run.id));
    query.addBindValue(q(run.board.file_name));
    query.addBindValue(q(run.board.plan_hash));
    query.addBindValue(q(run.serial_number));
    query.addBindValue(q(run.operator_name));
    query.addBindValue(time_text(run.started_at));
    // A run still under way has no end time and gets a typed NULL, which run_of turns back into an
    // empty optional.
    query.addBindValue(run.ended_at ? QVariant(time_text(*run.ended_at)) : QVariant(QVariant::String));
    query.addBindValue(run.thresholds.fail);
    query.addBindValue(run.thresholds.suspect);
    query.addBindValue(settings_text(run.settings));
    query.addBindValue(run.point_count);
    if (!query.exec())
        fail("Can't store the run " + run.id, query.lastError().text());
}

// Stores one point's result, or replaces the earlier one of the same run and point, so a point can
// be measured again without a second row. Returns only after the commit has succeeded.
void RunStore::record_result(const std::string& run_id, const PointResult& result)
{
    QSqlDatabase db = QSqlDatabase::database(_connection, false);
    if (!db.transaction())
        fail("Can't record the result of point " + std::to_string(result.point_index), db.lastError().text());
    // The statement grows with the schema: 13 columns at first, 14 with the hint, 16 with the own
    // thresholds. The three inserted texts (columns, placeholders, updates) and the bind calls
    // below must list the optional columns in the same order. Filling all markers in one arg()
    // call keeps inserted text from being searched for markers again.
    QSqlQuery query(db);
    // Databases of an older schema (kept for tests of migrations) have no hint column.
    query.prepare(
        QStringLiteral(
            "INSERT INTO results (run_id, point_index, element, pin, score, verdict, sampling_rate, "
            "internal_resistance, max_voltage, probe_signal_frequency, precharge_delay, curve, recorded_at%1) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?%2) "
            "ON CONFLICT (run_id, point_index) DO UPDATE SET element = excluded.element, pin = excluded.pin, "
            "score = excluded.score, verdict = excluded.verdict, sampling_rate = excluded.sampling_rate, "
            "internal_resistance = excluded.internal_resistance, max_voltage = excluded.max_voltage, "
            "probe_signal_frequency = excluded.probe_signal_frequency, precharge_delay = excluded.precharge_delay, "
            "curve = excluded.curve, recorded_at = excluded.recorded_at%3")
            .arg(QString(_has_hint ? QStringLiteral(", hint") : QString()) +
                     (_has_own_thresholds ? QStringLiteral(", own_fail_threshold, own_suspect_threshold") : QString()),
                 QString(_has_hint ? QStringLiteral(", ?") : QString()) +
                     (_has_own_thresholds ? QStringLiteral(", ?, ?") : QString()),
                 QString(_has_hint ? QStringLiteral(", hint = excluded.hint") : QString()) +
                     (_has_own_thresholds ? QStringLiteral(", own_fail_threshold = excluded.own_fail_threshold, "
                                                           "own_suspect_threshold = excluded.own_suspect_threshold")
                                          : QString())));
    const el::MeasurementSettings& s = result.settings;
    query.addBindValue(q(run_id));
    query.addBindValue(result.point_index);
    query.addBindValue(q(result.element));
    query.addBindValue(result.pin);
    query.addBindValue(result.score);
    query.addBindValue(QString::fromLatin1(verdict_key(result.verdict)));
    query.addBindValue(s.sampling_rate);
    query.addBindValue(s.internal_resistance);
    query.addBindValue(s.max_voltage);
    query.addBindValue(s.probe_signal_frequency);
    // NULL stands for no delay chosen, which must remain distinct from a delay of 0.
    query.addBindValue(s.precharge_delay ? QVariant(*s.precharge_delay) : QVariant(QVariant::Double));
    query.addBindValue(curve_bytes(result.curve));
    query.addBindValue(time_text(result.recorded_at));
    if (_has_hint)
        query.addBindValue(q(result.hint));
    if (_has_own_thresholds) {
        const auto& own = result.own_thresholds;
        // Both thresholds are NULL when the point has none of its own; results() takes them back
        // only if both are present.
        query.addBindValue(own ? QVariant(own->fail) : QVariant(QVariant::Double));
        query.addBindValue(own ? QVariant(own->suspect) : QVariant(QVariant::Double));
    }
    const bool stored = query.exec();
    // Kept before commit or rollback run, so the message names the statement's own error. If the
    // statement succeeded but the commit failed, the cause comes from the connection instead.
    const QString error = query.lastError().text();
    if (!stored || !db.commit()) {
        const QString cause = stored ? db.lastError().text() : error;
        db.rollback();
        fail("Can't record the result of point " + std::to_string(result.point_index) + " of run " + run_id, cause);
    }
}

void RunStore::end_run(const std::string& run_id, const QDateTime& ended_at)
{
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    query.prepare(QStringLiteral("UPDATE runs SET ended_at = ? WHERE id = ?"));
    query.addBindValue(time_text(ended_at));
    query.addBindValue(q(run_id));
    if (!query.exec())
        fail("Can't end the run " + run_id, query.lastError().text());
    // An UPDATE that matches no row is no SQL error, so an unknown id shows only in the number of
    // rows changed.
    if (query.numRowsAffected() == 0)
        fail("Can't end the run " + run_id, QStringLiteral("no such run"));
}

namespace {

// Builds a run from a row that starts with kRunColumns. The callback must throw: the settings are
// dereferenced right after it, and fail() cannot be called directly from a free function.
RunInfo run_of(const QSqlQuery& query, const std::function<void(const std::string&)>& damaged)
{
    RunInfo run;
    run.id = query.value(0).toString().toStdString();
    run.board = {query.value(1).toString().toStdString(), query.value(2).toString().toStdString()};
    run.serial_number = query.value(3).toString().toStdString();
    run.operator_name = query.value(4).toString().toStdString();
    run.started_at = time_of(query.value(5));
    if (!query.value(6).isNull())
        run.ended_at = time_of(query.value(6));
    run.thresholds.fail = query.value(7).toDouble();
    run.thresholds.suspect = query.value(8).toDouble();
    std::optional<std::vector<RunSetting>> settings = settings_of(query.value(9));
    if (!settings)
        damaged("the settings of run " + run.id + " are damaged");
    run.settings = std::move(*settings);
    run.point_count = query.value(10).toInt();
    return run;
}

}  // namespace

// An unknown id gives nullopt; a failed query or damaged settings throw.
std::optional<RunInfo> RunStore::find_run(const std::string& run_id) const
{
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    query.prepare(QStringLiteral("SELECT %1 FROM runs r WHERE r.id = ?").arg(QLatin1String(kRunColumns)));
    query.addBindValue(q(run_id));
    if (!query.exec())
        fail("Can't read the run " + run_id, query.lastError().text());
    if (!query.next())
        return std::nullopt;
    return run_of(query, [this](const std::string& what) { fail("Can't read the run database", q(what)); });
}

// Lists the runs of one plan, newest first and by id where start times are equal, and counts their
// verdicts in the same query.
std::vector<RunSummary> RunStore::list_runs(const std::string& plan_hash) const
{
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    // The LEFT JOIN keeps runs without results. Such a run yields one row of NULLs, for which the
    // CASE terms add 0 and COUNT(s.point_index) gives 0, where COUNT(*) would give 1. PostgreSQL
    // accepts the other r. columns beside GROUP BY r.id only if id is the primary key of runs.
    query.prepare(QStringLiteral("SELECT %1, "
                                 "SUM(CASE WHEN s.verdict = 'pass' THEN 1 ELSE 0 END), "
                                 "SUM(CASE WHEN s.verdict = 'suspect' THEN 1 ELSE 0 END), "
                                 "SUM(CASE WHEN s.verdict = 'fail' THEN 1 ELSE 0 END), "
                                 "COUNT(s.point_index) "
                                 "FROM runs r LEFT JOIN results s ON s.run_id = r.id "
                                 "WHERE r.board_hash = ? GROUP BY r.id ORDER BY r.started_at DESC, r.id")
                      .arg(QLatin1String(kRunColumns)));
    query.addBindValue(q(plan_hash));
    if (!query.exec())
        fail("Can't list the runs", query.lastError().text());
    std::vector<RunSummary> runs;
    while (query.next()) {
        RunSummary summary;
        summary.run = run_of(query, [this](const std::string& what) { fail("Can't read the run database", q(what)); });
        summary.counts.pass = query.value(11).toInt();
        summary.counts.suspect = query.value(12).toInt();
        summary.counts.fail = query.value(13).toInt();
        // Missing points have no rows, so they are worked out: a plan of 40 points with 37 stored
        // results leaves 3. The lower bound of 0 covers a run with more results than its point
        // count.
        summary.counts.not_recorded = std::max(0, summary.run.point_count - query.value(14).toInt());
        runs.push_back(std::move(summary));
    }
    return runs;
}

std::optional<std::string> RunStore::latest_run_id(const std::string& plan_hash) const
{
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    // Uses the same order as list_runs, so this is the first run of that list; a change to one
    // order needs the same change in the other.
    query.prepare(QStringLiteral("SELECT id FROM runs WHERE board_hash = ? ORDER BY started_at DESC, id LIMIT 1"));
    query.addBindValue(q(plan_hash));
    if (!query.exec())
        fail("Can't list the runs", query.lastError().text());
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString().toStdString();
}

// Gives the stored results in the order of their point index, so points not recorded leave gaps in
// the indexes. One damaged result makes the whole call throw instead of being left out silently.
// An unknown run gives an empty list, not an error.
std::vector<PointResult> RunStore::results(const std::string& run_id) const
{
    QSqlQuery query(QSqlDatabase::database(_connection, false));
    // Rows are read once from first to last, so the driver is told that it need not keep earlier
    // ones, curves included, for going back.
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral(
            "SELECT point_index, element, pin, score, verdict, sampling_rate, internal_resistance, max_voltage, "
            "probe_signal_frequency, precharge_delay, curve, recorded_at%1 FROM results WHERE run_id = ? "
            "ORDER BY point_index")
            .arg(QString(_has_hint ? QStringLiteral(", hint") : QString()) +
                 (_has_own_thresholds ? QStringLiteral(", own_fail_threshold, own_suspect_threshold") : QString())));
    query.addBindValue(q(run_id));
    if (!query.exec())
        fail("Can't read the results of run " + run_id, query.lastError().text());
    std::vector<PointResult> results;
    while (query.next()) {
        PointResult r;
        r.point_index = query.value(0).toInt();
        r.element = query.value(1).toString().toStdString();
        r.pin = query.value(2).toInt();
        r.score = query.value(3).toDouble();
        const std::optional<Verdict> verdict = verdict_from_key(query.value(4).toString().toLatin1().constData());
        std::optional<el::IVCurve> curve = curve_of(query.value(10).toByteArray());
        if (!verdict || !curve)
            fail("Can't read the results of run " + run_id,
                 QStringLiteral("the result of point %1 is damaged").arg(r.point_index));
        r.verdict = *verdict;
        // The arguments are positional and follow the column order: sampling rate, resistance,
        // voltage, probe frequency, then the delay, where NULL becomes an empty optional and not
        // 0.
        r.settings = el::MeasurementSettings(
            query.value(5).toInt(), query.value(6).toDouble(), query.value(7).toDouble(), query.value(8).toInt(),
            query.value(9).isNull() ? std::nullopt : std::optional<double>(query.value(9).toDouble()));
        r.curve = std::move(*curve);
        r.recorded_at = time_of(query.value(11));
        if (_has_hint)
            r.hint = query.value(12).toString().toStdString();
        // Positions 13 and 14 hold only because the hint fills 12; that is certain, as a schema
        // with own thresholds (5 and up) also has the hint (4 and up).
        if (_has_own_thresholds && !query.value(13).isNull() && !query.value(14).isNull())
            r.own_thresholds = measurementmanager::Thresholds{query.value(14).toDouble(), query.value(13).toDouble()};
        results.push_back(std::move(r));
    }
    // next() returns false both at the end and on an error, so without this check a broken read
    // would pass for a complete, shorter list.
    if (query.lastError().isValid())
        fail("Can't read the results of run " + run_id, query.lastError().text());
    return results;
}

}  // namespace tarnis::core::runs
