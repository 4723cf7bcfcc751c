// Stand-in for the Trevo instrument library: the same C interface, one simulated instrument per
// device URI. It lets the whole instrument path run and be tested without hardware.
//
// Presence: the URI "com://<path>" (or "com:<path>") names a file; the device is present while
// that file exists and is the same file that was there at open (device, inode, change time). Removing it unplugs the
// instrument (per-device calls return _NoDevice, opens fail); recreating it and opening again
// plugs it back.
//
// Control file: "<path>.ctl" beside the port file, or else the file named by the environment
// variable TREVO_CONTROL. Lines "key = value", '#' starts a comment:
//   component = resistor | capacitor | diode | open | short   (default resistor)
//   value = <ohm or farad>                                      (default 1000 / 1e-6)
//   noise = <fraction of full scale>                            (default 0.002)
//   fail = <function name> <result code> [times]                (times absent: every call)
//   log = <level> <text>                                        (sent on every open)
//   rank = <number>
//   settle = <seconds>           (from start to a complete measurement; default one probe period)
//   libversion = <text>          (what trevo_libversion writes; "-" writes nothing)
// The file is read again on every call.

#include "native/trevo/trevo.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace tarnis::core::ivmeasurer::halmer;

namespace {

// Eight characters, which is also the most that trevo_libversion writes before the terminating
// zero.
constexpr const char* kLibVersion = "01.04.00";
constexpr double kPi = 3.14159265358979323846;

// One reading of a control file. The raw text is kept because injected() compares it to notice an
// edit. A repeated key keeps its last value, while fail lines are all kept in file order.
struct Control {
    std::string text;
    std::map<std::string, std::string> values;
    std::vector<std::pair<std::string, std::pair<int, int>>> fails;  // function, (code, times; -1 = always)
};

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    // A string of blanks only has no first position, and substr would throw for npos.
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// An empty path, or a file that cannot be opened, gives an empty Control, so callers fall back to
// their defaults.
Control read_control(const std::string& path)
{
    Control c;
    if (path.empty())
        return c;
    std::ifstream in(path);
    if (!in)
        return c;
    std::stringstream all;
    all << in.rdbuf();
    c.text = all.str();
    std::istringstream lines(c.text);
    std::string line;
    while (std::getline(lines, line)) {
        // The comment is cut off before the search for '=', so a commented-out setting is skipped,
        // and no value can contain '#'.
        line = trim(line.substr(0, line.find('#')));
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (key == "fail") {
            std::istringstream f(value);
            std::string fn;
            // With only a name on the line the stream has already reached its end, so the read
            // below leaves _Error in place.
            int code = _Error;
            int times = -1;
            f >> fn >> code;
            // A word that is not a number would store 0, which means no failure at all, so the
            // count is set back to -1.
            if (!(f >> times))
                times = -1;
            c.fails.push_back({fn, {code, times}});
        } else {
            c.values[key] = value;
        }
    }
    return c;
}

std::string env_control_path()
{
    // A null pointer must not reach the string constructor; an unset variable becomes the empty
    // path, which read_control takes as no control file.
    const char* env = std::getenv("TREVO_CONTROL");
    return env ? std::string(env) : std::string();
}

// The default value stands for an absent file. Two absent files compare equal, but
// trevo_open_device refuses them, so no connection holds such an id.
struct FileId {
    bool exists = false;
    unsigned long long dev = 0, ino = 0;
    long long ctime_s = 0, ctime_ns = 0;  // a recreated file may reuse the inode number
    bool operator==(const FileId& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && ctime_s == o.ctime_s && ctime_ns == o.ctime_ns;
    }
};

FileId file_id(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    FileId id{true, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
              static_cast<long long>(st.st_ctime), 0};
#if defined(__linux__)
    // Without the nanoseconds, a file removed and recreated within one second on the same inode
    // would compare equal to the old one. On other platforms the field stays 0.
    id.ctime_ns = static_cast<long long>(st.st_ctim.tv_nsec);
#endif
    return id;
}

std::string port_of(const std::string& uri)
{
    if (uri.rfind("com://", 0) == 0)
        return uri.substr(6);
    if (uri.rfind("com:", 0) == 0)
        return uri.substr(4);
    return {};
}

// What a device remembers while the process runs (settings survive reopening, like a real one).
struct Instrument {
    // Zeroed only until trevo_open_device fills in the defaults at the first open of the URI.
    MeasurementSettingsRequest settings{};
    CalibrationSettingsRequest calibration{};
    std::string profile = "{}";
    uint32_t serial = 0;
};

// State of one open handle. Two handles on the same URI each have their own measurement, noise
// sequence and failure counts, but share the settings, calibration and profile of one Instrument.
struct Connection {
    std::string uri;
    std::string port;
    // The file as it was at open; begin() compares it with the current one on each call.
    FileId id;
    bool measuring = false;
    std::chrono::steady_clock::time_point started;
    uint64_t noise_state = 0;
    // The control text that fails_used was counted against; a different text starts the counts
    // again.
    std::string control_text;
    std::map<std::string, int> fails_used;
};

// The mutex guards all the other members. The exported functions take it, and the helpers here
// rely on it being held. Entries of std::map do not move when others are added or removed, so a
// Call may point into the maps.
struct State {
    std::mutex mutex;
    std::map<std::string, Instrument> instruments;
    std::map<device_t, Connection> connections;
    // Only ever counts up, so the handle of a closed connection is not given out again.
    device_t next_handle = 0;
    LoggingCallback log = nullptr;
    void* log_user = nullptr;
};

State& state()
{
    static State s;
    return s;
}

// The callback runs with the state mutex held, and that mutex is not recursive, so the callback
// must not call back into this library. The wide text lives only until the callback returns.
void send_log(int level, const std::string& text)
{
    State& s = state();
    if (!s.log)
        return;
    std::wstring wide(text.begin(), text.end());
    s.log(level, wide.c_str(), s.log_user);
}

// The two files are not merged: as soon as the file beside the port has any text, even only a
// comment, the one named by the environment is ignored.
Control control_for(const std::string& port)
{
    Control c = read_control(port.empty() ? std::string() : port + ".ctl");
    if (c.text.empty())
        c = read_control(env_control_path());
    return c;
}

// The injected result code for `fn`, or _Ok.
int injected(const Control& c, const std::string& fn, Connection* conn)
{
    // The first matching line that still has failures left decides. A line whose count is used up
    // lets the search go on to later lines.
    for (const auto& [name, failure] : c.fails) {
        if (name != fn && name != "*")
            continue;
        const auto [code, times] = failure;
        if (times < 0)
            return code;
        // Without a connection there is nowhere to count, so any positive number of times fails
        // every call, and 0 fails none.
        if (!conn)
            return times > 0 ? code : _Ok;
        if (conn->control_text != c.text) {
            conn->control_text = c.text;
            conn->fails_used.clear();
        }
        // Counted per function, not per line: "*" with 2 times lets each function fail twice. Two
        // lines for one function share the count: with times 1 and then 3, the first call gets the
        // first code, the next two get the second code, and the fourth succeeds.
        int& used = conn->fails_used[fn];
        if (used < times) {
            ++used;
            return code;
        }
    }
    return _Ok;
}

void default_settings(MeasurementSettingsRequest& m)
{
    m = MeasurementSettingsRequest{};
    // 10000 samples per second at 100 Hz make 100 samples a period, so the default 100 points are
    // exactly one period.
    m.sampling_rate = 10000;
    m.probe_signal_frequency = 100;
    m.number_points = 100;
    m.max_voltage = 5;
    m.current_sensor_mode = CurrentSensorMode::CURRENT_SENSE_MODE_I_HIGH;
    m.output_mode = OutputMode::OUT_MODE_PROBE_SIGNAL_CONTINUOUS;
}

double internal_resistance(uint32_t mode)
{
    switch (mode) {
        case CurrentSensorMode::CURRENT_SENSE_MODE_I_HIGH:
            return 475.0;
        case CurrentSensorMode::CURRENT_SENSE_MODE_I_MID:
            return 4750.0;
        case CurrentSensorMode::CURRENT_SENSE_MODE_I_LOW:
            return 47500.0;
        default:
            // No finite resistance means no current path; simulate() tests for infinity and treats
            // the probe as open.
            return INFINITY;
    }
}

double number_or(const Control& c, const char* key, double fallback)
{
    auto it = c.values.find(key);
    if (it == c.values.end())
        return fallback;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    // strtod leaves end at the start when it reads no number, which selects the fallback. Text
    // after a number is ignored, so "1000 ohm" gives 1000.
    return end && end != it->second.c_str() ? v : fallback;
}

// Voltage (V) and current (mA) of point j of a period of n points.
void simulate(const MeasurementSettingsRequest& m, const Control& c, uint32_t j, uint64_t& noise_state, float& volts,
              float& milliamps)
{
    // At least 1, to keep the phase from dividing by zero. The points always span one period
    // whatever the sampling rate: point 25 of 100 is at a quarter period, the positive peak.
    const uint32_t n = std::max<uint32_t>(1, m.number_points);
    const double phase = 2 * kPi * j / n;
    const double amplitude = m.max_voltage;
    const double source = amplitude * std::sin(phase);
    const double r_int = internal_resistance(m.current_sensor_mode);
    const auto it = c.values.find("component");
    const std::string component = it == c.values.end() ? "resistor" : it->second;

    double v = source, i = 0.0;
    // Tested first, so the branches below can divide by r_int knowing that it is finite.
    if (std::isinf(r_int) || component == "open") {
        v = source;
        i = 0;
    } else if (component == "short") {
        v = 0;
        i = source / r_int;
    } else if (component == "capacitor") {
        const double cap = number_or(c, "value", 1e-6);
        // Reactance of the capacitor in series with r_int. At 100 Hz, 1 uF gives about 1592 ohm;
        // with 475 ohm in series the impedance is about 1661 ohm and the current leads the source
        // by about 73 degrees. The lower limits on frequency and capacitance prevent a division by
        // zero.
        const double x = 1.0 / (2 * kPi * std::max(1.0f, m.probe_signal_frequency) * std::max(cap, 1e-15));
        const double z = std::hypot(r_int, x);
        const double lead = std::atan2(x, r_int);
        i = amplitude / z * std::sin(phase + lead);
        v = source - i * r_int;
    } else if (component == "diode") {
        // source = i * r_int + vd with i = is * (exp(vd / vt) - 1), solved by bisection on vd.
        const double is = 1e-12, vt = 0.045;
        // The diode voltage lies between 0 and the source voltage, with either sign: f is not
        // above zero at the lower end, not below zero at the upper end, and rises in between.
        // Sixty halvings narrow even a 100 V bracket to about the resolution of a double.
        double lo = std::min(0.0, source), hi = std::max(0.0, source);
        for (int k = 0; k < 60; ++k) {
            const double mid = 0.5 * (lo + hi);
            // The exponent is capped because a midpoint of 50 V would give 50 / 0.045, about 1111,
            // and exp overflows a double above about 709. The capped value is still large enough
            // to keep the sign of f.
            const double f = is * std::expm1(std::min(mid / vt, 200.0)) * r_int + mid - source;
            (f > 0 ? hi : lo) = mid;
        }
        v = 0.5 * (lo + hi);
        i = (source - v) / r_int;
    } else {
        // Any component name not matched above is also simulated as a resistor. The default 1000
        // ohm with 475 ohm in series at a 5 V peak gives about 3.39 mA and 3.39 V. A negative
        // value counts as 0.
        const double r = std::max(number_or(c, "value", 1000.0), 0.0);
        i = source / (r_int + r);
        v = i * r;
    }
    const double noise = number_or(c, "noise", 0.002);
    // A linear congruential generator whose top 53 bits, divided by 2^53, give a number from -0.5
    // up to but not including 0.5. Noise of 0.002 at 5 V therefore moves the voltage by at most 5
    // mV. The state belongs to the connection, so reading the same point again gives different
    // noise.
    auto jitter = [&noise_state]() {
        noise_state = noise_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(noise_state >> 11) / 9007199254740992.0 - 0.5;
    };
    // Full scale for the current is what a short would draw at the peak; with no current path the
    // noise is zero too.
    const double i_scale = std::isinf(r_int) ? 0.0 : amplitude / r_int;
    volts = static_cast<float>(v + noise * amplitude * jitter());
    milliamps = static_cast<float>((i + noise * i_scale * jitter()) * 1000.0);
}

bool valid_settings(const MeasurementSettingsRequest& m)
{
    const double sr = m.sampling_rate, f = m.probe_signal_frequency;
    // Written as the negation of the allowed range so that a NaN, for which every comparison is
    // false, is rejected as well.
    if (!(sr >= 100 && sr <= 2000000))
        return false;
    // The last condition asks for at least five samples a period: at 10000 samples per second the
    // highest frequency is 2000 Hz.
    if (!(f >= 1 && f <= 100000 && f <= sr / 5))
        return false;
    if (m.number_points < 1 || m.number_points > 2000000)
        return false;
    if (!(m.max_voltage > 0 && m.max_voltage <= 100))
        return false;
    if (m.current_sensor_mode > CurrentSensorMode::CURRENT_SENSE_MODE_I_HIGH)
        return false;
    return m.output_mode <= OutputMode::OUT_MODE_PROBE_SIGNAL_WITH_GROUNDING;
}

void copy_text(uint8_t (&dst)[16], const char* text)
{
    // Zeroing first pads short texts. A text of 16 or more characters fills the field and leaves
    // no terminating zero.
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, text, std::min<size_t>(std::strlen(text), sizeof dst));
}

