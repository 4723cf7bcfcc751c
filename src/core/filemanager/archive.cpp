/*
 * Unpacks zip archives into temporary folders and writes new archives whose members are stored
 * uncompressed. Reading starts in open_checked(), which checks the names and declared sizes of the
 * members; they are then copied out under a budget of bytes that really arrive. BoardArchive
 * differs from unpack_archive() in leaving its .json document inside the archive, to be read whole
 * or in pieces. A folder belongs to one object until it moves to a process-wide list. Writing goes
 * to a temporary file that then replaces the target, or to a byte array in memory.
 */
#include "core/filemanager/archive.h"

#include "core/common/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <zip.h>

#include <memory>
#include <set>

namespace tarnis::core::filemanager {

namespace {

// Folders of unpacked archives; removed when the program ends.
struct ExtractionFolders {
    // Destroying a QTemporaryDir deletes its folder from disk, so dropping an entry deletes the
    // unpacked files.
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
};

ExtractionFolders& extraction_folders()
{
    static ExtractionFolders instance;
    return instance;
}

struct ZipCloser {
    // Discarding closes the archive without writing, which suits both an archive opened for
    // reading and a half-built one given up after an error.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_message(zip_t* z)
{
    // Copied into a string of its own because the text belongs to the archive handle and is lost
    // when that is discarded.
    return z ? zip_strerror(z) : "unknown error";
}

// Two dots in a row are refused anywhere, so "a..b.json" is refused too. Backslashes and drive
// letters count on every platform, whichever system made the archive.
bool unsafe_name(const std::string& name)
{
    if (name.find("..") != std::string::npos)
        return true;
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return true;
    return name.size() >= 2 && name[1] == ':';  // a drive letter
}

std::string base_name(const std::string& name)
{
    // Both separators count on every platform. A name that ends in one gives an empty result, by
    // which open_checked() knows a folder entry.
    auto cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Callers set errno to 0 before the operation, so a nonzero value belongs to it. It is read first
// because the Qt calls below may change it.
std::string system_error(const QFileDevice& file)
{
    // Qt says "Unknown error" for some failures the system names well.
    const int code = errno;
    const QString qt = file.errorString();
    return (qt.isEmpty() || qt == QLatin1String("Unknown error")) && code != 0 ? std::strerror(code) : qt.toStdString();
}

// Copies one member into a new file and takes the bytes written from budget, which the caller
// shares among its members. After a throw a partly written file may remain; it goes with the
// caller's temporary folder.
void extract_member(zip_t* z, zip_uint64_t index, const std::string& name, const QString& target, std::uint64_t& budget)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z, index, 0));
    if (!in)
        throw ArchiveError("Cannot unpack archive member " + name + ": " + zip_message(z));
    QFile out(target);
    const std::string where = "Cannot unpack archive member " + name + " into " + target.toStdString() + ": ";
    errno = 0;
    // NewOnly refuses an existing file, so names that differ only in case do not overwrite each
    // other on a file system that ignores case. Unbuffered lets a full disk show in write() and
    // not at closing, where it would go unnoticed.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        throw OSError(where + system_error(out));
    std::vector<char> buffer(1 << 16);
    for (;;) {
        // Reading goes on until 0, because libzip compares the checksum at the end of the member
        // and reports a mismatch as a negative count.
        zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0)
            throw ArchiveError("Cannot unpack archive member " + name + ": " + zip_file_strerror(in.get()));
        if (n == 0)
            break;
        // Tested before the subtraction because budget is unsigned and would wrap to a huge value.
        // With 100 bytes left, a piece of 101 is refused.
        if (static_cast<std::uint64_t>(n) > budget)
            throw ArchiveError("The archive unpacks to too many bytes (member " + name + ")");
        budget -= static_cast<std::uint64_t>(n);
        errno = 0;
        if (out.write(buffer.data(), n) != n)
            throw OSError(where + system_error(out));
    }
}

struct Member {
    zip_uint64_t index;
    std::string name, base;
    std::uint64_t size = 0;  // 0 when the archive does not say
};

struct CheckedArchive {
    std::unique_ptr<zip_t, ZipCloser> z;
    std::vector<Member> members;
};

