#include "app/deviceerrors.h"

#include "core/common/errors.h"
#include "core/common/logging.h"
#include "core/ivmeasurer/halmer/library.h"

namespace tarnis::app {

namespace {

// Clears the in-scope flag however the block is left.
class ScopeFlag {
public:
    explicit ScopeFlag(bool& flag) : _flag(flag) { _flag = true; }
    ~ScopeFlag() { _flag = false; }
    ScopeFlag(const ScopeFlag&) = delete;
    ScopeFlag& operator=(const ScopeFlag&) = delete;

private:
    bool& _flag;
};

}  // namespace

bool DeviceErrorsHandler::run(const std::function<void()>& block)
{
    if (_in_scope)
        throw ValueError("You should not use more than one nesting level");
    ScopeFlag flag(_in_scope);
    try {
        block();
        return true;
    } catch (const std::exception& e) {
        // A result code of the device library is a device failure too, whatever kind it names.
        if (!is_device_error(e) && !core::ivmeasurer::halmer::is_device_result(e))
            throw;
        qCDebug(lcDevice) << "device error absorbed:" << QString::fromStdString(format_exception(e));
        _all_ok = false;
        return false;
    }
}

}  // namespace tarnis::app