// Common prologue of the per-device calls: the connection (present and not injected to fail)
// or the result code to return.
struct Call {
    int code = _Ok;
    // Both pointers lead into the maps of State and hold only while its mutex is held. They may be
    // null when code is not _Ok.
    Connection* conn = nullptr;
    Instrument* instrument = nullptr;
    Control control;
};

// The caller must hold the state mutex. The checks run in the order handle, presence, injected
// failure, so an unplugged device reports _NoDevice whatever the control file says.
Call begin(device_t device, const char* fn)
{
    State& s = state();
    Call call;
    // find rather than operator[], which would create a connection for an unknown handle.
    auto it = s.connections.find(device);
    if (it == s.connections.end()) {
        call.code = _Error;
        return call;
    }
    call.conn = &it->second;
    // Recreating the file does not revive an old handle, since its id differs from the one stored
    // at open; the device has to be opened again.
    if (!(file_id(call.conn->port) == call.conn->id)) {
        call.code = _NoDevice;
        return call;
    }
    call.control = control_for(call.conn->port);
    call.code = injected(call.control, fn, call.conn);
    call.instrument = &s.instruments[call.conn->uri];
    return call;
}

}  // namespace

// Not wrapped in a block, because the lock and `call` must live to the end of the calling
// function. It expects a parameter named `device` and goes before any use of the device state.
#define TREVO_CALL(fn)                               \
    std::lock_guard<std::mutex> lock(state().mutex); \
    Call call = begin(device, fn);                   \
    if (call.code != _Ok)                            \
        return call.code;

