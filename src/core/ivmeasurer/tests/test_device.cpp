#include "core/ivmeasurer/halmer/device.h"
#include "core/ivmeasurer/halmer/library.h"

#include "core/common/errors.h"
#include "core/common/paths.h"
#include "support/standin.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <functional>
#include <map>
#include <string>

using namespace tarnis::core::ivmeasurer::halmer;
using tarnis::NotImplementedError;
using tarnis::RuntimeError;
using tarnis::ValueError;

namespace {

// A scripted library: counts calls, returns configured results, records what it was sent.
struct Fake {
    // Reading a missing key with [] inserts it with 0, so a test can ask for a function that was
    // never called.
    std::map<std::string, int> calls;
    device_t open_result = 7;
    int32_t result = _Ok;  // of every per-device call and of close
    // Null leaves the caller's buffer untouched, which shows what the binding reports when the
    // library writes nothing.
    const char* version = nullptr;
    // Starts non-zero, so the 0 expected after closing handle 0 can only come from a close call.
    device_t closed_value = -100;
    uint16_t frame = 0;
    MeasurementSettingsRequest settings{};
};
// The lambdas below capture nothing, so this is their only way to the test's data. It must be set
// before any of them runs.
Fake* fake = nullptr;

// Fills only some entries. The others, such as the one for the device rank, stay as TrevoLibrary
// initialises them.
TrevoLibrary fake_library()
{
    TrevoLibrary t;
    t.open_device = [](const char*) {
        ++fake->calls["open"];
        return fake->open_result;
    };
    // The handle arrives by pointer; its value is noted during the call, before the caller can
    // change it.
    t.close_device = [](device_t* d) {
        ++fake->calls["close"];
        fake->closed_value = *d;
        return fake->result;
    };
    t.libversion = [](char* buffer) {
        ++fake->calls["libversion"];
        // The bound of 9 leaves eight characters and the terminator, the length of a text such as
        // 00.00.00.
        if (fake->version)
            std::snprintf(buffer, 9, "%s", fake->version);
        return fake->result;
    };
    t.get_measurement = [](device_t, const GetMeasurementRequest* r, GetMeasurementResponse* out) {
        ++fake->calls["get_measurement"];
        fake->frame = r->frame_number;
        // Each index gets its own value and the currents are negative, so swapped arrays or a
        // shifted index would show: index 24 holds 24 and -24.
        for (int i = 0; i < FRAME_SIZE; ++i) {
            out->voltage[i] = static_cast<float>(i);
            out->current[i] = static_cast<float>(-i);
        }
        return fake->result;
    };
    t.set_measurement_settings = [](device_t, const MeasurementSettingsRequest* r) {
        ++fake->calls["set_measurement_settings"];
        fake->settings = *r;
        return fake->result;
    };
    // Writes temp alone, so a test can tell whether the other fields of the caller's record
    // survive.
    t.get_status = [](device_t, GetStatusResponse* out) {
        ++fake->calls["get_status"];
        out->temp = 31;
        return fake->result;
    };
    t.start_measurement = [](device_t) {
        ++fake->calls["start_measurement"];
        return fake->result;
    };
    t.get_profile = [](device_t, char** text, AllocationCallback allocate) {
        ++fake->calls["get_profile"];
        // Five bytes hold exactly the characters of the text, in memory that the binding itself
        // provides through the callback.
        char* buffer = static_cast<char*>(allocate(5));
        std::memcpy(buffer, "{\"a\"}", 5);  // no terminator written: the binding's buffer has one
        *text = buffer;
        return fake->result;
    };
    return t;
}

// GoogleTest builds a new object for each test, so counts start at zero. Handles local to a test
// body are destroyed before TearDown, so the close calls they make still find the state.
class TrevoDeviceHandleTest : public ::testing::Test {
protected:
    void SetUp() override { fake = &state; }
    void TearDown() override { fake = nullptr; }
    int calls() const
    {
        int n = 0;
        for (const auto& [name, count] : state.calls)
            n += count;
        return n;
    }
    Fake state;
    TrevoLibrary lib = fake_library();
};

}  // namespace

TEST_F(TrevoDeviceHandleTest, OpenAndCloseRules)
{
    {
        // With true as second argument the constructor does not open the device. Closing a handle
        // that is not open answers false and is no error.
        TrevoDeviceHandle deferred("com:///dev/x", true, &lib);
        EXPECT_EQ(calls(), 0);
        EXPECT_FALSE(deferred.close());
        EXPECT_TRUE(deferred.open());
        EXPECT_FALSE(deferred.open());  // already open: no second library call
        EXPECT_EQ(state.calls["open"], 1);
    }
    EXPECT_EQ(state.calls["close"], 1);  // closed on destruction

    // A failed open throws out of the constructor, so no handle exists to be closed and the close
    // count stays at 1.
    state.open_result = _DeviceUndefined;
    EXPECT_THROW(TrevoDeviceHandle("com:///dev/x", false, &lib), RuntimeError);
    EXPECT_EQ(state.calls["close"], 1);

    state.open_result = 0;  // handle 0 is a valid handle
    {
        TrevoDeviceHandle zero("com:///dev/x", false, &lib);
        EXPECT_EQ(zero.handle(), 0);
    }
    EXPECT_EQ(state.calls["close"], 2);
    EXPECT_EQ(state.closed_value, 0);

    TrevoDeviceHandle failing("com:///dev/x", false, &lib);
    // The result is changed after the open, so close is the call that fails. The handle counts as
    // closed even so: the second close returns false without reaching the library, and the count
    // stops at 3.
    state.result = _Error;
    EXPECT_THROW(failing.close(), RuntimeError);
    EXPECT_FALSE(failing.is_open());
    EXPECT_FALSE(failing.close());
    EXPECT_EQ(state.calls["close"], 3);
}

