#pragma once
// ZIP archives of board files: safe unpacking into a fresh temporary folder and building an
// archive of stored members in memory.

#include "core/common/errors.h"
#include "core/common/files.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnis::core::filemanager {

/// A file that is no readable archive, or holds members that must not be unpacked.
class ArchiveError : public OSError {
public:
    using OSError::OSError;
    const char* kind() const noexcept override { return "ArchiveError"; }
};

/// Most bytes that the members of one archive may unpack to, in all.
constexpr std::uint64_t kMaxUnpackedBytes = 2ull << 30;

/// Unpacks every file member of the archive at `path`, under its base name, into a new uniquely
/// named folder below the system's temporary folder, and returns that folder and the unpacked
/// paths in archive order. Refuses (ArchiveError naming the member) members whose names are
/// absolute or contain "..", two members with the same base name, and archives that would
/// unpack to more than `max_bytes`; the folder is removed again on any failure. The
/// folder is kept until release_extraction_folder() or the end of the program.
std::pair<std::string, std::vector<std::string>> unpack_archive(const std::string& path,
                                                                std::uint64_t max_bytes = kMaxUnpackedBytes);

/// A board archive opened for loading: every member is checked as by unpack_archive; the first
/// ".json" member (archive order) is read straight from the archive by read_document(), at most
/// `max_document_bytes` of it; every other member is unpacked into a new temporary folder, which
/// is removed with the object unless keep() was called. OSError "The archive ... holds no .json
/// document" when there is none; ArchiveError for a document member larger than the bound.
class BoardArchive {
public:
    explicit BoardArchive(const std::string& path, std::uint64_t max_document_bytes = files::kMaxDocumentBytes,
                          std::uint64_t max_bytes = kMaxUnpackedBytes);
    ~BoardArchive();
    BoardArchive(const BoardArchive&) = delete;
    BoardArchive& operator=(const BoardArchive&) = delete;

    /// The folder of the unpacked members.
    const std::string& folder() const { return _folder; }
    /// Where the document member would lie in the folder (it is not written there).
    const std::string& document_path() const { return _document_path; }
    /// The document member's bytes.
    std::string read_document();
    /// The document member piece by piece, for readers that must not be thrown through: the
    /// next up to `size` bytes into `buffer`, 0 at the end and after a failure, which
    /// check_document_pieces() then raises (ArchiveError as read_document()).
    std::size_t read_document_piece(char* buffer, std::size_t size) noexcept;
    void check_document_pieces() const;
    /// Keeps the folder until release_extraction_folder() or the end of the program.
    void keep();

private:
    struct State;
    std::unique_ptr<State> _state;
    std::string _folder, _document_path;
};

/// Removes the unpack folders that processes which no longer run left in the temporary folder
/// (after a kill, for instance). Done once by the first unpack of a process.
void remove_stale_extraction_folders();

/// Removes a folder made by unpack_archive now.
void release_extraction_folder(const std::string& folder);

/// Removes every folder made by unpack_archive (done anyway when the program ends).
void release_extraction_folders();

/// The bytes of a ZIP archive holding `members` (name, content) in order, all stored
/// (method 0). ArchiveError on a failure of the archive writer.
QByteArray build_archive(const std::vector<std::pair<std::string, std::string_view>>& members);

/// A member given piece by piece: read() hands out up to `size` bytes, 0 at the end, and
/// throws on failure.
class MemberWriter {
public:
    virtual ~MemberWriter() = default;
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

/// Writes a ZIP archive of stored members at `path`: first `streamed` (name, content handed out
/// piece by piece, never held whole), then `members` (name, bytes). The archive is written
/// to a temporary file in the same folder, synced and only then put in place of `path`; on
/// any failure (OSError "Cannot write <path>: <reason>", or the error of the streamed member)
/// `path` stays as it was and no temporary file is left.
void write_archive(const std::string& path, const std::string& streamed_name, MemberWriter& streamed,
                   const std::vector<std::pair<std::string, std::string_view>>& members);

/// The checked atomic writer (core/common/files.h).
using files::write_file_atomically;

}  // namespace tarnis::core::filemanager