extern "C" {

TREVO_EXPORT device_t trevo_open_device(const char* uri)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    State& s = state();
    const std::string u = uri ? uri : "";
    const std::string port = port_of(u);
    const FileId id = file_id(port);
    if (!id.exists) {
        send_log(2, "No device on " + u);
        return _DeviceUndefined;
    }
    const Control control = control_for(port);
    // An open can only answer with a handle, so whatever code is injected, the caller sees
    // _DeviceUndefined.
    if (injected(control, "trevo_open_device", nullptr) != _Ok)
        return _DeviceUndefined;
    // Only the first open of a URI in this process sets defaults; later opens find the settings,
    // calibration and profile left by earlier ones.
    auto [it, fresh] = s.instruments.try_emplace(u);
    if (fresh) {
        default_settings(it->second.settings);
        it->second.calibration.adc_mult = 1;
        it->second.calibration.current_sense1_mult = 1;
        it->second.calibration.current_sense2_mult = 1;
        it->second.calibration.current_sense3_mult = 1;
        it->second.serial = static_cast<uint32_t>(std::hash<std::string>{}(u));
    }
    const device_t handle = s.next_handle++;
    Connection& c = s.connections[handle];
    c.uri = u;
    c.port = port;
    c.id = id;
    // Mixing in the handle gives each connection its own noise sequence, the same again for the
    // same handle in another run.
    c.noise_state = 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(handle);
    for (const auto& [key, value] : control.values)
        if (key == "log") {
            // For "log = 2 Cable loose" the level is 2 and the rest of the line, trimmed, is the
            // text. Without a value the level stays 3.
            std::istringstream l(value);
            int level = 3;
            l >> level;
            std::string text;
            std::getline(l, text);
            send_log(level, trim(text));
        }
    send_log(3, "Opened " + u);
    return handle;
}