// Opens the archive and checks every member before anything is read.
CheckedArchive open_checked(const std::string& path, std::uint64_t max_bytes)
{
    // Only a regular file: libzip would read a FIFO or a device without end.
    files::check_regular_file(path, std::numeric_limits<std::uint64_t>::max(), "archive");
    int code = 0;
    CheckedArchive archive;
    archive.z.reset(zip_open(path.c_str(), ZIP_RDONLY, &code));
    if (!archive.z) {
        // A failed zip_open() leaves no handle to ask, so the text is made from the returned code.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = "Cannot open archive " + path + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ArchiveError(message);
    }
    // Members are unpacked side by side under their base names, so "a/x.png" and "b/x.png" would
    // be the same file.
    std::set<std::string> seen;
    std::uint64_t declared = 0;
    zip_int64_t count = zip_get_num_entries(archive.z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw ArchiveError("Cannot read archive " + path + ": " + zip_message(archive.z.get()));
        std::string name = st.name;
        if (unsafe_name(name))
            throw ArchiveError("Refusing archive member " + name + ": its name leaves the archive's folder");
        std::string base = base_name(name);
        if (base.empty())
            continue;  // a folder entry
        if (!seen.insert(base).second)
            throw ArchiveError("Refusing archive member " + name + ": another member has the same name");
        std::uint64_t size = 0;
        // A member without a declared size is not counted here; the limits applied while its bytes
        // are read still hold.
        if (st.valid & ZIP_STAT_SIZE) {
            // Comparing with the room left avoids an overflowing sum, and declared never passes
            // max_bytes, so the difference cannot wrap. With a limit of 100 and 70 declared, a
            // member of 31 is refused.
            if (st.size > max_bytes - declared)
                throw ArchiveError("The archive unpacks to too many bytes (member " + name + ")");
            declared += st.size;
            size = st.size;
        }
        archive.members.push_back({static_cast<zip_uint64_t>(i), std::move(name), std::move(base), size});
    }
    return archive;
}

const char kFolderPrefix[] = "tarnis-board-";

// Folders of unpacked archives are named after the process that made them, so that those left
// by a killed process can be told from those still in use.
QString folder_template()
{
    // QTemporaryDir replaces the six X with random letters, as in "tarnis-board-1234-AbCdEf".
    // remove_stale_extraction_folders() takes this name apart, so the two must change together.
    return QDir::temp().filePath(
        QStringLiteral("%1%2-XXXXXX").arg(QLatin1String(kFolderPrefix)).arg(QCoreApplication::applicationPid()));
}

std::unique_ptr<QTemporaryDir> new_extraction_folder()
{
    static bool stale_removed = false;
    if (!stale_removed) {
        // Set before the cleaning, so it is tried once per process even if it throws.
        stale_removed = true;
        remove_stale_extraction_folders();
    }
    errno = 0;
    auto folder = std::make_unique<QTemporaryDir>(folder_template());
    if (!folder->isValid()) {
        const int code = errno;
        QString reason = folder->errorString();
        if ((reason.isEmpty() || reason == QLatin1String("Unknown error")) && code != 0)
            reason = QString::fromLocal8Bit(std::strerror(code));
        throw OSError("Cannot create a folder in the temporary folder " + QDir::tempPath().toStdString() + ": " +
                      reason.toStdString());
    }
    return folder;
}

bool is_json_member(const std::string& base)
{
    // The name must be longer than the ending, so ".json" alone does not count. Case matters:
    // "a.JSON" is no match.
    return base.size() > 5 && base.compare(base.size() - 5, 5, ".json") == 0;
}

}  // namespace

std::pair<std::string, std::vector<std::string>> unpack_archive(const std::string& path, std::uint64_t max_bytes)
{
    CheckedArchive archive = open_checked(path, max_bytes);
    auto folder = new_extraction_folder();
    const QDir dir(folder->path());
    std::vector<std::string> paths;
    // max_bytes is used twice: open_checked() holds it against the declared sizes, this budget
    // against the bytes that come out.
    std::uint64_t budget = max_bytes;
    for (const Member& m : archive.members) {
        QString target = dir.filePath(QString::fromStdString(m.base));
        extract_member(archive.z.get(), m.index, m.name, target, budget);  // folder removed on throw
        paths.push_back(target.toStdString());
    }
    // Taken before the move below, which leaves folder null.
    std::string folder_path = folder->path().toStdString();
    extraction_folders().folders.push_back(std::move(folder));
    return {folder_path, paths};
}

