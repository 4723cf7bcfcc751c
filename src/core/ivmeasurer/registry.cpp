/*
 * Keeps measurer kinds in a list and resolves a URL by scanning it from the front, so registration
 * order decides between overlapping rules. The name lookup and the build run the same scan and
 * therefore agree on the kind. A ready-made registry is filled by registering two kinds through
 * the same add call.
 */
#include "core/ivmeasurer/registry.h"

#include "core/ivmeasurer/halmer.h"
#include "core/ivmeasurer/virtual.h"

namespace tarnis::core::ivmeasurer {

void MeasurerRegistry::add(std::string scheme, std::function<bool(const std::string&)> accepts, MeasurerFactory factory)
{
    _kinds.push_back(Kind{std::move(scheme), std::move(accepts), std::move(factory)});
}

std::string MeasurerRegistry::scheme_of(const std::string& url) const
{
    for (const auto& kind : _kinds)
        if (kind.accepts(url))
            return kind.scheme;
    return {};
}

std::shared_ptr<IVMeasurerBase> MeasurerRegistry::build(const MeasurerRequest& request) const
{
    for (const auto& kind : _kinds)
        if (kind.accepts(request.url))
            return kind.factory(request);
    return nullptr;
}

MeasurerRegistry MeasurerRegistry::standard(MeasurerFactory hardware)
{
    // An empty std::function tests false, so passing nullptr selects this default. It must be
    // settled before `hardware` is moved into the "com" kind below.
    if (!hardware)
        hardware = [](const MeasurerRequest& r) -> std::shared_ptr<IVMeasurerBase> {
            return std::make_shared<IVMeasurerHalmer>(r.url, std::string(), r.cur_ini, true);
        };
    MeasurerRegistry registry;
    registry.add(
        "virtual", [](const std::string& url) { return url == "virtual"; },
        [](const MeasurerRequest& r) -> std::shared_ptr<IVMeasurerBase> {
            auto m = std::make_shared<IVMeasurerVirtual>();
            if (r.is_test)
                m->nominal = 1000;
            return m;
        });
    // The text "virtual" contains no "com:", so these two rules cannot both accept a URL.
    registry.add(
        "com", [](const std::string& url) { return url.find("com:") != std::string::npos; }, std::move(hardware));
    return registry;
}

}  // namespace tarnis::core::ivmeasurer