TREVO_EXPORT int32_t trevo_close_device(device_t* device)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    State& s = state();
    if (!device)
        return _ValueError;
    auto it = s.connections.find(*device);
    if (it == s.connections.end())
        return _Error;
    // Does not go through begin(), so an unplugged device can still be closed. An injected failure
    // is returned, but the connection is removed and the handle reset all the same; the Instrument
    // stays for the next open.
    const int code = injected(control_for(it->second.port), "trevo_close_device", &it->second);
    s.connections.erase(it);
    *device = _DeviceUndefined;
    return code;
}

TREVO_EXPORT int32_t trevo_libversion(char* version)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // No device is involved here, so only the file named by the environment can apply.
    const Control control = read_control(env_control_path());
    if (const int code = injected(control, "trevo_libversion", nullptr); code != _Ok)
        return code;
    std::string text = kLibVersion;
    if (auto it = control.values.find("libversion"); it != control.values.end())
        text = it->second;
    // The caller's buffer needs nine bytes: longer text is cut to eight characters and a zero.
    // With "-" the buffer is left untouched.
    if (text != "-")
        std::snprintf(version, 9, "%s", text.c_str());
    return _Ok;
}

TREVO_EXPORT int32_t trevo_get_identity_information(device_t device, GetIdentityInformationResponse* out)
{
    TREVO_CALL("trevo_get_identity_information")
    *out = GetIdentityInformationResponse{};
    copy_text(out->manufacturer, "Korvel");
    copy_text(out->product_name, "Trevo Stand-in");
    copy_text(out->controller_name, "HalmerSim");
    out->hardware_major = 1;
    out->firmware_major = 1;
    out->firmware_minor = 2;
    out->firmware_bugfix = 5;
    out->bootloader_major = 1;
    out->serial_number = call.instrument->serial;
    return _Ok;
}

