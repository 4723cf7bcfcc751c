#pragma once
// Opening a Trevo device only after its controller name, the library version and the firmware
// version were found compatible with the compatibility file ("cur.ini").

#include "core/common/errors.h"
#include "core/ivmeasurer/halmer/device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::core::ivmeasurer {

/// Base of the compatibility-check errors. `args_repr()` is the argument list as shown in the
/// log line ("Kind(args)").
class SafeOpenError : public Error {
public:
    explicit SafeOpenError(std::string message = {}, std::string args_repr = {})
        : Error(std::move(message)), _args_repr(std::move(args_repr))
    {
    }
    const char* kind() const noexcept override { return "SafeOpenError"; }
    const std::string& args_repr() const noexcept { return _args_repr; }

private:
    std::string _args_repr;
};

class ConfigError : public SafeOpenError {
public:
    using SafeOpenError::SafeOpenError;
    const char* kind() const noexcept override { return "ConfigError"; }
};

/// The compatibility file is missing; the text is its full path.
class ConfigNotFound : public ConfigError {
public:
    explicit ConfigNotFound(const std::string& path);
    const char* kind() const noexcept override { return "ConfigNotFound"; }
};

/// The compatibility file lacks what is needed; the text says what.
class BadConfig : public ConfigError {
public:
    explicit BadConfig(const std::string& message);
    const char* kind() const noexcept override { return "BadConfig"; }
};

/// No device could be opened (no text).
class OpenDeviceError : public SafeOpenError {
public:
    OpenDeviceError() = default;
    const char* kind() const noexcept override { return "OpenDeviceError"; }
};

/// The identity query failed.
class GINFError : public SafeOpenError {
public:
    explicit GINFError(const std::string& message);
    const char* kind() const noexcept override { return "GINFError"; }
};

/// What was learnt when a name or firmware check failed.
struct DeviceFacts {
    std::string controller_name;
    std::string library_version;
    std::string firmware_version;
    std::vector<std::string> firmwares;
};

/// The controller name differs from the configured one.
class BadControllerName : public SafeOpenError {
public:
    explicit BadControllerName(const DeviceFacts& facts);
    const char* kind() const noexcept override { return "BadControllerName"; }
};

/// No firmware mask of the library version's section allows the firmware.
class BadFirmwareVersion : public SafeOpenError {
public:
    explicit BadFirmwareVersion(const DeviceFacts& facts);
    const char* kind() const noexcept override { return "BadFirmwareVersion"; }
};

/// Receives (level, text, user data); level 2 warning, 1 error.
using SafeOpenLog = std::function<void(int32_t level, const std::string& text, void* user_data)>;
/// Creates a closed handle for a URI (the handle type under test).
using HandleFactory = std::function<std::unique_ptr<halmer::TrevoDeviceHandle>(const std::string& uri)>;

/// The binding's logging callback, for UTF-8 text.
void binding_log(int32_t level, const std::string& text, void* user_data);
/// Creates TrevoDeviceHandle(uri, defer_open = true).
std::unique_ptr<halmer::TrevoDeviceHandle> make_trevo_handle(const std::string& uri);

struct SafeOpenResult {
    std::unique_ptr<halmer::TrevoDeviceHandle> device;  ///< open
    bool status = true;                                 ///< every check ran and passed
    std::optional<std::string> controller_name;
    std::optional<std::string> library_version;
    std::optional<std::string> firmware_version;
    std::vector<std::string> firmwares;  ///< every mask read, in file order
};

/// Opens a handle for `uri` and checks it against the compatibility file `conf` (relative paths
/// are taken from the folder of this component in the runtime tree). On a failed check the
/// failure is logged (level 2), the handle closed and the error raised; with `force_open` a
/// failed check (other than the open itself) is logged and the open handle returned with status
/// false. Errors outside the checks (a failing lib_version, a malformed file) pass unchanged.
SafeOpenResult open_device_safe(const std::string& uri, const HandleFactory& klass, const std::string& conf,
                                const SafeOpenLog& log, bool force_open = false);

/// Whether `version` satisfies `mask` ("a.b.c" exactly, or "a.b.c-x.y.z" inclusive). Versions
/// have two or three numbers and an optional pre-release mark ("a"/"b" and a number, below the
/// release). Malformed masks or versions give false.
bool _check_version(const std::string& mask, const std::string& version);

}  // namespace tarnis::core::ivmeasurer
