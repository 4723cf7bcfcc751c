#include "core/ivmeasurer/virtual.h"

#include "core/common/errors.h"
#include "core/ivmeasurer/processing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace tarnis::core::ivmeasurer {

namespace {

constexpr double kPi = 3.14159265358979323846;

class SteadyClock : public SimulatedClock {
public:
    double now() override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    void pause(double seconds) override { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
};

// What std::uniform_real_distribution<double>(0, 1) gives for a 64-bit engine (one draw scaled by
// 2^-64, kept below 1), without its per-call set-up.
inline double unit_draw(std::mt19937_64& rng)
{
    static_assert(std::mt19937_64::min() == 0 && std::mt19937_64::max() == ~std::uint64_t{0});
    const double u = static_cast<double>(rng()) * 0x1p-64;
    return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

}  // namespace

std::shared_ptr<SimulatedClock> system_clock()
{
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

MeasurementSettings IVMeasurerVirtual::default_settings()
{
    return MeasurementSettings(10000, 475.0, 5.0, 100);
}

IVMeasurerVirtual::IVMeasurerVirtual(std::string url_, std::string name, NeverOpen)
    : IVMeasurerBase(std::move(url_), std::move(name), true), _clock(system_clock()), _rng(std::random_device{}())
{
}

void IVMeasurerVirtual::set_clock(std::shared_ptr<SimulatedClock> clock)
{
    _clock = clock ? std::move(clock) : system_clock();
}

IVMeasurerVirtual::IVMeasurerVirtual(std::string url_, std::string name, bool defer_open)
    : IVMeasurerVirtual(std::move(url_), std::move(name), NeverOpen{})
{
    if (!defer_open)
        open_device();
}

void IVMeasurerVirtual::check_open() const
{
    if (!_open)
        throw RuntimeError("Device is not opened");
}

double IVMeasurerVirtual::uniform()
{
    return unit_draw(_rng);
}

void IVMeasurerVirtual::open_device()
{
    _open = true;
    set_settings(default_settings());
}

void IVMeasurerVirtual::close_device()
{
    _open = false;
}

bool IVMeasurerVirtual::reconnect()
{
    _clock->pause(1.0);
    open_device();
    return true;
}

void IVMeasurerVirtual::set_settings(const MeasurementSettings& settings)
{
    check_open();
    // A curve needs at least 5 points per period to be built and interpolated.
    if (settings.probe_signal_frequency <= 0 || settings.sampling_rate <= 0 ||
        settings.sampling_rate / settings.probe_signal_frequency < 5)
        throw ValueError("Sampling rate should be at least 5 times the probe signal frequency, got sampling_rate = " +
                         std::to_string(settings.sampling_rate) +
                         ", probe_signal_frequency = " + std::to_string(settings.probe_signal_frequency));
    _settings = settings;
}

MeasurementSettings IVMeasurerVirtual::get_settings()
{
    check_open();
    return _settings;
}

IVMeasurerIdentityInformation IVMeasurerVirtual::get_identity_information()
{
    check_open();
    IVMeasurerIdentityInformation info;
    info.manufacturer = "Korvel";
    info.device_class = "Korvel virtual device";
    info.device_name = "Virtual IV Measurer";
    info.hardware_version = {0, 0, 0};
    info.firmware_version = {0, 0, 0};
    info.name = "Virtual";
    info.rank = 0;
    return info;
}

void IVMeasurerVirtual::compute_clean_curve()
{
    if (_clean.valid && _clean.model == model && _clean.nominal == nominal && _clean.phase == phase &&
        _clean.settings == _settings)
        return;
    _clean.valid = false;
    const double f = _settings.probe_signal_frequency;
    const double v_max = _settings.max_voltage;
    const double r_int = _settings.internal_resistance;
    const size_t n = static_cast<size_t>(_settings.sampling_rate / _settings.probe_signal_frequency);

    std::vector<double>& v_in = _probe;
    std::vector<double>& v = _clean.voltages;
    std::vector<double>& i = _clean.currents;
    v_in.resize(n);
    v.resize(n);
    i.assign(n, 0.0);
    for (size_t k = 0; k < n; ++k)
        v_in[k] = v_max * std::sin(phase + 2.0 * kPi * static_cast<double>(k) / static_cast<double>(n - 1));

    if (model == "resistor") {
        const double r = nominal;
        for (size_t k = 0; k < n; ++k) {
            v[k] = v_in[k] * r / (r + r_int);
            i[k] = v[k] / r;
        }
    } else if (model == "capacitor") {
        const double t_end = 1.0 / (2.0 * kPi * f);
        const double dt = t_end / static_cast<double>(n - 1);
        const double tau = nominal * r_int;
        const double decay = std::exp(-dt / tau);
        v[0] = 0.0;
        i[0] = 0.0;
        for (size_t k = 1; k < n; ++k) {
            v[k] = v_in[k - 1] + (v[k - 1] - v_in[k - 1]) * decay;
            i[k] = (v_in[k] - v[k]) / r_int;
        }
    } else if (model == "open") {
        // The probe in the air: the source voltage, no current.
        std::copy(v_in.begin(), v_in.end(), v.begin());
    } else if (model == "diode") {
        // v_in = i * r_int + vd with i = is * (exp(vd / vt) - 1), solved for vd by bisection.
        const double is = 1e-12, vt = 0.045;
        for (size_t k = 0; k < n; ++k) {
            double lo = std::min(0.0, v_in[k]), hi = std::max(0.0, v_in[k]);
            for (int step = 0; step < 60; ++step) {
                const double mid = 0.5 * (lo + hi);
                const double f = is * std::expm1(std::min(mid / vt, 200.0)) * r_int + mid - v_in[k];
                (f > 0 ? hi : lo) = mid;
            }
            v[k] = 0.5 * (lo + hi);
            i[k] = (v_in[k] - v[k]) / r_int;
        }
    } else {
        throw NotImplementedError();
    }

    _clean.model = model;
    _clean.nominal = nominal;
    _clean.phase = phase;
    _clean.settings = _settings;
    _clean.valid = true;
}

void IVMeasurerVirtual::compute_raw_curve()
{
    if (model != "resistor" && model != "capacitor" && model != "open" && model != "diode")
        throw NotImplementedError();
    compute_clean_curve();
    const double v_max = _settings.max_voltage;
    const double r_int = _settings.internal_resistance;
    const size_t n = _clean.voltages.size();
    std::vector<double>& v = _last_raw_curve.voltages;
    std::vector<double>& i = _last_raw_curve.currents;
    v.resize(n);
    i.resize(n);
    const double a_v = v_max * noise_factor;
    const double a_i = v_max / (r_int + 100.0) * noise_factor;
    for (size_t k = 0; k < n; ++k)
        v[k] = _clean.voltages[k] + a_v * (2.0 * unit_draw(_rng) - 1.0);
    for (size_t k = 0; k < n; ++k)
        i[k] = _clean.currents[k] + a_i * (2.0 * unit_draw(_rng) - 1.0);
}

void IVMeasurerVirtual::trigger_measurement()
{
    check_open();
    if (is_freezed())
        return;
    _ready = false;
    compute_raw_curve();
    _ready_time = _clock->now() + 2.0 / _settings.probe_signal_frequency;
}

bool IVMeasurerVirtual::measurement_is_ready()
{
    check_open();
    if (is_freezed())
        return false;
    if (_clock->now() > _ready_time)
        _ready = true;
    return _ready;
}

std::optional<double> IVMeasurerVirtual::seconds_to_ready()
{
    check_open();
    if (is_freezed() || _ready)
        return 0.0;
    return std::max(0.0, _ready_time - _clock->now());
}

IVCurve IVMeasurerVirtual::read_last_iv_curve()
{
    check_open();
    if (!_ready)
        throw RuntimeError("Measurement is not ready");
    return processed(_last_raw_curve, true);
}

void IVMeasurerVirtual::calibrate()
{
    check_open();
}

void IVMeasurerVirtual::poll_pause()
{
    _clock->pause(0.05);
}

// --- IVMeasurerVirtualBad ---

IVMeasurerVirtualBad::IVMeasurerVirtualBad(std::string url_, std::string name, bool defer_open, double fail_chance)
    : IVMeasurerVirtual(std::move(url_), std::move(name), NeverOpen{}), _fail_chance(fail_chance), _failed(false)
{
    if (!defer_open)
        open_device();
}

void IVMeasurerVirtualBad::random_failure()
{
    if (uniform() < _fail_chance)
        _failed = true;
    if (_failed)
        throw RuntimeError();
}

bool IVMeasurerVirtualBad::reconnect()
{
    _failed = false;
    try {
        IVMeasurerVirtual::reconnect();
    } catch (const RuntimeError&) {
        _failed = true;
    }
    return !_failed;
}

void IVMeasurerVirtualBad::set_settings(const MeasurementSettings& settings)
{
    random_failure();
    IVMeasurerVirtual::set_settings(settings);
}

MeasurementSettings IVMeasurerVirtualBad::get_settings()
{
    random_failure();
    return IVMeasurerVirtual::get_settings();
}

IVMeasurerIdentityInformation IVMeasurerVirtualBad::get_identity_information()
{
    random_failure();
    return IVMeasurerVirtual::get_identity_information();
}

void IVMeasurerVirtualBad::trigger_measurement()
{
    random_failure();
    IVMeasurerVirtual::trigger_measurement();
}

bool IVMeasurerVirtualBad::measurement_is_ready()
{
    random_failure();
    return IVMeasurerVirtual::measurement_is_ready();
}

IVCurve IVMeasurerVirtualBad::read_last_iv_curve()
{
    random_failure();
    return IVMeasurerVirtual::read_last_iv_curve();
}

void IVMeasurerVirtualBad::calibrate()
{
    random_failure();
    IVMeasurerVirtual::calibrate();
}

}  // namespace tarnis::core::ivmeasurer