struct BoardArchive::State {
    // Fields are destroyed in reverse order, so pieces, declared later, is closed before the
    // archive it was opened from is discarded. Keep that order.
    CheckedArchive archive;
    std::unique_ptr<QTemporaryDir> folder;
    // Points into archive.members, so that vector must not change once the document is chosen.
    const Member* document = nullptr;
    std::uint64_t max_document_bytes = 0;
    // read_document_piece()
    std::unique_ptr<zip_file_t, ZipFileCloser> pieces;
    std::uint64_t pieces_read = 0;
    // Set at the end of the member and after a failure; later calls then return 0 at once.
    bool pieces_done = false;
    std::string pieces_error;
};

// The first .json member in archive order becomes the document; further ones are unpacked like
// ordinary files. The document itself is not written to disk here: _document_path only names its
// place in the folder.
BoardArchive::BoardArchive(const std::string& path, std::uint64_t max_document_bytes, std::uint64_t max_bytes)
    : _state(std::make_unique<State>())
{
    _state->archive = open_checked(path, max_bytes);
    for (const Member& m : _state->archive.members)
        if (is_json_member(m.base)) {
            _state->document = &m;
            break;
        }
    if (!_state->document)
        throw OSError("The archive " + path + " holds no .json document");
    // Tests the declared size only. A member that declares none counts as 0 and passes, and the
    // limit is applied again while reading. The shift turns bytes into MiB: 67108864 gives 64.
    if (_state->document->size > max_document_bytes)
        throw ArchiveError("The archive member " + _state->document->name + " is larger than " +
                           std::to_string(max_document_bytes >> 20) + " MiB, more than a board document may be");
    _state->folder = new_extraction_folder();
    const QDir dir(_state->folder->path());
    std::uint64_t budget = max_bytes;
    for (const Member& m : _state->archive.members)
        if (&m != _state->document)
            extract_member(_state->archive.z.get(), m.index, m.name, dir.filePath(QString::fromStdString(m.base)),
                           budget);
    _folder = _state->folder->path().toStdString();
    _document_path = dir.filePath(QString::fromStdString(_state->document->base)).toStdString();
    _state->max_document_bytes = max_document_bytes;
}

BoardArchive::~BoardArchive() = default;

