/*
 * Writes runs to a PostgreSQL database and, while it cannot be reached, to a local SQLite queue
 * with the same schema, from which they are moved over later. A write tries the open server
 * connection, renews it once after an error and otherwise goes to the queue; a null _server is
 * what sends it there. Each queued write then calls poll_server(), which pings in the background
 * and, on a good answer, connects and empties the queue run by run. Messages for the user collect
 * in _notices until take_notices(), while a refused first background connect is thrown by poll().
 */
#include "core/runs/sharedstore.h"

#include "core/runs/pgconnect.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <utility>

namespace tarnis::core::runs {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Renames the damaged queue and its journal files beside it; nothing is deleted.
std::string set_aside(const std::string& path)
{
    const QString base = q(path);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base + ".damaged-" + stamp;
    // A name already taken within the same second gets a counter: the first clash ends in "-2",
    // the next in "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + ".damaged-" + stamp + "-" + QString::number(n);
    if (!QFile::rename(base, target))
        throw RunStoreError("The run queue file \"" + path + "\" cannot be read and cannot be set aside");
    // SQLite finds these files by the database's name, so left behind they would be taken for the
    // journals of the new queue opened under the old name.
    for (const char* journal : {"-wal", "-shm", "-journal"})
        if (QFileInfo::exists(base + journal))
            QFile::rename(base + journal, target + journal);
    return target.toStdString();
}

}  // namespace

std::string default_queue_path(const std::string& files_folder)
{
    return QDir(q(files_folder)).filePath(QStringLiteral("runs-queue.sqlite")).toStdString();
}

// With in_background it returns before the server has answered, and writes are queued until
// poll_server() collects the ping. Otherwise it connects here: an unreachable server starts
// queuing, while other errors, such as a newer schema, leave the constructor. _last_try calls
// _clock, so _clock must be initialized first.
SharedRunStore::SharedRunStore(PostgresAddress server, std::string queue_path, std::chrono::milliseconds retry_interval,
                               Clock clock, FirstConnect first)
    : _address(std::move(server)),
      _queue_path(std::move(queue_path)),
      _retry_interval(retry_interval),
      _clock(std::move(clock)),
      _last_try(_clock())
{
    if (QFileInfo::exists(q(_queue_path)))
        queue();
    if (first == FirstConnect::in_background) {
        _connecting = true;
        _ping = ping_in_background(_address);
        return;
    }
    try {
        _server = std::make_unique<RunStore>(StoreLocation::postgresql(_address));
    } catch (const ServerUnreachableError& e) {
        start_queuing(e.what());
        return;
    }
    move_queued();
}

SharedRunStore::~SharedRunStore() = default;

// Drops the connection, so later writes go to the queue. The quiet runs are forgotten because the
// user now hears of the queuing and should also hear when those runs are moved.
void SharedRunStore::start_queuing(const std::string& cause)
{
    _server.reset();
    _quiet_runs.clear();
    _notices.push_back({QueueNotice::Kind::queuing, 0, cause});
}

// Opens the queue on first use. A file that exists but does not open is set aside and replaced by
// an empty one; with no file there, the folder or disk is at fault and the error goes to the
// caller, as does a second failure.
RunStore& SharedRunStore::queue()
{
    if (!_queue) {
        try {
            _queue = std::make_unique<RunStore>(StoreLocation::sqlite_file(_queue_path));
        } catch (const RunStoreError&) {
            if (!QFileInfo::exists(q(_queue_path)))
                throw;
            _notices.push_back({QueueNotice::Kind::set_aside, 0, set_aside(_queue_path)});
            _queue = std::make_unique<RunStore>(StoreLocation::sqlite_file(_queue_path));
        }
    }
    return *_queue;
}

// The queue receives only what the server missed: if points 0 to 4 were stored and the connection
// breaks at point 5, the queue gets a copy of the run from _open_runs and point 5 alone.
// move_run() later joins them to the run on the server.
template <typename Write>
void SharedRunStore::write(const std::string& run_id, const Write& to_store)
{
    if (_server) {
        try {
            to_store(*_server);
            return;
        } catch (const RunStoreError&) {
            // The connection may have been cut (the server restarted): one fresh connection and
            // one more try tell that apart from a write the server refuses.
            _server.reset();
            if (const std::optional<std::string> cause = try_server())
                start_queuing(*cause);
        }
        if (_server) {
            // An error on the fresh connection is not caught: the server refuses this write, and
            // queuing it would only repeat the refusal.
            to_store(*_server);
            move_queued();
            return;
        }
    }
    RunStore& queued = queue();
    if (!queued.find_run(run_id)) {
        const auto open = _open_runs.find(run_id);
        if (open == _open_runs.end())
            throw RunStoreError("The run " + run_id + " cannot be queued: it was not begun at this bench");
        queued.create_run(open->second);
        if (_connecting)
            _quiet_runs.insert(run_id);
    }
    to_store(queued);
    // Not poll(): a refusal of the first connect waits for that call, so it cannot make a write
    // that is already in the queue look failed.
    poll_server();
}

