#include "core/common/native.h"

#include "core/common/errors.h"

#include <QString>
#include <QSysInfo>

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
    if (p.machine == "arm64")
        p.machine = "aarch64";
    p.pointer_bits = static_cast<int>(sizeof(void*) * 8);
    return p;
}

std::string native_library_file(const std::string& family, const Platform& platform)
{
    if (platform.system == "windows")
        return family + (platform.pointer_bits == 32 ? "-win32/" : "-win64/") + family + ".dll";
    if (platform.system == "freebsd" || platform.system.find("linux") != std::string::npos)
        return family + (platform.machine == "aarch64" ? "-arm64/lib" : "-debian/lib") + family + ".so";
    throw NotImplementedError("Unsupported platform " + platform.system);
}

}  // namespace tarnis
