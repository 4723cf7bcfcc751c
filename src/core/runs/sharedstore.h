#pragma once
// A bench's way into a shop's shared run database: results go to the PostgreSQL server, and
// while it cannot be reached they wait in a local SQLite queue file until they can be moved.

#include "core/runs/dbaddress.h"
#include "core/runs/pgconnect.h"
#include "core/runs/runstore.h"

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnis::core::runs {

/// Something the bench tells the operator once (a line in the window, not a box per point).
struct QueueNotice {
    enum class Kind {
        queuing,    ///< the server went out of reach; results are kept in the queue file
        moved,      ///< `count` queued runs moved to the server
        set_aside,  ///< the queue file could not be read and was renamed to `detail`
    };
    Kind kind;
    int count = 0;
    std::string detail;  ///< queuing: the cause; set_aside: the new path of the file

    bool operator==(const QueueNotice& o) const { return kind == o.kind && count == o.count && detail == o.detail; }
};

/// The default queue file: `files_folder`/runs-queue.sqlite.
std::string default_queue_path(const std::string& files_folder);

/// Records runs into a server, queueing them locally while it does not answer. Each run keeps
/// its UUID through the queue, and a result replaces the same point's result, so moving a run
/// twice (after the program was killed in the middle of a move) stores it once. Queued runs stay
/// in the file until the server has every one of their results. One thread only.
class SharedRunStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// How the constructor reaches the server.
    enum class FirstConnect {
        /// Connects before returning, waiting at most the connect timeout for a server that does
        /// not answer.
        wait,
        /// Returns at once and asks the server in the background; meanwhile results go to the
        /// queue, and poll() connects once the server answered.
        in_background,
    };

    /// Connects to `server` and moves what an earlier session left queued. A server that does not
    /// answer starts the queue at once; a refused login or an unknown database is a RunStoreError
    /// (the setting is wrong, nothing is recorded yet), thrown here or, connecting in the
    /// background, by the poll() that connects. A queue file that cannot be read is renamed
    /// beside itself and a fresh one started.
    SharedRunStore(PostgresAddress server, std::string queue_path,
                   std::chrono::milliseconds retry_interval = std::chrono::seconds(30),
                   Clock clock = std::chrono::steady_clock::now, FirstConnect first = FirstConnect::wait);
    ~SharedRunStore();
    SharedRunStore(const SharedRunStore&) = delete;
    SharedRunStore& operator=(const SharedRunStore&) = delete;

    /// As RunStore's; while the server is out of reach the run, its results and its end go to the
    /// queue. RunStoreError only when neither the server nor the queue file takes them.
    void create_run(const RunInfo& run);
    void record_result(const std::string& run_id, const PointResult& result);
    void end_run(const std::string& run_id, const QDateTime& ended_at);

    /// True while results go to the queue (also while the first connection is being made).
    bool queuing() const { return !_server; }
    /// True until the server of a background first connection has answered.
    bool connecting() const { return _connecting; }
    /// Runs waiting in the queue file.
    int queued_runs() const;
    /// While queuing, never blocking on the network: when the retry interval has passed since the
    /// last try, pings the server in the background; once a later call finds that it answered,
    /// connects and moves every queued run. Returns the runs moved. RunStoreError once when the
    /// first connection made in the background is refused (login, database name).
    int poll();
    /// Tries the server now, whatever the interval, waiting for it. Returns the runs moved.
    int reconnect();
    /// The notices since the last call, oldest first.
    std::vector<QueueNotice> take_notices();

    /// The server's store for reading (lists, reports, statistics); null while queuing.
    RunStore* server() { return _server.get(); }
    const PostgresAddress& address() const { return _address; }
    const std::string& queue_path() const { return _queue_path; }

private:
    template <typename Write>
    void write(const std::string& run_id, const Write& to_store);
    void start_queuing(const std::string& cause);
    RunStore& queue();
    /// Connects anew; the cause when it fails.
    std::optional<std::string> try_server();
    /// Ends a background first connection on the ping's answer.
    int first_connect(ServerAnswer answer);
    /// poll() without throwing a refusal (kept for poll()).
    int poll_server();
    int move_queued();
    enum class MoveOutcome { left_queue, still_queued, gone, server_lost };
    /// Copies one queued run to the server and takes it out of the queue if it did not change.
    MoveOutcome move_run(const std::string& id);
    std::vector<std::string> queued_ids() const;

    PostgresAddress _address;
    std::string _queue_path;
    std::chrono::milliseconds _retry_interval;
    Clock _clock;
    std::chrono::steady_clock::time_point _last_try;
    std::future<ServerAnswer> _ping;  // the background ping of poll(), while one runs
    bool _connecting = false;
    std::optional<std::string> _refusal;  // a refused first connection, for poll() to tell
    std::set<std::string> _quiet_runs;    // queued only while first connecting: their move is no news
    std::unique_ptr<RunStore> _server;
    std::unique_ptr<RunStore> _queue;
    std::map<std::string, RunInfo> _open_runs;  // begun in this session, for queueing mid-run
    std::vector<QueueNotice> _notices;
};

}  // namespace tarnis::core::runs
