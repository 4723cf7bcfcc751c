/*
 * Connects the measurement cycle to the run database. Shown pairs arrive in _on_pair(), which
 * keeps the latest usable one in _pair, and record() judges it and stores it through the open run.
 * The database is either a local store or a shared one that can queue results while its server is
 * away; store() opens it on first need, and _adopt() swaps it. Exceptions from database work are
 * caught here and turned into store_failed or a returned message. Fault statistics are cached in
 * _walk, which has to be dropped whenever the stored results behind it change.
 */
#include "app/runcontroller.h"

#include "app/common.h"
#include "core/common/errors.h"
#include "core/runs/statistics.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>

namespace tarnis::app {

namespace runs = core::runs;

// The queue path is derived once, from the directory of the path given here, and later database
// changes keep it. Its initialiser reads _store_path, so that member must stay declared before
// _queue_path.
RunController::RunController(std::string store_path, MeasurementCycle& cycle, QObject* parent)
    : QObject(parent),
      _store_path(std::move(store_path)),
      _cycle(cycle),
      _queue_path(
          runs::default_queue_path(QFileInfo(QString::fromStdString(_store_path)).absolutePath().toStdString())),
      _poll_timer(new QTimer(this))
{
    connect(&_cycle, &MeasurementCycle::pair_shown, this, &RunController::_on_pair);
    // The store waits out its own retry interval; the timer only gives it the chances.
    _poll_timer->setInterval(1000);
    connect(_poll_timer, &QTimer::timeout, this, &RunController::_poll);
}

QString RunController::notice_text(const runs::QueueNotice& notice)
{
    switch (notice.kind) {
        case runs::QueueNotice::Kind::queuing:
            return tr_t("База недоступна: результаты сохраняются локально");
        case runs::QueueNotice::Kind::moved:
            return tr_t("Перенесено проверок: %1").arg(notice.count);
        case runs::QueueNotice::Kind::set_aside:
            return tr_t("Файл очереди проверок не читается и отложен: %1").arg(QString::fromStdString(notice.detail));
    }
    return {};
}

void RunController::_pass_notices()
{
    if (!_shared)
        return;
    for (const runs::QueueNotice& n : _shared->take_notices())
        emit notice(notice_text(n));
}

void RunController::_poll()
{
    if (!_shared)
        return;
    try {
        // A positive result means queued runs have reached the server, so the kept fault
        // statistics no longer match it.
        if (_shared->poll() > 0)
            _walk.reset();
    } catch (const std::exception& e) {
        _failed(e);
    }
    _pass_notices();
}

RunController::~RunController() = default;

void RunController::_failed(const std::exception& error)
{
    emit store_failed(QString::fromStdString(error.what()));
}

void RunController::set_store_path(std::string store_path)
{
    if (store_path == _store_path)
        return;
    // With both stores null the next store() call opens the new path; until then nothing is
    // connected and the poll timer is stopped.
    _adopt(nullptr, nullptr, std::move(store_path));
}

void RunController::_adopt(std::unique_ptr<runs::RunStore> store, std::unique_ptr<runs::SharedRunStore> shared,
                           std::string store_path)
{
    // The run goes before the stores are replaced: it records without being handed a store, so it
    // depends on the one it was started with.
    close();
    _walk.reset();
    _store = std::move(store);
    _shared = std::move(shared);
    _store_path = std::move(store_path);
    if (_shared)
        _poll_timer->start();
    else
        _poll_timer->stop();
    _pass_notices();
}

std::optional<QString> RunController::change_store(const std::string& store_path)
{
    // The same path counts as done only when a store is already open; otherwise the code goes on
    // and tries to open it.
    if (store_path == _store_path && (_store || _shared))
        return std::nullopt;
    // The new store is built as an argument, before _adopt() runs. If its constructor throws, the
    // run, the stores and the path in force are all untouched, and the message goes back to the
    // caller instead of through store_failed.
    try {
        if (runs::is_postgres_url(store_path))
            _adopt(nullptr,
                   std::make_unique<runs::SharedRunStore>(runs::parse_postgres_url(store_path), _queue_path,
                                                          std::chrono::seconds(30), std::chrono::steady_clock::now,
                                                          runs::SharedRunStore::FirstConnect::wait),
                   store_path);
        else
            _adopt(std::make_unique<runs::RunStore>(runs::StoreLocation::from_argument(store_path)), nullptr,
                   store_path);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
    return std::nullopt;
}

// Returns the store already open, or opens the one _store_path names. A failure is not remembered:
// both pointers stay null, so the next call tries again and may emit store_failed again.
runs::RunStore* RunController::store()
{
    if (_store)
        return _store.get();
    if (_shared)
        return _shared->server();
    try {
        if (runs::is_postgres_url(_store_path)) {
            // The server is asked in the background; poll() connects once it answered.
            _shared = std::make_unique<runs::SharedRunStore>(runs::parse_postgres_url(_store_path), _queue_path,
                                                             std::chrono::seconds(30), std::chrono::steady_clock::now,
                                                             runs::SharedRunStore::FirstConnect::in_background);
            _poll_timer->start();
            _pass_notices();
            return _shared->server();
        }
        _store = std::make_unique<runs::RunStore>(runs::StoreLocation::from_argument(_store_path));
    } catch (const std::exception& e) {
        _failed(e);
    }
    return _store.get();
}

bool RunController::can_store()
{
    // The order matters: store() may create _shared as a side effect, and a null server still
    // allows recording because the shared store queues.
    return store() || _shared;
}

bool RunController::start(const core::elements::Board& board, const std::string& board_file,
                          const runs::RunStart& start)
{
    runs::RunStore* db = store();
    // A null db is acceptable with a shared store, which is passed to the run itself instead of
    // its server connection.
    if (!db && !_shared)
        return false;
    // TestRun::start() finishes before emplace() replaces anything, so a failure leaves an earlier
    // run in place.
    try {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (_shared)
            _run.emplace(runs::TestRun::start(*_shared, board, board_file, start, now));
        else
            _run.emplace(runs::TestRun::start(*db, board, board_file, start, now));
    } catch (const std::exception& e) {
        _pass_notices();
        _failed(e);
        return false;
    }
    _pass_notices();
    point_changed();
    emit changed();
    return true;
}

void RunController::point_changed()
{
    _pair.reset();
    // Remembers the count of pairs shown so far. If it is 12, _on_pair() ignores pairs until the
    // count reaches 13, so a curve read at the previous point cannot be recorded for this one.
    _point_since = _cycle.shown_pairs();
}

const core::elements::IVCurve* RunController::scored_against(const ShownPair& pair,
                                                             const std::vector<core::elements::IVCurve>& samples)
{
    // An index outside the list falls back to the pair's own reference; with an empty list, as in
    // comparison mode, that is always the case. The returned pointer refers into the arguments and
    // is valid only as long as they are.
    if (pair.scored_sample < samples.size())
        return &samples[pair.scored_sample];
    return pair.ref ? &*pair.ref : nullptr;
}

std::optional<core::measurementmanager::Hint> RunController::hint_of(
    const ShownPair& pair, const std::vector<core::elements::IVCurve>& samples)
{
    namespace mm = core::measurementmanager;
    const core::elements::IVCurve* against = scored_against(pair, samples);
    // Besides leaving out passed points, this makes sure that everything dereferenced below is
    // present.
    if (!pair.verdict || *pair.verdict == mm::Verdict::pass || !pair.test || !against || !pair.settings)
        return std::nullopt;
    return mm::fault_hint(*against, *pair.settings, *pair.test, *pair.settings);
}

// Updates the hint first and the recordable pair second, so even a pair that is too old to record
// can change the hint text. The signal is sent only when the text differs from the last one.
void RunController::_on_pair(const ShownPair& pair)
{
    // The point's samples in testing mode; comparison mode scores against measurer 1's curve.
    static const std::vector<core::elements::IVCurve> none;
    const bool testing = _cycle.work_mode() == core::elements::WorkMode::test;
    const std::vector<core::elements::IVCurve>& samples = testing ? _cycle.point_samples() : none;
    // The hint under the score: only in testing mode, only for suspect and failed points.
    const auto hint = testing ? hint_of(pair, samples) : std::nullopt;
    const QString text = hint ? core::measurementmanager::hint_text(*hint) : QString();
    if (text != _hint_text) {
        _hint_text = text;
        emit hint_shown(text);
    }
    // A refresh of the new point's reference against a curve read before is not the point's result.
    if (_cycle.shown_pairs() <= _point_since)
        return;
    // A missing or non-finite score, a missing curve or settings, or an unconnected pair clears
    // _pair, so record() cannot store an earlier measurement in its place.
    if (pair.score && std::isfinite(*pair.score) && pair.test && pair.settings && pair.connected) {
        const core::elements::IVCurve* against = scored_against(pair, samples);
        // The curves are copied because the pair and the cycle's samples may change before the
        // operator records.
        _pair = Pair{*pair.score,
                     *pair.settings,
                     *pair.test,
                     against ? std::optional<core::elements::IVCurve>(*against) : std::nullopt,
                     {pair.thresholds, pair.threshold_source}};
    } else {
        _pair.reset();
    }
}

std::optional<RunController::Verdict> RunController::record(int point_index)
{
    if (!can_record())
        return std::nullopt;
    std::optional<Verdict> verdict;
    try {
        std::string hint;
        // The point's learnt thresholds; the run's where it has none.
        std::optional<core::measurementmanager::Thresholds> own;
        if (_pair->thresholds.source == core::measurementmanager::ThresholdSource::learnt)
            own = _pair->thresholds.thresholds;
        // This judgement only decides whether a hint is stored, using the point's learnt
        // thresholds or else the run's. The verdict returned comes from _run->record(), which gets
        // the same score and learnt thresholds. The hint stays empty for a pass or without a
        // reference curve.
        const auto judged = core::measurementmanager::judge(_pair->score, own ? *own : _run->info().thresholds);
        if (judged && *judged != Verdict::pass && _pair->ref)
            hint = core::measurementmanager::hint_key(
                core::measurementmanager::fault_hint(*_pair->ref, _pair->settings, _pair->test, _pair->settings).kind);
        verdict = _run->record(point_index, _pair->score, _pair->settings, _pair->test, QDateTime::currentDateTimeUtc(),
                               hint, own);
    } catch (const std::exception& e) {
        // _pair is kept on failure, so the same measurement can be recorded again.
        _pass_notices();
        _failed(e);
        return std::nullopt;
    }
    _walk.reset();
    _pass_notices();
    emit changed();
    return verdict;
}

bool RunController::end()
{
    if (!recording())
        return false;
    try {
        // The ended run stays in _run, so its results can still be shown until close() or another
        // run replaces it.
        _run->end(QDateTime::currentDateTimeUtc());
    } catch (const std::exception& e) {
        _pass_notices();
        _failed(e);
        return false;
    }
    _walk.reset();
    _pass_notices();
    emit changed();
    return true;
}

bool RunController::open(const core::elements::Board& board, const std::string& run_id)
{
    runs::RunStore* db = store();
    // A stored run can only be read from a connected database. While a shared server is away this
    // returns false without store_failed, as nothing was thrown.
    if (!db)
        return false;
    try {
        _run.emplace(runs::TestRun::open(*db, board, run_id));
    } catch (const std::exception& e) {
        _failed(e);
        return false;
    }
    emit changed();
    return true;
}

void RunController::close()
{
    // Dropped even when no run is open, whereas changed() is emitted only if there was one to
    // close.
    _walk.reset();
    if (!_run)
        return;
    _run.reset();
    _pair.reset();
    emit changed();
}

std::vector<runs::RunSummary> RunController::list(const core::elements::Board& board)
{
    runs::RunStore* db = store();
    if (!db)
        return {};
    try {
        return db->list_runs(runs::plan_hash(board));
    } catch (const std::exception& e) {
        _failed(e);
        return {};
    }
}

// Serves faulty_first_walk() and fault_shares() from one database read. The kept result is reused
// while the board's address, its pin total, the run id and the age all match; the result is null
// when the database is unavailable or fails.
const RunController::Walk* RunController::_walk_of(const core::elements::Board& board)
{
    std::size_t points = 0;
    // Each pin is one point: elements with 2 and 3 pins give 5. An edit that keeps the total goes
    // unnoticed by this check, which is why forget_walk() exists.
    for (const core::elements::Element& element : board.elements)
        points += element.pins.size();
    const std::string run_id = _run ? _run->info().id : std::string();
    const auto now = std::chrono::steady_clock::now();
    // With kWalkKept at 30 s, a walk read 29 s ago is reused and one read 30 s ago is read again.
    if (_walk && _walk->board == &board && _walk->points == points && _walk->run_id == run_id &&
        now - _walk->read_at < kWalkKept)
        return &*_walk;
    // Cleared before reading, so a failure leaves nothing stale and the next call tries again.
    _walk.reset();
    runs::RunStore* db = store();
    if (!db)
        return nullptr;
    try {
        // The open run knows its plan's hash; hashing every curve again is what a key press spares.
        const std::string hash = _run ? _run->info().board.plan_hash : runs::plan_hash(board);
        runs::FaultShares shares = runs::fault_shares(*db, hash, static_cast<int>(points));
        // The order is worked out before shares is moved into the Walk below.
        std::vector<int> order = runs::most_often_faulty_first(shares);
        _walk = Walk{&board, points, run_id, now, std::move(shares), std::move(order)};
        return &*_walk;
    } catch (const std::exception& e) {
        _failed(e);
        return nullptr;
    }
}

std::vector<int> RunController::faulty_first_walk(const core::elements::Board& board)
{
    const Walk* walk = _walk_of(board);
    return walk ? walk->order : std::vector<int>{};
}

std::optional<runs::FaultShares> RunController::fault_shares(const core::elements::Board& board)
{
    const Walk* walk = _walk_of(board);
    return walk ? std::optional<runs::FaultShares>(walk->shares) : std::nullopt;
}

std::vector<runs::PointResult> RunController::results()
{
    // Uses only a store that is already open; unlike list(), asking for results never opens the
    // database.
    runs::RunStore* db = _store ? _store.get() : _shared ? _shared->server() : nullptr;
    if (!_run || !db)
        return {};
    try {
        return db->results(_run->info().id);
    } catch (const std::exception& e) {
        _failed(e);
        return {};
    }
}

}  // namespace tarnis::app
