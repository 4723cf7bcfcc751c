/*
 * Identifies the running platform, maps a platform to the relative path of a library file, and
 * checks the structure of such a file before it is loaded. native_library_file takes the names
 * that current_platform produces, while check_native_library needs only a path. The check reads
 * the ELF headers as plain bytes, so a file of either word size or byte order can be examined on
 * any host.
 */
#include "core/common/native.h"

#include "core/common/errors.h"
#include "core/common/files.h"

#include <QFile>

#include <QString>
#include <QSysInfo>

#include <cstdint>
#include <limits>

namespace tarnis {

Platform current_platform()
{
    Platform p;
#ifdef _WIN32
    p.system = "windows";
#else
    p.system = QSysInfo::kernelType().toLower().toStdString();
#endif
    p.machine = QSysInfo::currentCpuArchitecture().toStdString();
    // Qt calls 64-bit ARM "arm64", but native_library_file compares with "aarch64".
    if (p.machine == "arm64")
        p.machine = "aarch64";
    p.pointer_bits = static_cast<int>(sizeof(void*) * 8);
    return p;
}

std::string native_library_file(const std::string& family, const Platform& platform)
{
    if (platform.system == "windows")
        return family + (platform.pointer_bits == 32 ? "-win32/" : "-win64/") + family + ".dll";
    // Every machine other than aarch64 gets the "-debian" folder: family "foo" on x86_64 Linux
    // gives "foo-debian/libfoo.so".
    if (platform.system == "freebsd" || platform.system.find("linux") != std::string::npos)
        return family + (platform.machine == "aarch64" ? "-arm64/lib" : "-debian/lib") + family + ".so";
    throw NotImplementedError("Unsupported platform " + platform.system);
}

namespace {

// Builds the value from its least significant byte up, reading the bytes backwards for big-endian
// files: for 00 02, i = 0 reads the 02 and i = 1 the 00, giving 2. The caller must ensure that
// sizeof(T) bytes exist at `at`.
template <typename T>
T field(const QByteArray& bytes, qint64 at, bool little)
{
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const qint64 index = at + static_cast<qint64>(little ? i : sizeof(T) - 1 - i);
        const auto byte = static_cast<unsigned char>(bytes[static_cast<int>(index)]);
        value = static_cast<T>(value | (static_cast<T>(byte) << (8 * i)));
    }
    return value;
}

}  // namespace

void check_native_library(const std::string& path, const char* what)
{
    const std::string prefix = std::string("Cannot load ") + what + " " + path + ": ";
    std::uint64_t size = 0;
    try {
        size = files::check_regular_file(path, std::numeric_limits<std::uint64_t>::max(), what);
    } catch (const OSError& e) {
        const std::string text = e.what();
        // Keeps only the reason, since the prefix already names the path. The search starts behind
        // the path because the path may itself contain ": ".
        const auto colon = text.find(": ", text.find(path) + path.size());
        throw OSError(prefix + (colon == std::string::npos ? text : text.substr(colon + 2)));
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw OSError(prefix + file.errorString().toStdString());
    const QByteArray head = file.read(64);
    if (!head.startsWith("\x7f"
                         "ELF"))
        return;  // not ELF: the loader judges it
    auto truncated = [&] { throw OSError(prefix + "the file is truncated (" + std::to_string(size) + " bytes)"); };
    // A 32-bit ELF header takes 52 bytes and a 64-bit one 64; the field reads below rely on both
    // size checks.
    if (head.size() < 52)
        truncated();
    const bool is64 = head[4] == 2;
    const bool little = head[5] == 1;
    if (is64 && head.size() < 64)
        truncated();
    const std::uint64_t phoff = is64 ? field<std::uint64_t>(head, 32, little) : field<std::uint32_t>(head, 28, little);
    const std::uint64_t shoff = is64 ? field<std::uint64_t>(head, 40, little) : field<std::uint32_t>(head, 32, little);
    const std::uint16_t phentsize = field<std::uint16_t>(head, is64 ? 54 : 42, little);
    const std::uint16_t phnum = field<std::uint16_t>(head, is64 ? 56 : 44, little);
    const std::uint16_t shentsize = field<std::uint16_t>(head, is64 ? 58 : 46, little);
    const std::uint16_t shnum = field<std::uint16_t>(head, is64 ? 60 : 48, little);
    // Both tables must end inside the file: 10 program headers of 56 bytes at offset 64 need at
    // least 624 bytes.
    if (phoff + std::uint64_t(phentsize) * phnum > size || shoff + std::uint64_t(shentsize) * shnum > size)
        truncated();
    if (!file.seek(static_cast<qint64>(phoff)))
        truncated();
    const QByteArray table = file.read(static_cast<qint64>(phentsize) * phnum);
    if (table.size() != static_cast<int>(phentsize) * phnum)
        truncated();
    for (std::uint16_t i = 0; i < phnum; ++i) {
        const qint64 at = static_cast<qint64>(i) * phentsize;
        const std::uint32_t type = field<std::uint32_t>(table, at, little);
        if (type != 1)  // PT_LOAD
            continue;
        const std::uint64_t offset =
            is64 ? field<std::uint64_t>(table, at + 8, little) : field<std::uint32_t>(table, at + 4, little);
        const std::uint64_t filesz =
            is64 ? field<std::uint64_t>(table, at + 32, little) : field<std::uint32_t>(table, at + 16, little);
        // Uses the size in the file, not in memory: the loader fills the rest of a segment (such
        // as .bss) with zeros, so a larger memory size is no sign of truncation.
        if (offset + filesz > size)
            truncated();
    }
}

}  // namespace tarnis