void SharedRunStore::create_run(const RunInfo& run)
{
    // Remembered before any write, so that write() can put the run into the queue if the server is
    // lost later.
    _open_runs[run.id] = run;
    if (_server) {
        try {
            _server->create_run(run);
            return;
        } catch (const RunStoreError&) {
            _server.reset();
            if (const std::optional<std::string> cause = try_server())
                start_queuing(*cause);
        }
        // The first try may have stored the run before the connection broke.
        if (_server) {
            // Creating an id that exists throws, so the run is looked up first.
            if (!_server->find_run(run.id))
                _server->create_run(run);
            return;
        }
    }
    queue().create_run(run);
    if (_connecting)
        _quiet_runs.insert(run.id);
    poll_server();
}

void SharedRunStore::record_result(const std::string& run_id, const PointResult& result)
{
    write(run_id, [&](RunStore& store) { store.record_result(run_id, result); });
}

void SharedRunStore::end_run(const std::string& run_id, const QDateTime& ended_at)
{
    write(run_id, [&](RunStore& store) { store.end_run(run_id, ended_at); });
    // Keeps the remembered copy current: a run queued after its end carries the end time.
    if (const auto open = _open_runs.find(run_id); open != _open_runs.end())
        open->second.ended_at = ended_at;
}

// Returns the cause of the failure, or nothing on success, so a set value means there is no
// server. Any RunStoreError counts as failure here, not only an unreachable server.
std::optional<std::string> SharedRunStore::try_server()
{
    _last_try = _clock();
    try {
        _server = std::make_unique<RunStore>(StoreLocation::postgresql(_address));
        _connecting = false;
        return std::nullopt;
    } catch (const RunStoreError& e) {
        _server.reset();
        return std::string(e.what());
    }
}

int SharedRunStore::poll()
{
    const int moved = poll_server();
    if (_refusal) {
        // The exchange clears the refusal, so it is thrown once and later polls go on normally.
        const std::string refusal = *std::exchange(_refusal, std::nullopt);
        throw RunStoreError(refusal);
    }
    return moved;
}

