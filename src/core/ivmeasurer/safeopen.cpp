/*
 * Opens a device handle and runs a fixed chain of compatibility checks on it against an INI file.
 * Early steps store the facts that later ones compare: the library version names the config
 * section holding the firmware masks, and the identity reply supplies controller name and firmware
 * version. Failed checks go through one reporting function, which either throws or, when forced,
 * ends the chain with the handle still open. The facts gathered up to that point are then copied
 * into the result.
 */
#include "core/ivmeasurer/safeopen.h"

#include "core/common/ini.h"
#include "core/common/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <array>
#include <regex>

namespace tarnis::core::ivmeasurer {

namespace {

std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

// Builds the argument text for the log line, for example 'X', '1.2', '3.0.1', ['3.0', '3.1-3.4'].
std::string facts_repr(const DeviceFacts& f)
{
    std::string masks = "[";
    for (size_t i = 0; i < f.firmwares.size(); ++i)
        masks += (i ? ", " : "") + quoted(f.firmwares[i]);
    masks += "]";
    return quoted(f.controller_name) + ", " + quoted(f.library_version) + ", " + quoted(f.firmware_version) + ", " +
           masks;
}

}  // namespace

ConfigNotFound::ConfigNotFound(const std::string& path) : ConfigError(path, quoted(path)) {}
BadConfig::BadConfig(const std::string& message) : ConfigError(message, quoted(message)) {}
GINFError::GINFError(const std::string& message) : SafeOpenError(message, quoted(message)) {}
BadControllerName::BadControllerName(const DeviceFacts& f) : SafeOpenError(facts_repr(f), facts_repr(f)) {}
BadFirmwareVersion::BadFirmwareVersion(const DeviceFacts& f) : SafeOpenError(facts_repr(f), facts_repr(f)) {}

void binding_log(int32_t level, const std::string& text, void* user_data)
{
    // The temporary wide string lives until the call returns, so the pointer is valid only during
    // the callback.
    halmer::_logging_callback(level, QString::fromStdString(text).toStdWString().c_str(), user_data);
}

std::unique_ptr<halmer::TrevoDeviceHandle> make_trevo_handle(const std::string& uri)
{
    // Opening is deferred so that the open happens in open_device(), where its failure can be
    // caught and logged.
    return std::make_unique<halmer::TrevoDeviceHandle>(uri, true);
}

namespace {

// (major, minor, bugfix, 1 without pre-release mark / 0 with, mark letter, mark number)
using VersionKey = std::array<long long, 6>;

std::optional<VersionKey> parse_version(const std::string& text)
{
    // At most 15 digits per number keeps std::stoll from overflowing.
    static const std::regex pattern(R"(^(\d{1,15})\.(\d{1,15})(?:\.(\d{1,15}))?(?:([ab])(\d{1,15}))?$)");
    std::smatch m;
    if (!std::regex_match(text, m, pattern))
        return std::nullopt;
    // A missing third number counts as 0, so "1.2" and "1.2.0" give the same key {1, 2, 0, 1, 0,
    // 0}.
    VersionKey key{std::stoll(m[1]), std::stoll(m[2]), m[3].matched ? std::stoll(m[3]) : 0, 1, 0, 0};
    // "1.2.0b3" becomes {1, 2, 0, 0, 'b', 3}. Arrays compare element by element, so the 0 in
    // fourth place sorts it below release 1.2.0, and 'a' marks sort below 'b' marks.
    if (m[4].matched)
        key = {key[0], key[1], key[2], 0, m[4].str()[0], std::stoll(m[5])};
    return key;
}

}  // namespace

bool _check_version(const std::string& mask, const std::string& version)
{
    const auto v = parse_version(version);
    if (!v)
        return false;
    // A dash makes the mask a range: "1.0-1.2" accepts 1.1.5 and 1.2.0 but not 1.2.1, and rejects
    // 1.0.0b1 as below the lower bound. A range with its bounds reversed accepts nothing.
    if (mask.find('-') != std::string::npos) {
        const size_t dash = mask.find('-');
        if (mask.find('-', dash + 1) != std::string::npos)
            return false;
        const auto lo = parse_version(mask.substr(0, dash));
        const auto hi = parse_version(mask.substr(dash + 1));
        return lo && hi && *lo <= *v && *v <= *hi;
    }
    const auto m = parse_version(mask);
    return m && *m == *v;
}

namespace {

// The checks of one open_device_safe call.
class _OpenManager {
public:
    // The log and the device are kept by reference, so both must outlive the manager.
    _OpenManager(bool force, const SafeOpenLog& log, halmer::TrevoDeviceHandle& device, std::string conf)
        : _force(force), _log(log), _device(device), _conf(std::move(conf))
    {
    }

    void checking_chain()
    {
        // The order matters, because check_name and check_firmware dereference optionals filled by
        // check_library_version and check_ginf. The && stops at the first false, which a check
        // returns only after a forced failure, so those optionals are set when they are read.
        open_device() && check_config() && check_library_version() && check_ginf() && check_name() && check_firmware();
    }