TEST_F(TrevoDeviceHandleTest, ClosedHandleReachesNoLibraryFunction)
{
    TrevoDeviceHandle h("com:///dev/x", true, &lib);
    // Several of these operations have no entry in the fake table, so the test for a closed handle
    // must come before the table is used.
    const std::function<void()> ops[] = {
        [&] { h.get_identity_information(); },
        [&] { h.get_device_rank(); },
        [&] { h.get_status(); },
        [&] { h.check_measurement_status(); },
        [&] { h.get_measurement_settings(); },
        [&] { h.get_calibration_settings(); },
        [&] { h.start_autocalibration(); },
        [&] { h.start_measurement(); },
        [&] { h.get_measurement(0); },
        [&] { h.get_measurement_raw(0); },
        [&] { h.set_measurement_settings(MeasurementSettingsRequest{}); },
        [&] { h.set_calibration_settings(CalibrationSettingsRequest{}); },
        [&] { h.get_profile(); },
        [&] { h.set_profile("x"); },
    };
    // ADD_FAILURE records the problem and goes on, so one operation without an error does not hide
    // the others.
    for (const auto& op : ops) {
        try {
            op();
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_STREQ(e.what(), "");
        }
    }
    EXPECT_EQ(calls(), 0);
}

TEST_F(TrevoDeviceHandleTest, LibVersionText)
{
    // The version is asked of the library and not of a device, so a handle that was never opened
    // can answer.
    TrevoDeviceHandle h("com:///dev/x", true, &lib);
    EXPECT_EQ(h.lib_version(), "00.00.00");  // the library wrote nothing
    state.version = "01.2.3";
    EXPECT_EQ(h.lib_version(), "01.2.3");
    // A failing result wins over the text, which the fake still writes into the buffer.
    state.result = _NoDevice;
    EXPECT_THROW(h.lib_version(), RuntimeError);
}

TEST_F(TrevoDeviceHandleTest, FramesRecordsAndResultCodes)
{
    TrevoDeviceHandle h("com:///dev/x", false, &lib);
    const GetMeasurementResponse frame = h.get_measurement(3);
    EXPECT_EQ(state.frame, 3);
    EXPECT_EQ(frame.voltage[24], 24.0f);
    EXPECT_EQ(frame.current[24], -24.0f);

    GetStatusResponse dst{};
    // Marks a field that the fake does not write. It must still be 9 afterwards, so the call may
    // not replace the whole record.
    dst.reserved[0] = 9;
    h.get_status(&dst);
    EXPECT_EQ(dst.temp, 31);  // filled in place
    EXPECT_EQ(dst.reserved[0], 9);

    // This overload builds the record from single values: 3.3 is narrowed to float, and the bytes
    // 1 and 2 go to the start of reserved0.
    h.set_measurement_settings(10000, 100, 100, 20000, 3.3, {1, 2}, 3, 0, {});
    EXPECT_EQ(state.settings.sampling_rate, 10000.0f);
    EXPECT_EQ(state.settings.number_charge_points, 20000u);
    EXPECT_EQ(state.settings.max_voltage, 3.3f);
    EXPECT_EQ(state.settings.reserved0[1], 2);
    EXPECT_EQ(state.settings.current_sensor_mode, 3u);
    const int before = state.calls["set_measurement_settings"];
    EXPECT_THROW(h.set_measurement_settings(1, 1, 1, 1, 1, std::vector<uint8_t>(5), 0, 0, {}), ValueError);
    EXPECT_EQ(state.calls["set_measurement_settings"], before);  // rejected before the call

    EXPECT_EQ(h.get_profile(), "{\"a\"}");

    // The argument serves only to carry a type, since a catch clause needs one at compile time.
    // Catching by reference would also accept a derived class, so kind() is compared as well.
    auto expect_kind = [&](auto kind_tag) {
        using Kind = decltype(kind_tag);
        try {
            h.set_measurement_settings(MeasurementSettingsRequest{});
            ADD_FAILURE() << "no error for " << state.result;
        } catch (const Kind& e) {
            EXPECT_STREQ(e.what(), "");
            EXPECT_STREQ(e.kind(), Kind().kind());
        }
    };
    state.result = _ValueError;
    expect_kind(ValueError());
    state.result = _NotImplemented;
    expect_kind(NotImplementedError());
    for (int32_t code : {int32_t(_NoDevice), int32_t(_Error), int32_t(5)}) {
        state.result = code;
        expect_kind(RuntimeError());
    }
    // The handle is still open and closes when the body ends; that close should succeed.
    state.result = _Ok;
}

