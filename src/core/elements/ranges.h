#pragma once
// The instrument's current ranges by their internal resistance: the one list the hardware
// measurer selects from and the product's scale and noise tables are kept for.

#include <array>

namespace tarnis::core::elements {

/// Internal resistances in ohm, most sensitive (lowest) first.
inline constexpr std::array<double, 3> internal_resistances = {475.0, 4750.0, 47500.0};

}  // namespace tarnis::core::elements
