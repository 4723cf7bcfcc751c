#pragma once
// The test run the window walks: owns the run database and the open run, keeps the last pair the
// cycle showed and records it on request. Database failures are reported at once through
// store_failed; nothing here ends the program or touches the board.

#include "app/measurementcycle.h"
#include "core/elements/board.h"
#include "core/measurementmanager/hint.h"
#include "core/runs/runstore.h"
#include "core/runs/sharedstore.h"
#include "core/runs/statistics.h"
#include "core/runs/testrun.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::app {

class RunController : public QObject {
    Q_OBJECT
public:
    using Verdict = core::measurementmanager::Verdict;

    /// `store_path`: the run database (a SQLite file or a postgresql:// address), opened when
    /// first needed. The cycle's shown
    /// pairs are what record() stores; the cycle must outlive the controller.
    RunController(std::string store_path, MeasurementCycle& cycle, QObject* parent = nullptr);
    ~RunController() override;

    /// The run database as --db writes it: a SQLite file or a postgresql:// address.
    const std::string& store_path() const { return _store_path; }
    /// Uses another run database from now on: the open run is closed (its results are stored)
    /// and the database is opened when next needed.
    void set_store_path(std::string store_path);
    /// Opens `store_path` now and uses it from now on (the open run is closed). A server that
    /// does not answer is taken, waiting at most the connect timeout: results queue until it
    /// does. When the database refuses (login, database name, a file that is no run database)
    /// the message is returned and the database in force stays.
    std::optional<QString> change_store(const std::string& store_path);
    /// The open database, opened now if needed; null (after store_failed) when it cannot be, and
    /// null while a shared database's server is away or first being reached (in the background:
    /// the window never waits for it).
    core::runs::RunStore* store();
    /// True when runs can be recorded: the database is open, or a shared database queues them.
    /// Opens the database if needed (store_failed when it cannot be).
    bool can_store();
    /// With a postgresql:// address: the shared store (opened by store()), else null.
    core::runs::SharedRunStore* shared_store() { return _shared.get(); }
    /// The local queue file of a shared database: beside the default SQLite file.
    const std::string& queue_path() const { return _queue_path; }
    /// A notice text of the shared store, as the window shows it once.
    static QString notice_text(const core::runs::QueueNotice& notice);

    /// The run being recorded or viewed, or null.
    const core::runs::TestRun* run() const { return _run ? &*_run : nullptr; }
    /// True while a run is open and not ended.
    bool recording() const { return _run && !_run->ended(); }

    /// Starts a run of `board` (loaded from `board_file`, may be empty) and stores it. False after
    /// store_failed.
    bool start(const core::elements::Board& board, const std::string& board_file, const core::runs::RunStart& start);
    /// The current point changed: only pairs read after this count for it.
    void point_changed();
    /// True when a pair of the current point with a score is ready to be recorded.
    bool can_record() const { return recording() && _pair.has_value(); }
    /// Records the last pair as point `point_index`'s result; its verdict, or none when nothing
    /// could be recorded (no run, no fresh scored pair, or the store failed: store_failed).
    std::optional<Verdict> record(int point_index);
    /// Ends the run; false after store_failed (the run stays open).
    bool end();
    /// Opens stored run `run_id` of `board` for viewing; false after store_failed.
    bool open(const core::elements::Board& board, const std::string& run_id);
    /// Closes the run (recorded results stay in the database).
    void close();
    /// The runs of `board`'s plan, newest first; empty after store_failed.
    std::vector<core::runs::RunSummary> list(const core::elements::Board& board);
    /// `board`'s points, most often faulty first over the database's runs of its plan (ties in plan
    /// order); empty after store_failed or while a shared database's server is away. Read once and
    /// kept until a result is recorded, a run starts, ends, opens or closes, queued runs move, the
    /// database changes or kWalkKept has passed (other benches' results); forget_walk() drops it.
    std::vector<int> faulty_first_walk(const core::elements::Board& board);
    /// The fault shares the walk follows, kept as it is; none after store_failed or while a shared
    /// database's server is away.
    std::optional<core::runs::FaultShares> fault_shares(const core::elements::Board& board);
    /// Drops the kept walk (the plan was edited).
    void forget_walk() { _walk.reset(); }
    static constexpr std::chrono::seconds kWalkKept{30};
    /// The recorded results of the open run, in point order (empty after store_failed).
    std::vector<core::runs::PointResult> results();

    /// The good sample a pair's score was taken against: `samples[pair.scored_sample]` (the cycle's
    /// point samples), else the pair's reference; null without either.
    static const core::elements::IVCurve* scored_against(const ShownPair& pair,
                                                         const std::vector<core::elements::IVCurve>& samples);
    /// The fault hint of a pair: for a suspect or failed verdict, the kind of difference of the
    /// test curve against the sample that gave the score (see scored_against; all measured with the
    /// pair's settings); none otherwise.
    static std::optional<core::measurementmanager::Hint> hint_of(const ShownPair& pair,
                                                                 const std::vector<core::elements::IVCurve>& samples);

signals:
    /// The hint of the last shown pair changed (empty text: no hint).
    void hint_shown(const QString& text);
    /// The run was started, recorded, ended, opened or closed.
    void changed();
    /// The database could not be opened, read or written: the message for the operator.
    void store_failed(const QString& message);
    /// The shared database began queuing, moved queued runs, or set its queue file aside: one
    /// line for the status bar, once per event.
    void notice(const QString& text);

private:
    struct Pair {
        double score;
        core::elements::MeasurementSettings settings;
        core::elements::IVCurve test;
        std::optional<core::elements::IVCurve> ref;  // the sample the score was taken against
        core::measurementmanager::PointThresholds thresholds;
    };
    void _on_pair(const ShownPair& pair);
    void _failed(const std::exception& error);
    /// Polls the shared store and passes on its notices.
    void _poll();
    void _pass_notices();

    struct Walk {
        const core::elements::Board* board;
        std::size_t points;
        std::string run_id;
        std::chrono::steady_clock::time_point read_at;
        core::runs::FaultShares shares;
        std::vector<int> order;
    };
    /// The kept walk of `board`, read now when there is none or it is out of date.
    const Walk* _walk_of(const core::elements::Board& board);
    void _adopt(std::unique_ptr<core::runs::RunStore> store, std::unique_ptr<core::runs::SharedRunStore> shared,
                std::string store_path);

    std::string _store_path;
    MeasurementCycle& _cycle;
    std::string _queue_path;
    std::unique_ptr<core::runs::RunStore> _store;
    std::unique_ptr<core::runs::SharedRunStore> _shared;
    QTimer* _poll_timer;
    std::optional<core::runs::TestRun> _run;
    std::optional<Pair> _pair;
    long long _point_since = 0;
    QString _hint_text;  // the cycle's shown pairs when the point became current
    std::optional<Walk> _walk;
};

}  // namespace tarnis::app
