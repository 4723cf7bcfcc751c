/*
 * Loads the device library once and hands out a table of its functions. The first trevo_library
 * call builds the path, loads the file, looks up the symbols, registers the logging callback and
 * only then publishes the table through `loaded`; later calls just return it. Messages from the
 * library come back through _logging_callback into the Qt log, without consecutive repeats.
 * _validate_call translates result codes into exceptions for callers of the table.
 */
#include "core/ivmeasurer/halmer/library.h"

#include "core/common/errors.h"
#include "core/common/logging.h"
#include "core/common/native.h"
#include "core/common/paths.h"

#include <QLibrary>
#include <QString>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace tarnis::core::ivmeasurer::halmer {

// Answers for any platform passed in, whereas library_file below asks for the running one.
std::string _get_dll(const std::string& system, const std::string& machine, int pointer_bits)
{
    return native_library_file("trevo", Platform{system, machine, pointer_bits});
}

std::string binding_dir()
{
    return dist_path("core/ivmeasurer/halmer");
}

namespace {

std::string library_file()
{
    return native_library_file("trevo", current_platform());
}

template <typename Fn>
void resolve(QLibrary& lib, Fn& slot, const char* symbol)
{
    // The cast cannot check the signature: the function types in records.h must match the library,
    // or calls through the slot go wrong without any message.
    slot = reinterpret_cast<Fn>(lib.resolve(symbol));
    if (!slot)
        throw OSError("The instrument library " + lib.fileName().toStdString() + " has no function " + symbol);
}

// Stays null until loading and callback registration are both done, so it also serves as the
// "ready" flag.
const TrevoLibrary* loaded = nullptr;

TrevoLibrary load()
{
    const std::string path = binding_dir() + "/" + library_file();
    // Never unloaded: the logging callback and the exit handler use it for the whole run.
    check_native_library(path, "the instrument library");
    auto* lib = new QLibrary(QString::fromStdString(path));
    // Deletes the QLibrary object if loading or a lookup throws.
    std::unique_ptr<QLibrary> guard(lib);
    if (!lib->load())
        throw OSError("Cannot load the instrument library " + path + ": " + lib->errorString().toStdString());
    TrevoLibrary t;
    // The table is all or nothing: one missing symbol throws, and no partly filled table reaches a
    // caller.
    resolve(*lib, t.open_device, "trevo_open_device");
    resolve(*lib, t.close_device, "trevo_close_device");
    resolve(*lib, t.libversion, "trevo_libversion");
    resolve(*lib, t.get_identity_information, "trevo_get_identity_information");
    resolve(*lib, t.get_device_rank, "trevo_get_device_rank");
    resolve(*lib, t.start_measurement, "trevo_start_measurement");
    resolve(*lib, t.check_measurement_status, "trevo_check_measurement_status");
    resolve(*lib, t.get_measurement, "trevo_get_measurement");
    resolve(*lib, t.get_measurement_settings, "trevo_get_measurement_settings");
    resolve(*lib, t.set_measurement_settings, "trevo_set_measurement_settings");
    resolve(*lib, t.start_autocalibration, "trevo_start_autocalibration");
    resolve(*lib, t.get_status, "trevo_get_status");
    resolve(*lib, t.get_measurement_raw, "trevo_get_measurement_raw");
    resolve(*lib, t.get_calibration_settings, "trevo_get_calibration_settings");
    resolve(*lib, t.set_calibration_settings, "trevo_set_calibration_settings");
    resolve(*lib, t.get_profile, "trevo_get_profile");
    resolve(*lib, t.set_profile, "trevo_set_profile");
    resolve(*lib, t.set_logging_callback, "trevo_set_logging_callback");
    resolve(*lib, t.reset_locks, "trevo_reset_locks");
    resolve(*lib, t.fix_usbser_sys, "trevo_fix_usbser_sys");
    // From here on the object is deliberately never deleted.
    guard.release();
    return t;
}

void unregister_callback()
{
    if (loaded)
        loaded->set_logging_callback(nullptr, nullptr);
}

}  // namespace

const TrevoLibrary& trevo_library()
{
    if (!loaded) {
        static TrevoLibrary table;
        // A throw here leaves `loaded` null, which is what makes the next call try again.
        table = load();
        table.set_logging_callback(&_logging_callback, nullptr);
        loaded = &table;
        // Registered once, after success, so at exit the library stops calling into a program that
        // is shutting down.
        std::atexit(&unregister_callback);
    }
    return *loaded;
}

void _logging_callback(int32_t level, const wchar_t* message, void*)
{
    const QString text = message ? QString::fromWCharArray(message) : QString();
    // A lost instrument repeats its message on every reconnect attempt (every 10 ms): a message
    // is forwarded once until a different one comes.
    static std::mutex mutex;
    // Level and text are compared together. The sequence A, A, B, A is logged as A, B, A, and the
    // same text at another level counts as new.
    static std::pair<int32_t, QString> last;
    {
        // The lock covers only the comparison and the update; writing to the log happens after it
        // is released.
        std::lock_guard<std::mutex> lock(mutex);
        if (last.first == level && last.second == text)
            return;
        // Remembered even for a level the switch drops, so such a message also ends a run of
        // repeats.
        last = {level, text};
    }
    switch (level) {
        case 1:
            qCCritical(lcDevice).noquote() << text;
            break;
        case 2:
            qCWarning(lcDevice).noquote() << text;
            break;
        case 3:
            qCInfo(lcDevice).noquote() << text;
            break;
        case 4:
            qCDebug(lcDevice).noquote() << text;
            break;
        default:
            break;
    }
}

void _validate_call(int32_t result)
{
    switch (result) {
        case _Ok:
            return;
        case _NotImplemented:
            throw DeviceNotImplementedError();
        case _ValueError:
            throw DeviceValueError();
        // Takes in _Error, _NoDevice and any code not listed, positive ones included.
        default:
            throw RuntimeError();
    }
}

void reset_locks()
{
    // Needs no open device, but the first use loads the library and can raise its loading errors.
    _validate_call(trevo_library().reset_locks());
}

void fix_usbser_sys()
{
    _validate_call(trevo_library().fix_usbser_sys());
}

}  // namespace tarnis::core::ivmeasurer::halmer
