// Runs both Zeph conversions on arbitrary JSON.

#include "core/common/json.h"
#include "core/elements/board.h"
#include "core/utils/zeph.h"

#include "fuzzinput.h"

#include <exception>

// Parses the input as JSON and builds a board from the result of each conversion, taking a
// std::exception as a normal refusal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)fuzz_file(nullptr, 0, ".unused");  // quiets the logging once
    try {
        rapidjson::Document doc = tarnis::json::parse(std::string(reinterpret_cast<const char*>(data), size));
        // Keeps a failure in the first conversion from skipping the second; a parse error skips
        // both.
        try {
            // An even input length passes true, an odd one false.
            rapidjson::Document out = tarnis::core::utils::convert_zeph(doc, "1.1.1", size % 2 == 0);
            (void)tarnis::core::elements::Board::create_from_json(out);
        } catch (const std::exception&) {
        }
        rapidjson::Document out = tarnis::core::utils::convert_zeph_2(doc, "1.1.1", true);
        (void)tarnis::core::elements::Board::create_from_json(out);
    } catch (const std::exception&) {
    }
    return 0;
}
