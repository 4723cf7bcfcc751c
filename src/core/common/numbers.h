#pragma once
// Numbers written for the user.

#include <string>

namespace tarnis {

/// Shortest decimal text that reads back as the same double, with at least one decimal
/// (5.0, 0.2, 100.0); very small or large magnitudes in exponent form (1e-05, 1e+16);
/// "nan", "inf", "-inf" for non-finite values.
std::string format_number(double value);

/// Whole numbers without decimals (100).
std::string format_number(long long value);
inline std::string format_number(int value)
{
    return format_number(static_cast<long long>(value));
}

}  // namespace tarnis