    bool status = true;
    std::optional<std::string> controller_name;
    std::optional<std::string> firmware_version;
    std::optional<std::string> library_version;
    std::vector<std::string> firmwares;

private:
    // Reports a failed check: false (the chain ends) when forced, else closes and raises.
    template <typename E>
    bool error(const E& e, bool critical = false)
    {
        status = false;
        _log(2, "Try to open device on port " + _device.uri() + ": " + e.kind() + "(" + e.args_repr() + ")", nullptr);
        // A critical failure ignores the force flag and goes on to close and throw.
        if (_force && !critical) {
            _log(1, "Error occurred, but device will be opened because force_open flag is set to True", nullptr);
            return false;
        }
        try {
            _device.close();
        } catch (const std::exception&) {
            // The check's own error is the one to report.
        }
        // E is the concrete error type, so the thrown copy keeps its class and callers can catch
        // it specifically.
        throw e;
    }

    DeviceFacts facts() const
    {
        // Facts not yet gathered appear as empty text. A name failure comes before the masks are
        // read, so its list is empty.
        return {controller_name.value_or(""), library_version.value_or(""), firmware_version.value_or(""), firmwares};
    }

    bool open_device()
    {
        try {
            _device.open();
        } catch (const RuntimeError&) {
            // Critical, because without an open device there is nothing to hand back even when
            // forced.
            return error(OpenDeviceError(), true);
        }
        return true;
    }

    bool check_config()
    {
        QString path = QString::fromStdString(_conf);
        if (QDir::isRelativePath(path))
            path = QDir(QString::fromStdString(dist_path("core/ivmeasurer"))).filePath(path);
        // The absolute form is used both for reading and in the error text, so the message shows
        // where a relative path was resolved.
        const std::string full = QFileInfo(path).absoluteFilePath().toStdString();
        if (!QFileInfo(path).isFile())
            return error(ConfigNotFound(full));
        try {
            _config = ini::IniDocument::read_file(full);
        } catch (const OSError&) {
            // The failure then surfaces in check_library_version, which finds no matching section.
            _config = ini::IniDocument();  // exists but unreadable: read as empty
        }
        return true;
    }

    bool check_library_version()
    {
        // This call stands outside error(), so an exception from it ends the opening even with
        // force_open.
        library_version = _device.lib_version();
        if (!_config.has_section(*library_version))
            return error(BadConfig("Library version " + *library_version + " not found in config"));
        return true;
    }

    bool check_ginf()
    {
        halmer::GetIdentityInformationResponse info;
        try {
            info = _device.get_identity_information();
        } catch (const ValueError& e) {
            // The three exception kinds are turned into one GINFError, which lets force_open
            // accept a device that cannot answer the identity query.
            return error(GINFError(format_exception(e) + kGinfSuffix));
        } catch (const NotImplementedError& e) {
            return error(GINFError(format_exception(e) + kGinfSuffix));
        } catch (const RuntimeError& e) {
            return error(GINFError(format_exception(e) + kGinfSuffix));
        }
        // One byte, one character; trailing zero characters removed.
        std::string latin(reinterpret_cast<const char*>(info.controller_name), sizeof info.controller_name);
        // Only trailing zeros are dropped; a zero between other characters stays in the name.
        while (!latin.empty() && latin.back() == '\0')
            latin.pop_back();
        controller_name = QString::fromLatin1(latin.data(), static_cast<int>(latin.size())).toStdString();
        // The result has three numbers and no pre-release mark, so it is compared as a release.
        firmware_version = std::to_string(info.firmware_major) + "." + std::to_string(info.firmware_minor) + "." +
                           std::to_string(info.firmware_bugfix);
        return true;
    }

    bool check_name()
    {
        const auto name = _config.get("Global", "Name");
        if (!name)
            return error(BadConfig("Section Global parameter Name not found"));
        // Lowercasing through QString makes the comparison ignore case for non-ASCII letters too.
        if (QString::fromStdString(*controller_name).toLower() != QString::fromStdString(*name).toLower())
            return error(BadControllerName(facts()));
        return true;
    }

    bool check_firmware()
    {
        bool found = false;
        for (const auto& [key, mask] : _config.items(*library_version)) {
            firmwares.push_back(mask);
            // The mask is tested before `|| found`, which keeps an earlier match. The loop runs on
            // after a match so that `firmwares` lists all masks, and a section without entries
            // leaves `found` false.
            found = _check_version(mask, *firmware_version) || found;
        }
        if (!found)
            return error(BadFirmwareVersion(facts()));
        return true;
    }

    static constexpr const char* kGinfSuffix = " occurred while reading identity information (GINF not implemented?)";

    bool _force;
    const SafeOpenLog& _log;
    halmer::TrevoDeviceHandle& _device;
    std::string _conf;
    ini::IniDocument _config;
};

}  // namespace

SafeOpenResult open_device_safe(const std::string& uri, const HandleFactory& klass, const std::string& conf,
                                const SafeOpenLog& log, bool force_open)
{
    SafeOpenResult result;
    // The result owns the handle from here, so an exception from a check also destroys it. `klass`
    // must not return null, since the handle is dereferenced right away.
    result.device = klass(uri);
    _OpenManager manager(force_open, log, *result.device, conf);
    manager.checking_chain();
    // Reached only when the checks passed or a failure was forced. In the forced case, facts from
    // steps that did not run stay unset.
    result.status = manager.status;
    result.controller_name = manager.controller_name;
    result.library_version = manager.library_version;
    result.firmware_version = manager.firmware_version;
    result.firmwares = manager.firmwares;
    return result;
}

}  // namespace tarnis::core::ivmeasurer
