// Loads arbitrary bytes as a .json board file.

#include "core/filemanager/archive.h"
#include "core/filemanager/boardfiles.h"

#include "fuzzinput.h"

#include <exception>

// Turns the input into a .json file, loads it as a board and writes that board out as text, taking
// a std::exception as a normal refusal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_file(data, size, ".json");
    try {
        tarnis::core::elements::Board board = tarnis::core::filemanager::load_board_from_veze(path);
        (void)tarnis::core::filemanager::board_document_text(board);
    } catch (const std::exception&) {
    }
    // Stands outside the try, so it also runs after a failed load.
    tarnis::core::filemanager::release_extraction_folders();
    return 0;
}