TREVO_EXPORT int32_t trevo_get_device_rank(device_t device, GetDeviceRankResponse* out)
{
    TREVO_CALL("trevo_get_device_rank")
    *out = GetDeviceRankResponse{};
    out->rank = static_cast<uint32_t>(number_or(call.control, "rank", Rank::RANKING_NOT_SUPPORTED));
    return _Ok;
}

TREVO_EXPORT int32_t trevo_start_measurement(device_t device)
{
    TREVO_CALL("trevo_start_measurement")
    call.conn->measuring = true;
    // Starting again during a measurement simply restarts the clock.
    call.conn->started = std::chrono::steady_clock::now();
    return _Ok;
}

TREVO_EXPORT int32_t trevo_check_measurement_status(device_t device, CheckMeasurementStatusResponse* out)
{
    TREVO_CALL("trevo_check_measurement_status")
    *out = CheckMeasurementStatusResponse{};
    // The flag stays set after completion, so the status remains complete until new settings are
    // accepted. At 100 Hz the default wait is 0.01 s, and "settle = 0" completes at once.
    if (call.conn->measuring) {
        const double period = 1.0 / std::max(1.0f, call.instrument->settings.probe_signal_frequency);
        const double settle = number_or(call.control, "settle", period);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - call.conn->started;
        if (elapsed.count() >= settle)
            out->ready_status = ReadyStatus::MEASUREMENT_COMPLETE;
    }
    return _Ok;
}

TREVO_EXPORT int32_t trevo_get_measurement(device_t device, const GetMeasurementRequest* request,
                                           GetMeasurementResponse* out)
{
    TREVO_CALL("trevo_get_measurement")
    const MeasurementSettingsRequest& m = call.instrument->settings;
    // Rounded up, so points left over after the full frames get a frame of their own.
    const uint32_t frames = (m.number_points + FRAME_SIZE - 1) / FRAME_SIZE;
    if (request->frame_number >= frames)
        return _ValueError;
    *out = GetMeasurementResponse{};
    for (int k = 0; k < FRAME_SIZE; ++k) {
        // Points are computed as they are read. In the last frame, places past number_points keep
        // the zeros set above.
        const uint32_t j = request->frame_number * FRAME_SIZE + k;
        if (j < m.number_points)
            simulate(m, call.control, j, call.conn->noise_state, out->voltage[k], out->current[k]);
    }
    return _Ok;
}

TREVO_EXPORT int32_t trevo_get_measurement_settings(device_t device, MeasurementSettingsResponse* out)
{
    TREVO_CALL("trevo_get_measurement_settings")
    *out = call.instrument->settings;
    return _Ok;
}

TREVO_EXPORT int32_t trevo_set_measurement_settings(device_t device, const MeasurementSettingsRequest* request)
{
    TREVO_CALL("trevo_set_measurement_settings")
    if (!valid_settings(*request))
        return _ValueError;
    call.instrument->settings = *request;
    // Accepted settings cancel a running measurement, which must then be started again; a rejected
    // request returns earlier and leaves both settings and measurement as they were.
    call.conn->measuring = false;
    return _Ok;
}