// Opens the member anew, so each call gives the text from its start and does not disturb
// read_document_piece().
std::string BoardArchive::read_document()
{
    const Member& m = *_state->document;
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(_state->archive.z.get(), m.index, 0));
    if (!in)
        throw ArchiveError("Cannot unpack archive member " + m.name + ": " + zip_message(_state->archive.z.get()));
    std::string text;
    text.resize(static_cast<std::size_t>(m.size) + 1);  // one more: a member longer than it says is seen
    std::size_t done = 0;
    for (;;) {
        // The text is full, so the member is longer than declared. Its room is doubled plus 64
        // KiB, from 1 to 65538 bytes for example, but to at most one byte over the limit. If that
        // last byte is filled too, the document is too large.
        if (done == text.size()) {
            if (text.size() > _state->max_document_bytes)
                throw ArchiveError("The archive member " + m.name + " is larger than a board document may be");
            text.resize(std::min<std::uint64_t>(text.size() * 2 + (1 << 16), _state->max_document_bytes + 1));
        }
        const zip_int64_t n = zip_fread(in.get(), text.data() + done, text.size() - done);
        if (n < 0)
            throw ArchiveError("Cannot unpack archive member " + m.name + ": " + zip_file_strerror(in.get()));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

// Nothing may be thrown from here, so a failure returns 0 just like the end of the document. After
// the last piece the caller has to call check_document_pieces() to tell the two apart.
std::size_t BoardArchive::read_document_piece(char* buffer, std::size_t size) noexcept
{
    State& s = *_state;
    if (s.pieces_done)
        return 0;
    const Member& m = *s.document;
    try {
        // Opened by the first call and kept, so each piece goes on where the last one stopped.
        if (!s.pieces) {
            s.pieces.reset(zip_fopen_index(s.archive.z.get(), m.index, 0));
            if (!s.pieces)
                throw ArchiveError("Cannot unpack archive member " + m.name + ": " + zip_message(s.archive.z.get()));
        }
        std::size_t done = 0;
        // Until the piece is full or the member ends: the member's checksum is checked at its end.
        while (done < size) {
            const zip_int64_t n = zip_fread(s.pieces.get(), buffer + done, size - done);
            if (n < 0)
                throw ArchiveError("Cannot unpack archive member " + m.name + ": " + zip_file_strerror(s.pieces.get()));
            if (n == 0) {
                // done may be above 0 here: the last bytes are still returned, and the next call
                // gives 0.
                s.pieces_done = true;
                break;
            }
            done += static_cast<std::size_t>(n);
            s.pieces_read += static_cast<std::uint64_t>(n);
            if (s.pieces_read > s.max_document_bytes)
                throw ArchiveError("The archive member " + m.name + " is larger than a board document may be");
        }
        return done;
    } catch (const std::exception& e) {
        s.pieces_done = true;
        s.pieces_error = e.what();
        return 0;
    }
}

void BoardArchive::check_document_pieces() const
{
    // Only the text was kept, so the failure is raised as an ArchiveError whatever its first type
    // was.
    if (!_state->pieces_error.empty())
        throw ArchiveError(_state->pieces_error);
}

// Moves the folder to the process-wide list so that it outlives this object; otherwise it is
// deleted with the object. A second call finds no folder and does nothing.
void BoardArchive::keep()
{
    if (_state->folder)
        extraction_folders().folders.push_back(std::move(_state->folder));
}

void remove_stale_extraction_folders()
{
    const QDir temp = QDir::temp();
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QStringList entries =
        temp.entryList({QStringLiteral("%1*").arg(QLatin1String(kFolderPrefix))}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // "tarnis-board-1234-AbCdEf" gives 1234 and AbCdEf. A name with another number of parts,
        // or whose first part is not a positive number, is left alone.
        const QStringList parts = entry.mid(static_cast<int>(std::strlen(kFolderPrefix))).split(QLatin1Char('-'));
        bool is_pid = false;
        const long long pid = parts.size() == 2 ? parts[0].toLongLong(&is_pid) : 0;
        if (!is_pid || pid <= 0 || parts[0] == own)
            continue;
#ifndef _WIN32
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH means that
        // it does not; a refusal for lack of rights means that it lives.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;  // the process lives (or is not ours to ask)
        struct stat st {};
        if (::stat(temp.filePath(entry).toLocal8Bit().constData(), &st) != 0 || st.st_uid != ::getuid())
            continue;
#endif
        QDir(temp.filePath(entry)).removeRecursively();
    }
}

// The path has to be spelled as unpack_archive() returned it; an unknown one is ignored.
void release_extraction_folder(const std::string& folder)
{
    auto& folders = extraction_folders().folders;
    for (auto it = folders.begin(); it != folders.end(); ++it)
        if ((*it)->path().toStdString() == folder) {
            // Erasing deletes the folder and makes the iterator invalid, so the loop must not go
            // on.
            folders.erase(it);
            return;
        }
}

void release_extraction_folders()
{
    extraction_folders().folders.clear();
}

namespace {

// A libzip source that pulls a member from a MemberWriter; its failure is kept and raised
// again after the archive was given up.
struct StreamedSource {
    // libzip pulls the data only in zip_close(), so the writer must live until then.
    MemberWriter& writer;
    std::exception_ptr failure;
    zip_error_t error;

    static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<StreamedSource*>(user);
        switch (command) {
            case ZIP_SOURCE_OPEN:
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
                // FREE must delete nothing, because this object lives on the stack of
                // write_archive().
                return 0;
            case ZIP_SOURCE_READ:
                try {
                    return static_cast<zip_int64_t>(self->writer.read(static_cast<char*>(data), length));
                } catch (...) {
                    // A C++ exception must not pass through libzip's C code. It is kept, -1 makes
                    // zip_close() fail, and write_archive() then throws it again.
                    self->failure = std::current_exception();
                    zip_error_set(&self->error, ZIP_ER_INTERNAL, 0);
                    return -1;
                }
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(data);
                // Only the time is marked as valid. The size is left out because it is not known
                // before the writer has ended.
                zip_stat_init(st);
                st->mtime = std::time(nullptr);
                st->valid |= ZIP_STAT_MTIME;
                return sizeof(*st);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&self->error, data, length);
            case ZIP_SOURCE_SUPPORTS:
                // Seeking is not among the commands, so libzip can only read this source forward.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }
};

// Takes over data: the archive frees it once it is added, and this function frees it if adding
// fails. Null means that the source could not be made, so a caller can pass the result of a
// zip_source call directly.
void add_stored(zip_t* z, const std::string& name, zip_source_t* data)
{
    if (!data)
        throw ArchiveError("Cannot add " + name + " to the archive: " + zip_message(z));
    zip_int64_t index = zip_file_add(z, name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(data);
        throw ArchiveError("Cannot add " + name + " to the archive: " + zip_message(z));
    }
    if (zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
        throw ArchiveError("Cannot store " + name + " in the archive: " + zip_message(z));
}

}  // namespace

// The target is replaced only after the whole archive was written beside it, so a failure while
// writing leaves the old file as it was. The bytes behind members are not copied and must stay
// valid during the call.
void write_archive(const std::string& path_, const std::string& streamed_name, MemberWriter& streamed,
                   const std::vector<std::pair<std::string, std::string_view>>& members)
{
    // A link is followed: the file it names is replaced, the link stays.
    const QFileInfo info(QString::fromStdString(path_));
    const std::string path = info.isSymLink() ? info.symLinkTarget().toStdString() : path_;
    const std::string temp = files::temporary_path_beside(path);
    StreamedSource source{streamed, nullptr, {}};
    zip_error_init(&source.error);
    // Declared after source and before the archive's owner, so on a throw the archive is discarded
    // first, while the source and its error still exist.
    struct ErrorFini {
        zip_error_t& e;
        ~ErrorFini() { zip_error_fini(&e); }
    } error_fini{source.error};

    int code = 0;
    // ZIP_EXCL makes this fail if the temporary file already exists.
    zip_t* z = zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!z) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = "Cannot write " + path + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        throw OSError(message);
    }
    std::unique_ptr<zip_t, ZipCloser> archive(z);
    try {
        add_stored(z, streamed_name, zip_source_function(z, &StreamedSource::callback, &source));
        for (const auto& [name, bytes] : members)
            add_stored(z, name, zip_source_buffer(z, bytes.data(), static_cast<zip_uint64_t>(bytes.size()), 0));
    } catch (const ArchiveError& e) {
        throw OSError("Cannot write " + path + ": " + e.what());
    }
    // The sources are read and the file is written here, so errors of the streamed writer show up
    // at this point. After a failure the handle is still ours to discard.
    if (zip_close(z) != 0) {
        const std::string reason = zip_message(z);
        archive.reset();  // discards, removing libzip's own temporary file
        QFile::remove(QString::fromStdString(temp));
        // The writer's own exception says more than libzip's internal error and keeps its type.
        if (source.failure)
            std::rethrow_exception(source.failure);
        throw OSError("Cannot write " + path + ": " + reason);
    }
    // A successful zip_close() has already freed the handle, so the owner must not discard it
    // again.
    archive.release();
    files::replace_file(temp, path);
}

