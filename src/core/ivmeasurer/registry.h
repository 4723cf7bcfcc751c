#pragma once
// Measurers by URL: each kind of measurer registers the URLs it serves and how it is built.

#include "core/ivmeasurer/base.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnis::core::ivmeasurer {

/// What a measurer is built from.
struct MeasurerRequest {
    std::string url;
    /// The test measurer (measurer 0) rather than the reference measurer.
    bool is_test = true;
    /// Absolute path of the compatibility file (hardware measurers).
    std::string cur_ini;
};

using MeasurerFactory = std::function<std::shared_ptr<IVMeasurerBase>(const MeasurerRequest&)>;

/// Kinds of measurers in registration order; the first kind whose rule accepts a URL builds it.
class MeasurerRegistry {
public:
    /// `accepts` decides from the URL alone whether `scheme` serves it.
    void add(std::string scheme, std::function<bool(const std::string& url)> accepts, MeasurerFactory factory);
    /// The measurer of the first kind that accepts the URL; null when none does (not an error).
    std::shared_ptr<IVMeasurerBase> build(const MeasurerRequest& request) const;
    /// The scheme that serves the URL, or empty.
    std::string scheme_of(const std::string& url) const;

    /// The program's kinds: "virtual" (exactly that text: a simulated measurer, nominal 1000 for
    /// the test measurer) and "com" (any text containing "com:": a hardware measurer on that
    /// serial port, built by `hardware`, by default with deferred opening).
    static MeasurerRegistry standard(MeasurerFactory hardware = nullptr);

private:
    struct Kind {
        std::string scheme;
        std::function<bool(const std::string&)> accepts;
        MeasurerFactory factory;
    };
    std::vector<Kind> _kinds;
};

}  // namespace tarnis::core::ivmeasurer
