#include "core/ivmeasurer/safeopen.h"

#include "core/common/paths.h"
#include "support/standin.h"

#include <gtest/gtest.h>

using namespace tarnis::core::ivmeasurer;
using halmer::TrevoDeviceHandle;
using tarnis::testing::StandinPort;

TEST(CheckVersion, MaskRules)
{
    const struct {
        const char* mask;
        const char* version;
        bool allowed;
    } cases[] = {
        {"1.2.0-1.4.0", "1.2.0", true},   {"1.2.0-1.4.0", "1.3.7", true},     {"1.2.0-1.4.0", "1.4.0", true},
        {"1.2.0-1.4.0", "1.4.1", false},  {"1.2.0-1.4.0", "1.1.9", false},    {"1.3", "1.3.0", true},
        {"1.3", "1.3.1", false},          {"1.2.0 - 1.4.0", "1.3.0", false},  {"1.0.0-1.1.0-1.2.0", "1.1.0", false},
        {"1.4.0a1-1.4.0", "1.4.0", true}, {"1.4.0a1-1.4.0", "1.4.0b2", true}, {"1.4.0b1-1.4.0", "1.4.0a9", false},
        {"1.4.0", "1.4.0a1", false},      {"01.002.3", "1.2.3", true},        {"1.10.0-1.12.0", "1.9.0", false},
        {"x.y", "1.0.0", false},          {"1.0.0-", "1.0.0", false},         {"1.0.0", "1.0.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_check_version(c.mask, c.version), c.allowed) << c.mask << " vs " << c.version;
}

namespace {

struct LogLine {
    int level;
    std::string text;
};

// Opens through the stand-in with a counting close, so tests can see that the handle ended closed.
class SafeOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib = halmer::trevo_library();
        lib.close_device = [](halmer::device_t* d) {
            ++closes;
            return halmer::trevo_library().close_device(d);
        };
        closes = 0;
    }

    SafeOpenResult open(const std::string& ini_text, bool force = false)
    {
        const std::string conf = port.write("cur.ini", ini_text);
        return open_conf(conf, force);
    }

    SafeOpenResult open_conf(const std::string& conf, bool force = false)
    {
        auto factory = [this](const std::string& uri) { return std::make_unique<TrevoDeviceHandle>(uri, true, &lib); };
        auto log = [this](int32_t level, const std::string& text, void*) { lines.push_back({level, text}); };
        return open_device_safe(port.url(), factory, conf, log, force);
    }

    template <typename E>
    E failure(const std::string& ini_text)
    {
        try {
            open(ini_text);
        } catch (const E& e) {
            return e;
        }
        ADD_FAILURE() << "no " << typeid(E).name();
        throw std::logic_error("unreachable");
    }

    StandinPort port;
    halmer::TrevoLibrary lib;
    std::vector<LogLine> lines;
    static inline int closes = 0;
};

const char* kGood = "[Global]\nName = HalmerSim\n[01.04.00]\na = 2.0.0\nb = 1.0.0-1.9.9\n";

}  // namespace

TEST_F(SafeOpenTest, CompatibleDeviceIsReturnedOpen)
{
    SafeOpenResult r = open(kGood);
    EXPECT_TRUE(r.status);
    EXPECT_TRUE(r.device->is_open());
    EXPECT_EQ(r.controller_name, "HalmerSim");
    EXPECT_EQ(r.library_version, "01.04.00");
    EXPECT_EQ(r.firmware_version, "1.2.5");
    EXPECT_EQ(r.firmwares, (std::vector<std::string>{"2.0.0", "1.0.0-1.9.9"}));  // all visited
    EXPECT_TRUE(lines.empty());
    r.device.reset();
    EXPECT_EQ(closes, 1);

    // A controller name in capitals matches the name in small letters; DEFAULT masks count.
    r = open("[DEFAULT]\nshared = 1.2.5\n[Global]\nName = halmersim\n[01.04.00]\n");
    EXPECT_TRUE(r.status);
    EXPECT_EQ(r.firmwares, std::vector<std::string>{"1.2.5"});
}

TEST_F(SafeOpenTest, FailedChecksRaiseTheirErrorAfterOneWarningAndClose)
{
    const std::string missing_version_text = "Library version 01.04.00 not found in config";
    struct Case {
        std::string ini;
        std::string kind;
        std::string text;
    };
    const Case cases[] = {
        {"[Global]\nName = HalmerSim\n[01.04.00 ]\na = 1.2.5\n", "BadConfig", missing_version_text},
        {"[Global]\nName = HalmerSim\n[01.04.0O]\na = 1.2.5\n", "BadConfig", missing_version_text},
        {"[01.04.00]\na = 1.2.5\n", "BadConfig", "Section Global parameter Name not found"},
        {"[global]\nName = HalmerSim\n[01.04.00]\na = 1.2.5\n", "BadConfig", "Section Global parameter Name not found"},
        {"[Global]\nName = Other\n[01.04.00]\na = 1.2.5\n", "BadControllerName",
         "'HalmerSim', '01.04.00', '1.2.5', []"},
        {"[Global]\nName = HalmerSim\n[01.04.00]\nx = 2.0.0\ny = 3.0.0-3.1.0\n", "BadFirmwareVersion",
         "'HalmerSim', '01.04.00', '1.2.5', ['2.0.0', '3.0.0-3.1.0']"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        lines.clear();
        closes = 0;
        const SafeOpenError e = failure<SafeOpenError>(c.ini);
        // The copy above sliced the kind: read it from the log line instead.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 2);
        EXPECT_EQ(lines[0].text.rfind("Try to open device on port " + port.url() + ": " + c.kind + "(", 0), 0u)
            << lines[0].text;
        EXPECT_EQ(e.message(), c.text);
        EXPECT_EQ(closes, 1);
    }
    EXPECT_NO_THROW(failure<BadControllerName>("[Global]\nName = Other\n[01.04.00]\na = 1.2.5\n"));
}

TEST_F(SafeOpenTest, MissingFileAndDeviceProblems)
{
    try {
        open_conf("no-such-cur.ini");
        ADD_FAILURE();
    } catch (const ConfigNotFound& e) {
        // Relative paths are taken from the safe opening's own folder in the runtime tree.
        EXPECT_EQ(e.message(), tarnis::dist_path("core/ivmeasurer/no-such-cur.ini"));
    }
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(closes, 1);

    port.control("fail = trevo_get_identity_information -2\n");
    try {
        open(kGood);
        ADD_FAILURE();
    } catch (const GINFError& e) {
        EXPECT_EQ(e.message(),
                  "NotImplementedError occurred while reading identity information (GINF not implemented?)");
    }
    port.control("");

    EXPECT_THROW(open("[A]\nx = 1\n[A]\n"), tarnis::ValueError);  // malformed file passes through

    port.unplug();
    EXPECT_THROW(open(kGood), OpenDeviceError);
    EXPECT_THROW(open(kGood, true), OpenDeviceError);  // not forgiven by force_open
}

TEST_F(SafeOpenTest, ForceOpenReportsAndKeepsTheHandleOpen)
{
    SafeOpenResult r = open("[Global]\nName = Other\n[01.04.00]\na = 1.2.5\n", true);
    EXPECT_FALSE(r.status);
    EXPECT_TRUE(r.device->is_open());
    EXPECT_TRUE(r.firmwares.empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_EQ(lines[1].level, 1);
    EXPECT_EQ(lines[1].text, "Error occurred, but device will be opened because force_open flag is set to True");
    EXPECT_EQ(closes, 0);
}
