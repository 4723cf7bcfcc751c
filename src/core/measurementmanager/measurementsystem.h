#pragma once
// One or two measurers driven together as one instrument.

#include "core/ivmeasurer/base.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::core::measurementmanager {

using ivmeasurer::IVMeasurerBase;

/// Index 0 is the test measurer, index 1 (when present) the reference measurer.
class MeasurementSystem {
public:
    explicit MeasurementSystem(std::vector<std::shared_ptr<IVMeasurerBase>> measurers = {});

    void trigger_measurements();
    /// True when every measurer that is not frozen is ready (all are asked, in order).
    bool measurements_are_ready();
    /// Seconds until every measurer that is not frozen should be ready (0 when all are frozen);
    /// none when one of them does not know.
    std::optional<double> seconds_to_ready();
    /// Blocking: triggers, polls every 0.05 s, reads every measurer.
    std::vector<elements::IVCurve> measure_iv_curves();
    /// Applies the same settings to every measurer in order; an error stops the walk.
    void set_settings(const elements::MeasurementSettings& settings);
    /// The settings common to all measurers; ValueError "No ivc measurers" or
    /// "Settings are different for measurers".
    elements::MeasurementSettings get_settings();
    void unfreeze();
    void calibrate();
    /// Reconnects every measurer, even after a failure; true only when all succeeded.
    bool reconnect();

    const std::vector<std::shared_ptr<IVMeasurerBase>> measurers;
    /// Measurers by the names they had at construction.
    const std::map<std::string, std::shared_ptr<IVMeasurerBase>> measurers_map;
};

}  // namespace tarnis::core::measurementmanager
