#pragma once
// Files from outside and files the program writes: only regular files of a bounded size are
// read; every write, flush and sync is checked and a file is replaced only when complete.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QSaveFile;

namespace tarnis::files {

/// Bounds per kind of file read from outside.
constexpr std::uint64_t kMaxSettingsFileBytes = 4ull << 20;  ///< INI files
constexpr std::uint64_t kMaxOptionsFileBytes = 16ull << 20;  ///< product options, schemas
constexpr std::uint64_t kMaxDocumentBytes = 1ull << 30;      ///< board documents (text)
constexpr std::uint64_t kMaxImageFileBytes = 256ull << 20;   ///< board pictures

/// Size of the regular file at `path` (symbolic links followed). OSError "Cannot read <what>
/// <path>: ..." when it is missing, not a regular file (folder, FIFO, device) or larger than
/// `max_bytes`.
std::uint64_t check_regular_file(const std::string& path, std::uint64_t max_bytes, const char* what);

/// The bytes of a regular file of at most `max_bytes` (check_regular_file); a file that grows
/// past the bound while it is read is refused too.
std::string read_regular_file(const std::string& path, std::uint64_t max_bytes, const char* what);

/// OSError "Cannot write <path>: not a regular file" when `path` names something other than a
/// regular file (a device, a FIFO, a folder; links followed): replacing it would destroy it.
void check_replaceable(const std::string& path);

/// Writes a file through a temporary file in the same folder that replaces `path` only in
/// commit(), after every write, the flush and the sync succeeded. Any failure is an OSError
/// "Cannot write <path>: <reason>" and leaves `path` as it was (also when it is not a regular
/// file, see check_replaceable); a writer destroyed without
/// commit() removes its temporary file.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(const char* data, std::size_t size);
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
    /// Bytes written so far.
    std::uint64_t size() const { return _written; }
    /// Moves the write position (for writers that patch headers); OSError on failure.
    void seek(std::uint64_t position);
    std::uint64_t position() const;
    /// Flushes, syncs and replaces the target.
    void commit();
    /// Drops the temporary file; the target stays as it was.
    void cancel();

    const std::string& path() const { return _path; }

private:
    [[noreturn]] void fail(const std::string& reason);

    std::string _path;
    std::unique_ptr<QSaveFile> _file;
    std::uint64_t _written = 0;
    bool _open = false;
};

/// A name for a temporary file in the folder of `path` that no file has (".<name>.XXXXXX.part").
std::string temporary_path_beside(const std::string& path);

/// Syncs the complete file `temp` and puts it in place of `target` (one rename in the same
/// folder). On failure `temp` is removed, `target` stays as it was, and OSError "Cannot write
/// <target>: <reason>" is raised.
void replace_file(const std::string& temp, const std::string& target);

/// AtomicFile in one call.
void write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace tarnis::files
