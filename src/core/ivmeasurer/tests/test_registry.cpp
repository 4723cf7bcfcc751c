// Measurers by URL: which kind builds which URL, and in which role.

#include "core/ivmeasurer/registry.h"
#include "core/ivmeasurer/virtual.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnis::core::ivmeasurer {
namespace {

TEST(MeasurerRegistry, StandardKindsByUrl)
{
    std::vector<MeasurerRequest> hardware_requests;
    const auto registry = MeasurerRegistry::standard([&](const MeasurerRequest& r) -> std::shared_ptr<IVMeasurerBase> {
        hardware_requests.push_back(r);
        return std::make_shared<IVMeasurerVirtual>();
    });
    const struct {
        const char* url;
        const char* scheme;
        bool built;
    } cases[] = {
        {"virtual", "virtual", true},
        {"com:///dev/ttyACM0", "com", true},
        {"com:\\\\.\\COM3", "com", true},
        {"x-com:anything", "com", true},
        {"COM3", "", false},
        {"Virtual", "", false},
        {"virtual ", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(registry.scheme_of(c.url), c.scheme);
        EXPECT_EQ(registry.build({c.url, true, "/cur.ini"}) != nullptr, c.built);
    }
    ASSERT_EQ(hardware_requests.size(), 3u);
    EXPECT_EQ(hardware_requests[0].url, "com:///dev/ttyACM0");
    EXPECT_EQ(hardware_requests[0].cur_ini, "/cur.ini");
}

TEST(MeasurerRegistry, VirtualNominalFollowsTheRoleAndTheFirstKindWins)
{
    const auto registry = MeasurerRegistry::standard();
    auto test = std::dynamic_pointer_cast<IVMeasurerVirtual>(registry.build({"virtual", true, {}}));
    auto ref = std::dynamic_pointer_cast<IVMeasurerVirtual>(registry.build({"virtual", false, {}}));
    ASSERT_TRUE(test && ref);
    EXPECT_EQ(test->nominal, 1000);
    EXPECT_EQ(ref->nominal, IVMeasurerVirtual().nominal);

    MeasurerRegistry custom;
    int first = 0, second = 0;
    custom.add(
        "a", [](const std::string& url) { return url.rfind("a:", 0) == 0; },
        [&](const MeasurerRequest&) {
            ++first;
            return std::make_shared<IVMeasurerVirtual>();
        });
    custom.add(
        "any", [](const std::string&) { return true; },
        [&](const MeasurerRequest&) {
            ++second;
            return std::make_shared<IVMeasurerVirtual>();
        });
    custom.build({"a:1", true, {}});
    custom.build({"b:1", true, {}});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace tarnis::core::ivmeasurer
