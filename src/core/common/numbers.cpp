/*
 * Turns numbers into text for the user. The double version takes its digits from std::to_chars and
 * places the decimal point itself, so the result does not depend on the locale.
 */
#include "core/common/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tarnis {

std::string format_number(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";

    // Shortest round-trip digits in exponent form, e.g. "1.2345e+02".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool negative = !sci.empty() && sci[0] == '-';
    // With the sign set aside, the digit positions below count from zero; negative zero still
    // comes out as "-0.0".
    if (negative)
        sci.erase(0, 1);
    auto e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    int exponent = std::atoi(sci.c_str() + e_pos + 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;

    std::string out;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            // 0.00012 has digits "12" and exponent -4, so three zeros precede them.
            out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            // 100 has digit "1" and exponent 2: two zeros are appended, then ".0".
            out = digits + std::string(static_cast<size_t>(exponent + 1 - static_cast<int>(digits.size())), '0') + ".0";
        } else {
            // 123.45 has digits "12345" and exponent 2, so the point follows the third digit.
            out = digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
                  digits.substr(static_cast<size_t>(exponent + 1));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += ebuf;
    }
    return negative ? "-" + out : out;
}

std::string format_number(long long value)
{
    return std::to_string(value);
}

}  // namespace tarnis
