#pragma once
// The device-error scope: device calls run inside it, and a device failure (exactly RuntimeError or
// OSError, or any result code of the device library) is absorbed and remembered instead of
// reaching the last-resort handler.

#include <functional>

namespace tarnis::app {

class DeviceErrorsHandler {
public:
    DeviceErrorsHandler() = default;
    DeviceErrorsHandler(const DeviceErrorsHandler&) = delete;
    DeviceErrorsHandler& operator=(const DeviceErrorsHandler&) = delete;

    /// Runs `block` inside the scope. A RuntimeError or OSError itself (not a kind derived from
    /// them), or an error raised for a device library result code, leaving the block is swallowed and sets all_ok() to
    /// false; every other error passes on unchanged. Entering the scope from inside it raises ValueError "You should
    /// not use more than one nesting level" (the running block is not affected). Returns true when the block ran to its
    /// end.
    bool run(const std::function<void()>& block);

    /// False after a device error, until reset_error().
    bool all_ok() const { return _all_ok; }
    void reset_error() { _all_ok = true; }
    /// True while a block runs inside the scope.
    bool in_scope() const { return _in_scope; }

private:
    bool _all_ok = true;
    bool _in_scope = false;
};

}  // namespace tarnis::app
