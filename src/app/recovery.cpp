/*
 * Keeps an on-disk copy of a changing board by means of a single-shot timer and one worker thread.
 * changed() arms the timer, _write_now() takes the board on the UI thread, and _write() puts the
 * files down on the worker while holding _io, the mutex that read() and discard() also take.
 * Generation numbers let discard() cancel a write that has begun but not yet reached the files.
 */
#include "app/recovery.h"

#include "core/common/logging.h"
#include "core/filemanager/boardfiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tarnis::app {

namespace {

const char* const kDocument = "board.json";
const char* const kImage = "board.png";
const char* const kOriginal = "original.txt";

// QSaveFile writes to a temporary file that replaces the target on commit(), so a crash midway
// leaves the old file whole. A failed write() makes commit() return false, so one result covers
// both.
bool write_atomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

}  // namespace

RecoveryCopy::RecoveryCopy(const QString& folder, Source source, QObject* parent)
    : QObject(parent), _folder(folder), _source(std::move(source))
{
    QDir().mkpath(_folder);
    _lock = std::make_unique<QLockFile>(QDir(_folder).filePath(QStringLiteral("lock")));
    _lock->setStaleLockTime(0);  // a killed instance's lock is taken over at once
    _active = _lock->tryLock(0);
    if (!_active)
        qCWarning(lcApp) << "Another instance keeps the recovery copy in" << _folder;
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &RecoveryCopy::_write_now);
}

RecoveryCopy::~RecoveryCopy()
{
    // The worker uses this object's members, and destroying a joinable std::thread would end the
    // program.
    wait();
}

QString RecoveryCopy::document_path() const
{
    return QDir(_folder).filePath(QString::fromLatin1(kDocument));
}

bool RecoveryCopy::exists() const
{
    return _active && QFile::exists(document_path());
}

std::optional<RecoveryCopy::Recovered> RecoveryCopy::read() const
{
    if (!exists())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(_io);
    Recovered recovered;
    try {
        recovered.board = core::filemanager::read_board_file(document_path().toStdString(), true, false).board;
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "The recovery copy cannot be read:" << e.what();
        return std::nullopt;
    }
    QFile original(QDir(_folder).filePath(QString::fromLatin1(kOriginal)));
    if (original.open(QIODevice::ReadOnly)) {
        const QString path = QString::fromUtf8(original.readAll());
        // _write() stores an empty file when the board has no original, so empty text stays
        // nullopt.
        if (!path.isEmpty())
            recovered.original = path;
    }
    return recovered;
}

void RecoveryCopy::changed()
{
    // A running timer is not restarted, so steady editing cannot put the write off: changes at 0,
    // 500 and 1900 ms give one write at about 2000 ms.
    if (_active && !_timer.isActive())
        _timer.start(kIntervalMs);
}

void RecoveryCopy::_write_now()
{
    if (_running) {
        // The previous copy is still being written: this one follows a little later.
        _timer.start(kIntervalMs / 10);
        return;
    }
    if (_worker.joinable())
        _worker.join();
    // A deep copy on the UI thread; serialising and writing happen on the worker.
    auto [board, original] = _source();
    // Set before the thread starts; otherwise a quick worker's false could be overwritten and
    // later writes would be postponed for good.
    _running = true;
    _worker = std::thread([this, board = std::move(board), original = std::move(original), g = _generation] {
        _write(board, original, g);
        _running = false;
    });
}

void RecoveryCopy::_write(const core::elements::Board& board, const std::optional<QString>& original,
                          long long generation)
{
    const std::string document = core::filemanager::board_document_text(board);
    std::lock_guard<std::mutex> lock(_io);
    // A write begun at generation 0 is dropped here once discard() has set _discarded to 1; if the
    // write got the mutex first, discard() waits and then removes its files.
    if (generation < _discarded)
        return;
    const QDir folder(_folder);
    const QString image_path = folder.filePath(QString::fromLatin1(kImage));
    bool ok = true;
    if (!board.has_image()) {
        QFile::remove(image_path);
        _image_key = 0;
    } else if (board.image.cacheKey() != _image_key || !QFile::exists(image_path)) {
        QSaveFile image(image_path);
        ok = image.open(QIODevice::WriteOnly) && board.image.save(&image, "PNG") && image.commit();
        // After a failure the old key stays, so the next write tries the image again.
        if (ok)
            _image_key = board.image.cacheKey();
    }
    ok = ok && write_atomically(folder.filePath(QString::fromLatin1(kOriginal)), original.value_or(QString()).toUtf8());
    // The document last: its presence means a complete copy.
    ok = ok && write_atomically(folder.filePath(QString::fromLatin1(kDocument)), QByteArray::fromStdString(document));
    if (ok)
        ++_writes;
    else
        qCWarning(lcApp) << "The recovery copy cannot be written in" << _folder;
}

void RecoveryCopy::discard()
{
    if (!_active)
        return;
    _timer.stop();
    ++_generation;
    std::lock_guard<std::mutex> lock(_io);
    _discarded = _generation;
    const QDir folder(_folder);
    // The document goes first: exists() looks only for it, so an interrupted removal leaves no
    // copy on offer.
    for (const char* name : {kDocument, kImage, kOriginal})
        QFile::remove(folder.filePath(QString::fromLatin1(name)));
    _image_key = 0;
}

void RecoveryCopy::wait()
{
    if (_worker.joinable())
        _worker.join();
}

void RecoveryCopy::write_pending()
{
    if (!_timer.isActive())
        return;
    _timer.stop();
    // Joining first guarantees _running is false, so _write_now() writes instead of rearming the
    // timer.
    wait();
    _write_now();
    wait();
}

int RecoveryCopy::writes() const
{
    std::lock_guard<std::mutex> lock(_io);
    return _writes;
}

}  // namespace tarnis::app
