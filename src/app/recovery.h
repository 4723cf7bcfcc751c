#pragma once
// The recovery copy of a board with unsaved changes: written atomically, at most every 2 s and
// off the UI thread, removed by a save or a normal close; one left behind means the last run
// ended abnormally.

#include "core/elements/board.h"

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnis::app {

class RecoveryCopy : public QObject {
    Q_OBJECT
public:
    /// What a recovery copy holds.
    struct Recovered {
        core::elements::Board board;
        /// The board file that was in use, if any.
        std::optional<QString> original;
    };
    /// The board to copy and the file in use, taken when the copy is written.
    using Source = std::function<std::pair<core::elements::Board, std::optional<QString>>()>;

    /// Minimum time between two writes.
    static constexpr int kIntervalMs = 2000;

    /// Keeps its files in `folder` (created when needed). Another running instance holding the
    /// folder's lock makes this one inactive: it neither writes nor offers a copy.
    RecoveryCopy(const QString& folder, Source source, QObject* parent = nullptr);
    ~RecoveryCopy() override;

    bool active() const { return _active; }
    /// True when a copy is present (left by a run that did not end normally).
    bool exists() const;
    /// Reads the copy; none when there is none or it cannot be read.
    std::optional<Recovered> read() const;
    /// The board changed: a copy is written within kIntervalMs.
    void changed();
    /// The changes are saved or given up: the copy is removed and nothing pending is written.
    void discard();
    /// Waits for a write in progress (tests, closing).
    void wait();
    /// True while a change waits for its write (due within kIntervalMs).
    bool pending() const { return _timer.isActive(); }
    /// Writes a change that waits for its interval now, and waits for the write (tests).
    void write_pending();
    /// Number of copies written so far.
    int writes() const;

    QString document_path() const;

private:
    void _write_now();
    void _write(const core::elements::Board& board, const std::optional<QString>& original, long long generation);

    QString _folder;
    Source _source;
    std::unique_ptr<QLockFile> _lock;
    bool _active = false;
    QTimer _timer;
    std::thread _worker;
    std::atomic<bool> _running{false};
    mutable std::mutex _io;
    long long _generation = 0;  // UI thread: bumped by discard
    long long _discarded = 0;   // under _io: writes of older generations are dropped
    qint64 _image_key = 0;      // under _io: the image last written
    int _writes = 0;            // under _io
};

}  // namespace tarnis::app