namespace {

// A Qt message handler is a plain function without a user pointer, so it needs this variable.
// While it is null, messages are ignored.
std::vector<std::pair<QtMsgType, QString>>* captured = nullptr;

void capture(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (captured)
        captured->emplace_back(type, text);
}

}  // namespace

// Of 107 calls five messages come through: the warning, the critical one, the lost device once for
// its 100 repeats, the other text, and the lost device again.
TEST(TrevoLibrary, LoggingCallbackForwardsByLevel)
{
    std::vector<std::pair<QtMsgType, QString>> seen;
    captured = &seen;
    const auto previous = qInstallMessageHandler(capture);
    _logging_callback(2, L"warn \u00e9", nullptr);
    _logging_callback(1, L"bad", nullptr);
    _logging_callback(5, L"dropped", nullptr);
    _logging_callback(0, L"dropped", nullptr);
    _logging_callback(4, L"debug, filtered by default", nullptr);
    // A lost instrument repeats its message on every reconnect attempt: forwarded once until
    // another message comes.
    for (int i = 0; i < 100; ++i)
        _logging_callback(2, L"No device on com:///dev/ttyX", nullptr);
    _logging_callback(2, L"other", nullptr);
    _logging_callback(2, L"No device on com:///dev/ttyX", nullptr);
    // Restored before the checks, because a failing ASSERT_EQ returns at once and would leave the
    // handler with a pointer to a destroyed vector.
    qInstallMessageHandler(previous);
    captured = nullptr;
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, QtWarningMsg);
    EXPECT_EQ(seen[0].second, QString::fromWCharArray(L"warn \u00e9"));
    EXPECT_EQ(seen[1].first, QtCriticalMsg);
    EXPECT_EQ(seen[2].second, QStringLiteral("No device on com:///dev/ttyX"));
    EXPECT_EQ(seen[3].second, QStringLiteral("other"));
    EXPECT_EQ(seen[4].second, QStringLiteral("No device on com:///dev/ttyX"));
}

TEST(TrevoLibrary, ChoosesTheFileForThePlatform)
{
    // The aarch64 machine name selects the arm build; freebsd, and even a 32-bit i686, get the
    // same file as 64-bit x86 linux.
    const struct {
        const char* system;
        const char* machine;
        int bits;
        const char* file;
    } cases[] = {
        {"windows", "x86", 32, "trevo-win32/trevo.dll"},      {"windows", "AMD64", 64, "trevo-win64/trevo.dll"},
        {"linux", "aarch64", 64, "trevo-arm64/libtrevo.so"},  {"linux", "x86_64", 64, "trevo-debian/libtrevo.so"},
        {"freebsd", "amd64", 64, "trevo-debian/libtrevo.so"}, {"gnu/linux", "i686", 32, "trevo-debian/libtrevo.so"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_get_dll(c.system, c.machine, c.bits), c.file) << c.system;
    try {
        _get_dll("darwin", "arm64", 64);
        ADD_FAILURE();
    } catch (const NotImplementedError& e) {
        EXPECT_STREQ(e.what(), "Unsupported platform darwin");
    }
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(binding_dir() + "/trevo-debian/libtrevo.so")) ||
                QFileInfo::exists(QString::fromStdString(binding_dir() + "/trevo-arm64/libtrevo.so")));
}

TEST(TrevoLibrary, StandInThroughTheLoadedLibrary)
{
    tarnis::testing::StandinPort port;
    TrevoDeviceHandle h(port.url());
    EXPECT_EQ(h.lib_version(), "01.04.00");
    h.set_profile("{\"probe\": 1}");
    EXPECT_EQ(h.get_profile(), "{\"probe\": 1}");
    EXPECT_EQ(h.start_autocalibration().result, Result::CALIBRATION_OK);
    EXPECT_THROW(h.get_measurement(4), ValueError);  // 100 points: frames 0..3

    // The line gives the function, the result it returns and the number of calls affected: -2
    // arrives as NotImplementedError once.
    port.control("fail = trevo_get_status -2 1\n");
    EXPECT_THROW(h.get_status(), NotImplementedError);
    EXPECT_EQ(h.get_status().status, Status::STATUS_OK);  // the failure was for one call

    TrevoDeviceHandle second(port.url());  // several handles for one device
    port.unplug();
    EXPECT_THROW(h.start_measurement(), RuntimeError);
    EXPECT_THROW(TrevoDeviceHandle{port.url()}, RuntimeError);
    port.plug();
    EXPECT_THROW(h.start_measurement(), RuntimeError);  // the old connection stays dead
    TrevoDeviceHandle again(port.url());
    EXPECT_NO_THROW(again.start_measurement());
    // Neither function takes a handle. They are checked only for not throwing, while three handle
    // objects still exist.
    EXPECT_NO_THROW(reset_locks());
    EXPECT_NO_THROW(fix_usbser_sys());
}
