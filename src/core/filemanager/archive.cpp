#include "core/filemanager/archive.h"

#include "core/common/logging.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <memory>
#include <set>

namespace tarnis::core::filemanager {

namespace {

// Folders of unpacked archives; removed when the program ends.
struct ExtractionFolders {
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
};

ExtractionFolders& extraction_folders()
{
    static ExtractionFolders instance;
    return instance;
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_message(zip_t* z)
{
    return z ? zip_strerror(z) : "unknown error";
}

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
    auto cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

void extract_member(zip_t* z, zip_uint64_t index, const std::string& name, const QString& target,
                    std::uint64_t& budget)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z, index, 0));
    if (!in)
        throw ArchiveError("Cannot unpack archive member " + name + ": " + zip_message(z));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw OSError("Cannot write " + target.toStdString() + ": " + out.errorString().toStdString());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0)
            throw ArchiveError("Cannot unpack archive member " + name + ": " + zip_file_strerror(in.get()));
        if (n == 0)
            break;
        if (static_cast<std::uint64_t>(n) > budget)
            throw ArchiveError("The archive unpacks to too many bytes (member " + name + ")");
        budget -= static_cast<std::uint64_t>(n);
        if (out.write(buffer.data(), n) != n)
            throw OSError("Cannot write " + target.toStdString() + ": " + out.errorString().toStdString());
    }
    if (!out.flush())
        throw OSError("Cannot write " + target.toStdString() + ": " + out.errorString().toStdString());
}

}  // namespace

std::pair<std::string, std::vector<std::string>> unpack_archive(const std::string& path, std::uint64_t max_bytes)
{
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> z(zip_open(path.c_str(), ZIP_RDONLY, &code));
    if (!z) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = "Cannot open archive " + path + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ArchiveError(message);
    }

    // Check every member before anything is written.
    struct Member {
        zip_uint64_t index;
        std::string name, base;
    };
    std::vector<Member> members;
    std::set<std::string> seen;
    std::uint64_t declared = 0;
    zip_int64_t count = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw ArchiveError("Cannot read archive " + path + ": " + zip_message(z.get()));
        std::string name = st.name;
        if (unsafe_name(name))
            throw ArchiveError("Refusing archive member " + name + ": its name leaves the archive's folder");
        std::string base = base_name(name);
        if (base.empty())
            continue;  // a folder entry
        if (!seen.insert(base).second)
            throw ArchiveError("Refusing archive member " + name + ": another member has the same name");
        if (st.valid & ZIP_STAT_SIZE) {
            if (st.size > max_bytes - declared)
                throw ArchiveError("The archive unpacks to too many bytes (member " + name + ")");
            declared += st.size;
        }
        members.push_back({static_cast<zip_uint64_t>(i), std::move(name), std::move(base)});
    }

    auto folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tarnis-board-XXXXXX")));
    if (!folder->isValid())
        throw OSError("Cannot create a temporary folder: " + folder->errorString().toStdString());
    const QDir dir(folder->path());
    std::vector<std::string> paths;
    std::uint64_t budget = max_bytes;
    for (const Member& m : members) {
        QString target = dir.filePath(QString::fromStdString(m.base));
        extract_member(z.get(), m.index, m.name, target, budget);  // folder removed on throw
        paths.push_back(target.toStdString());
    }
    std::string folder_path = folder->path().toStdString();
    extraction_folders().folders.push_back(std::move(folder));
    return {folder_path, paths};
}

void release_extraction_folder(const std::string& folder)
{
    auto& folders = extraction_folders().folders;
    for (auto it = folders.begin(); it != folders.end(); ++it)
        if ((*it)->path().toStdString() == folder) {
            folders.erase(it);
            return;
        }
}

void release_extraction_folders()
{
    extraction_folders().folders.clear();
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
    zip_source_keep(buffer);  // still ours after zip_close
    std::unique_ptr<zip_t, ZipCloser> archive(z);

    for (const auto& [name, bytes] : members) {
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
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
        throw ArchiveError("Cannot read the archive back");
    return out;
}

}  // namespace tarnis::core::filemanager