TREVO_EXPORT int32_t trevo_start_autocalibration(device_t device, StartAutocalibrationResponse* out)
{
    TREVO_CALL("trevo_start_autocalibration")
    *out = StartAutocalibrationResponse{};
    // Always succeeds and leaves the stored calibration unchanged.
    out->result = Result::CALIBRATION_OK;
    send_log(3, "Autocalibration done");
    return _Ok;
}

TREVO_EXPORT int32_t trevo_get_status(device_t device, GetStatusResponse* out)
{
    TREVO_CALL("trevo_get_status")
    *out = GetStatusResponse{};
    out->status = Status::STATUS_OK;
    out->temp = 25;
    return _Ok;
}

TREVO_EXPORT int32_t trevo_get_measurement_raw(device_t device, const GetMeasurementRawRequest* request,
                                               GetMeasurementRawResponse* out)
{
    TREVO_CALL("trevo_get_measurement_raw")
    const MeasurementSettingsRequest& m = call.instrument->settings;
    const uint32_t frames = (m.number_points + FRAME_SIZE - 1) / FRAME_SIZE;
    if (request->frame >= frames)
        return _ValueError;
    *out = GetMeasurementRawResponse{};
    // The lower limit prevents a division by zero below.
    const double full = std::max(1e-6f, m.max_voltage);
    for (int k = 0; k < FRAME_SIZE; ++k) {
        const uint32_t j = request->frame * FRAME_SIZE + k;
        if (j >= m.number_points)
            continue;
        float v = 0, i = 0;
        simulate(m, call.control, j, call.conn->noise_state, v, i);
        // Maps -1..1 of full scale to 1..65535 with zero at 32768: 2.5 V of 5 V gives 49151 after
        // truncation. The clamp catches noise that goes past full scale.
        auto code = [](double x) { return static_cast<uint16_t>(std::clamp(32768.0 + x * 32767.0, 0.0, 65535.0)); };
        out->adc_high_code[k] = code(v / full);
        out->adc_low_code[k] = code(i / 1000.0 * internal_resistance(m.current_sensor_mode) / full);
    }
    return _Ok;
}

TREVO_EXPORT int32_t trevo_get_calibration_settings(device_t device, CalibrationSettingsResponse* out)
{
    TREVO_CALL("trevo_get_calibration_settings")
    *out = call.instrument->calibration;
    return _Ok;
}

TREVO_EXPORT int32_t trevo_set_calibration_settings(device_t device, const CalibrationSettingsRequest* request)
{
    TREVO_CALL("trevo_set_calibration_settings")
    call.instrument->calibration = *request;
    return _Ok;
}

TREVO_EXPORT int32_t trevo_get_profile(device_t device, char** profile, AllocationCallback allocate)
{
    TREVO_CALL("trevo_get_profile")
    if (!profile || !allocate)
        return _ValueError;
    const std::string& text = call.instrument->profile;
    // The buffer comes from the caller's allocator and is the caller's to release. No terminating
    // zero is added, so the size passed to the allocator is the only sign of the length.
    char* buffer = static_cast<char*>(allocate(text.size()));
    if (!buffer)
        return _Error;
    std::memcpy(buffer, text.data(), text.size());
    *profile = buffer;
    return _Ok;
}

TREVO_EXPORT int32_t trevo_set_profile(device_t device, const char* profile, int length)
{
    TREVO_CALL("trevo_set_profile")
    if (length < 0 || (!profile && length > 0))
        return _ValueError;
    // Copies exactly length bytes, embedded zeros included. A null profile passes the check above
    // only with length 0 and stores an empty text.
    call.instrument->profile.assign(profile ? profile : "", static_cast<size_t>(length));
    return _Ok;
}

TREVO_EXPORT int32_t trevo_set_logging_callback(LoggingCallback callback, void* user_data)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // One callback serves all devices, and null turns logging off. Since messages are sent under
    // the same mutex, the previous callback is no longer running when this returns.
    state().log = callback;
    state().log_user = user_data;
    return _Ok;
}

TREVO_EXPORT int32_t trevo_reset_locks()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Does nothing but report an injected result. There is no connection to count on, so a limited
    // number of times fails every call.
    return injected(read_control(env_control_path()), "trevo_reset_locks", nullptr);
}

TREVO_EXPORT int32_t trevo_fix_usbser_sys()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return injected(read_control(env_control_path()), "trevo_fix_usbser_sys", nullptr);
}

}  // extern "C"
