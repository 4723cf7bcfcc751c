/*
 * Reads whole files under a size limit, and replaces files so that the target holds either its old
 * content or the complete new one. Reading goes from a check by name to an open and then a loop
 * bounded by the size the check found. Writing has two routes: AtomicFile streams through a
 * QSaveFile, while replace_file takes over a finished temporary file. Both sync the data first,
 * rename second and, outside Windows, sync the folder last. In AtomicFile, _open tells whether
 * there is still a temporary file to drop.
 */
#include "core/common/files.h"

#include "core/common/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnis::files {

namespace {

// Rounds down to whole mebibytes: 4194304 gives "4 MiB" and 1500000 gives "1 MiB". Below 1048576
// the exact byte count is printed.
std::string mebibytes(std::uint64_t bytes)
{
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

#ifndef _WIN32
// Makes a rename in `folder` durable; errors of file systems that cannot sync folders are ignored.
void sync_folder(const std::string& folder)
{
    // A folder that cannot be opened is skipped without an error, because the rename has already
    // taken place when this runs.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
#endif

}  // namespace

// Asks the system about the path without opening it, so a FIFO, whose open can block until a
// writer appears, is turned away first. A file of exactly max_bytes passes.
std::uint64_t check_regular_file(const std::string& path, std::uint64_t max_bytes, const char* what)
{
    const std::string prefix = std::string("Cannot read ") + what + " " + path + ": ";
#ifdef _WIN32
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists())
        throw OSError(prefix + "No such file or directory");
    if (!info.isFile())
        throw OSError(prefix + "not a regular file");
    const std::uint64_t size = static_cast<std::uint64_t>(info.size());
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw OSError(prefix + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw OSError(prefix + "not a regular file");
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
#endif
    if (size > max_bytes)
        throw OSError(prefix + "the file is larger than " + mebibytes(max_bytes));
    return size;
}

// Allocates only after the size is known to be within max_bytes, reads up to that size, then
// probes for one more byte. With a checked size of 10, ten bytes and the end of the file are
// accepted, while an eleventh byte raises OSError.
std::string read_regular_file(const std::string& path, std::uint64_t max_bytes, const char* what)
{
    const std::uint64_t size = check_regular_file(path, max_bytes, what);
    const std::string prefix = std::string("Cannot read ") + what + " " + path + ": ";
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw OSError(prefix + file.errorString().toStdString());
    // The file was checked by name; check what was opened (it may have been swapped meanwhile).
    if (file.isSequential())
        throw OSError(prefix + "not a regular file");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    // read() may deliver less than asked for, so the loop goes on until the buffer is full or the
    // end comes early.
    while (done < bytes.size()) {
        const qint64 n = file.read(bytes.data() + done, static_cast<qint64>(bytes.size() - done));
        if (n < 0)
            throw OSError(prefix + file.errorString().toStdString());
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // Drops the zero bytes that were never filled when the file ended before the checked size.
    bytes.resize(done);
    char extra = 0;
    // Only 0 means the end here: 1 is a byte beyond the checked size and -1 a read error, and both
    // are refused.
    if (file.read(&extra, 1) != 0)
        throw OSError(prefix + "the file changed while it was read");
    return bytes;
}

void check_replaceable(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    if (info.exists() && !info.isFile())
        throw OSError("Cannot write " + path + ": not a regular file");
}

// The check precedes the open, so a device or folder is refused before a temporary file is
// created. When the constructor throws, the destructor does not run; the QSaveFile is then
// released by its unique_ptr.
AtomicFile::AtomicFile(const std::string& path)
    : _path(path), _file(std::make_unique<QSaveFile>(QString::fromStdString(path)))
{
    check_replaceable(path);
    // Unbuffered: every write reaches the system at once, so its failure is seen where it
    // happens (a buffered QSaveFile loses the error of its final flush).
    if (!_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(_file->errorString().toStdString());
    _open = true;
}

AtomicFile::~AtomicFile()
{
    cancel();
}

// Cancels before throwing, so after a failure the object counts as closed and later write() or
// commit() calls throw as well. The reason arrives as a finished string, which cancel() cannot
// change.
void AtomicFile::fail(const std::string& reason)
{
    cancel();
    throw OSError("Cannot write " + _path + ": " + reason);
}

void AtomicFile::write(const char* data, std::size_t size)
{
    if (!_open)
        throw OSError("Cannot write " + _path + ": the file is closed");
    // A write may take only part of the data, so data and size move on by what was accepted. Zero
    // counts as failure, since the loop would otherwise not end.
    while (size > 0) {
        const qint64 n = _file->write(data, static_cast<qint64>(size));
        if (n <= 0 || _file->error() != QFileDevice::NoError)
            fail(_file->errorString().toStdString());
        data += n;
        size -= static_cast<std::size_t>(n);
        // Counts bytes handed over, not the length of the file: seeking back to patch a 16-byte
        // header adds those 16 bytes again.
        _written += static_cast<std::uint64_t>(n);
    }
}

void AtomicFile::seek(std::uint64_t position)
{
    if (!_open || !_file->seek(static_cast<qint64>(position)))
        fail(_file->errorString().toStdString());
}

std::uint64_t AtomicFile::position() const
{
    return static_cast<std::uint64_t>(_file->pos());
}

// The sync needs the open handle, so it comes before QSaveFile::commit(), which closes the file
// and renames it over the target. Renaming first could leave the target's name on incomplete data
// after a crash.
void AtomicFile::commit()
{
    if (!_open)
        throw OSError("Cannot write " + _path + ": the file is closed");
    if (!_file->flush() || _file->error() != QFileDevice::NoError)
        fail(_file->errorString().toStdString());
#ifdef _WIN32
    if (::_commit(_file->handle()) != 0)
        fail(std::strerror(errno));
#else
    if (::fsync(_file->handle()) != 0)
        fail(std::strerror(errno));
#endif
    // Cleared first, so that the destructor's cancel() leaves the finished QSaveFile alone, also
    // when the commit below fails.
    _open = false;
    if (!_file->commit())
        throw OSError("Cannot write " + _path + ": " + _file->errorString().toStdString());
#ifndef _WIN32
    sync_folder(QFileInfo(QString::fromStdString(_path)).absolutePath().toStdString());
#endif
}

// Does nothing once _open is false, so it may be called repeatedly, after commit() and from the
// destructor.
void AtomicFile::cancel()
{
    if (_open) {
        _open = false;
        _file->cancelWriting();
        _file->commit();  // with writing cancelled: removes the temporary file, keeps the target
    }
}

// Pads a random 64-bit number to 16 hex digits, so "a.ini" gives a name like
// ".a.ini.00000000000004d2.part". No file is created here; that is left to the caller.
std::string temporary_path_beside(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    for (int attempt = 0;; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(info.fileName())
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const QString candidate = info.absoluteDir().filePath(name);
        if (!QFileInfo::exists(candidate) || attempt > 100)
            return candidate.toStdString();
    }
}

void replace_file(const std::string& temp, const std::string& target)
{
    // Throws on every call, so the code after it runs only on success. The reason is built before
    // the call, so removing the file cannot alter an errno text.
    auto fail = [&](const std::string& reason) {
        QFile::remove(QString::fromStdString(temp));
        throw OSError("Cannot write " + target + ": " + reason);
    };
    if (const QFileInfo info(QString::fromStdString(target)); info.exists() && !info.isFile())
        fail("not a regular file");
#ifdef _WIN32
    {
        // _commit needs a handle with write access, hence ReadWrite. The inner block closes the
        // file before it is moved.
        QFile file(QString::fromStdString(temp));
        if (!file.open(QIODevice::ReadWrite) || ::_commit(file.handle()) != 0)
            fail(file.errorString().toStdString());
    }
    if (!MoveFileExW(reinterpret_cast<const wchar_t*>(QString::fromStdString(temp).utf16()),
                     reinterpret_cast<const wchar_t*>(QString::fromStdString(target).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("the file could not be replaced");
#else
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(std::strerror(errno));
    // The replaced file keeps its permissions.
    if (struct stat old{}; ::stat(target.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    const bool synced = ::fsync(fd) == 0;
    // Saved at once, because close() may overwrite errno.
    const int sync_error = errno;
    ::close(fd);
    if (!synced)
        fail(std::strerror(sync_error));
    // rename() swaps the name in one step, but only within one file system, which is why temp has
    // to lie beside target.
    if (::rename(temp.c_str(), target.c_str()) != 0)
        fail(std::strerror(errno));
    sync_folder(QFileInfo(QString::fromStdString(target)).absolutePath().toStdString());
#endif
}

// If write() or commit() throws, the temporary file is dropped and path keeps its old content.
void write_file_atomically(const std::string& path, std::string_view bytes)
{
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

}  // namespace tarnis::files