// Never waits for the ping. get() uses the future up, and the interval restarts when the answer is
// collected: with an interval of 30 s and an answer collected after 10 s, the next ping starts 40
// s after the first at the earliest.
int SharedRunStore::poll_server()
{
    if (!queuing())
        return 0;
    if (_ping.valid()) {
        if (_ping.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return 0;
        const ServerAnswer answer = _ping.get();
        _last_try = _clock();
        if (_connecting)
            return first_connect(answer);
        return answer == ServerAnswer::accepting ? reconnect() : 0;
    }
    if (_clock() - _last_try >= _retry_interval) {
        // A server behind a network that drops packets answers nothing for the whole connect
        // timeout: the ping waits for it in the background, not the bench.
        _ping = ping_in_background(_address);
    }
    return 0;
}

int SharedRunStore::first_connect(ServerAnswer answer)
{
    _connecting = false;
    if (answer != ServerAnswer::accepting) {
        start_queuing("The run database server does not answer (run database " + _address.url() + ")");
        return 0;
    }
    try {
        _server = std::make_unique<RunStore>(StoreLocation::postgresql(_address));
    } catch (const ServerUnreachableError& e) {
        start_queuing(e.what());
        return 0;
    } catch (const RunStoreError& e) {
        // The setting is wrong: told by the next poll(), the results wait in the queue.
        _refusal = e.what();
        return 0;
    }
    return move_queued();
}

// Returns the number of runs moved, 0 when the connect fails although the ping was answered.
int SharedRunStore::reconnect()
{
    if (!_server && try_server())
        return 0;
    return move_queued();
}

std::vector<std::string> SharedRunStore::queued_ids() const
{
    std::vector<std::string> ids;
    if (!_queue)
        return ids;
    QSqlQuery query(QSqlDatabase::database(_queue->connection_name(), false));
    // Oldest first; the id settles equal start times.
    if (!query.exec(QStringLiteral("SELECT id FROM runs ORDER BY started_at, id")))
        throw RunStoreError("The run queue file \"" + _queue_path +
                            "\" cannot be read: " + query.lastError().text().toStdString());
    while (query.next())
        ids.push_back(query.value(0).toString().toStdString());
    return ids;
}

int SharedRunStore::queued_runs() const
{
    try {
        return static_cast<int>(queued_ids().size());
    } catch (const RunStoreError&) {
        // An unreadable queue counts as empty here; move_queued() is what sets it aside.
        return 0;
    }
}

// Returns all runs moved, but the notice leaves out the quiet ones: of three moved runs with one
// quiet, it returns 3 and announces 2. A run still queued after three attempts stays for a later
// call, and the loop goes on to the next.
int SharedRunStore::move_queued()
{
    // Another program instance sharing the file may have queued runs while this one had no queue.
    if (!_queue && QFileInfo::exists(q(_queue_path)))
        queue();
    if (!_queue || !_server)
        return 0;
    int moved = 0, told = 0;
    std::vector<std::string> ids;
    try {
        ids = queued_ids();
    } catch (const RunStoreError&) {
        // Closed before the rename, so the store does not hold the file open; the next queue()
        // starts a new one.
        _queue.reset();
        _notices.push_back({QueueNotice::Kind::set_aside, 0, set_aside(_queue_path)});
        return 0;
    }
    for (const std::string& id : ids) {
        // Another program instance sharing the queue file may add to the run meanwhile; then it
        // is moved again, which stores nothing twice.
        MoveOutcome outcome = MoveOutcome::still_queued;
        for (int attempt = 0; attempt < 3 && outcome == MoveOutcome::still_queued; ++attempt)
            outcome = move_run(id);
        if (outcome == MoveOutcome::server_lost)
            break;
        moved += outcome == MoveOutcome::left_queue;
        told += outcome == MoveOutcome::left_queue && _quiet_runs.count(id) == 0;
    }
    _quiet_runs.clear();
    if (told > 0)
        _notices.push_back({QueueNotice::Kind::moved, told, {}});
    return moved;
}

// Copies the run to the server, then deletes it from the queue. A failure in between leaves it in
// both places, never in neither.
SharedRunStore::MoveOutcome SharedRunStore::move_run(const std::string& id)
{
    const std::optional<RunInfo> run = _queue->find_run(id);
    const std::vector<PointResult> results = _queue->results(id);
    if (!run)
        return MoveOutcome::gone;
    try {
        // Each step replaces rather than adds, so a move cut short and done again stores every
        // result once.
        if (_server->find_run(id)) {
            // The server may hold the run without its end if the connection broke midway. A queued
            // copy without an end leaves the server's value alone.
            if (run->ended_at)
                _server->end_run(id, *run->ended_at);
        } else {
            _server->create_run(*run);
        }
        for (const PointResult& result : results)
            _server->record_result(id, result);
    } catch (const RunStoreError& e) {
        start_queuing(e.what());
        return MoveOutcome::server_lost;
    }

    // Only now, with every result on the server, does the run leave the queue, and only as it
    // was moved: the write lock first, then the same run and results read again.
    QSqlDatabase db = QSqlDatabase::database(_queue->connection_name(), false);
    QSqlQuery query(db);
    // Takes SQLite's write lock at once, so no other instance can add a result between the
    // comparison and the delete. The store's reads below use this same connection and so run
    // inside the transaction.
    bool removed = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!removed)
        return MoveOutcome::still_queued;
    try {
        // From here removed means that every step so far succeeded; one false value skips the
        // remaining deletes and leads to the rollback.
        removed = _queue->find_run(id) == run && _queue->results(id) == results;
    } catch (const RunStoreError&) {
        removed = false;
    }
    for (const char* statement : {"DELETE FROM results WHERE run_id = ?", "DELETE FROM runs WHERE id = ?"}) {
        if (!removed)
            break;
        query.prepare(QLatin1String(statement));
        query.addBindValue(q(id));
        removed = query.exec();
    }
    if (removed && query.exec(QStringLiteral("COMMIT")))
        return MoveOutcome::left_queue;
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    return MoveOutcome::still_queued;
}

std::vector<QueueNotice> SharedRunStore::take_notices()
{
    // The swap empties the list, so each notice is handed out once.
    std::vector<QueueNotice> out;
    out.swap(_notices);
    return out;
}

}  // namespace tarnis::core::runs
