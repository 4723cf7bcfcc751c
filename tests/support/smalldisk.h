#pragma once
// Write failures for tests: a small tmpfs that can be filled (root only), and a file size
// limit that makes every write past it fail in this process.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tarnis::testing {

/// A tmpfs of `bytes` mounted in a fresh temporary folder for the object's life. mounted() is
/// false (and why_not() says why) when this process may not mount, for example when not root.
class SmallDisk {
public:
    explicit SmallDisk(std::uint64_t bytes = 2u << 20)
    {
        if (::geteuid() != 0) {
            _why_not = "mounting a small tmpfs needs root";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", _dir.path().toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
            0) {
            _why_not = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        _mounted = true;
    }
    ~SmallDisk()
    {
        if (_mounted)
            ::umount2(_dir.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return _mounted; }
    const std::string& why_not() const { return _why_not; }
    QString path() const { return _dir.path(); }
    QString file(const QString& name) const { return QDir(_dir.path()).filePath(name); }

    /// Fills the disk with a filler file so that about `free_bytes` stay free.
    void fill_leaving(std::uint64_t free_bytes)
    {
        const QByteArray filler_path = file(QStringLiteral(".filler")).toLocal8Bit();
        int fd = ::open(filler_path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        static const std::string chunk(1 << 16, 'f');
        std::uint64_t size = 0;
        for (;;) {
            ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n <= 0)
                break;
            size += static_cast<std::uint64_t>(n);
        }
        for (;;) {  // the last partial chunk
            ssize_t n = ::write(fd, chunk.data(), 1);
            if (n <= 0)
                break;
            size += 1;
        }
        ::ftruncate(fd, static_cast<off_t>(size > free_bytes ? size - free_bytes : 0));
        ::close(fd);
    }

    /// Lists the folder's entries apart from the filler.
    QStringList entries() const
    {
        QStringList list = QDir(_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        list.removeAll(QStringLiteral(".filler"));
        return list;
    }

private:
    QTemporaryDir _dir;
    bool _mounted = false;
    std::string _why_not;
};

/// While alive, no file written by this process can grow past `bytes`: every write beyond fails
/// (EFBIG; the SIGXFSZ signal is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_old);
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _old;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _old_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    /// Command line prefix that runs a program under the same limit (sh, limit in KiB blocks
    /// of 512 bytes as dash counts them).
    static QStringList shell_prefix(std::uint64_t bytes)
    {
        return {QStringLiteral("-c"),
                QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(bytes / 512)};
    }

private:
    rlimit _old{};
    void (*_old_handler)(int) = nullptr;
};

}  // namespace tarnis::testing