QByteArray build_archive(const std::vector<std::pair<std::string, std::string_view>>& members)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ArchiveError("Cannot create an archive: " + message);
    }
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> buffer_owner(buffer, zip_source_free);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!z) {
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ArchiveError("Cannot create an archive: " + message);
    }
    zip_error_fini(&error);
    // Opening took over one reference, which closing or discarding gives back. This second one
    // belongs to buffer_owner; without it the finished bytes would be gone before they are read.
    zip_source_keep(buffer);  // still ours after zip_close
    std::unique_ptr<zip_t, ZipCloser> archive(z);

    for (const auto& [name, bytes] : members) {
        // The final 0 tells libzip not to free the bytes. They are read in zip_close() and must
        // stay valid until then.
        zip_source_t* data = zip_source_buffer(z, bytes.data(), static_cast<zip_uint64_t>(bytes.size()), 0);
        if (!data)
            throw ArchiveError("Cannot add " + name + " to the archive: " + zip_message(z));
        zip_int64_t index = zip_file_add(z, name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(data);
            throw ArchiveError("Cannot add " + name + " to the archive: " + zip_message(z));
        }
        if (zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
            throw ArchiveError("Cannot store " + name + " in the archive: " + zip_message(z));
    }
    if (zip_close(z) != 0)
        throw ArchiveError("Cannot write the archive: " + zip_message(z));
    archive.release();

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
        throw ArchiveError("Cannot read the archive back");
    QByteArray out(static_cast<int>(st.size), Qt::Uninitialized);
    zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    // The array was not initialised, so a short read would leave undefined bytes at its end.
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
        throw ArchiveError("Cannot read the archive back");
    return out;
}

}  // namespace tarnis::core::filemanager
