// converter_zeph: converts a Zeph board document on disk into a board document.

#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/common/json.h"
#include "core/common/paths.h"
#include "core/elements/jsontext.h"
#include "core/filemanager/archive.h"
#include "core/filemanager/boardfiles.h"
#include "core/utils/zeph.h"

#include <CLI/CLI.hpp>

#include <QFileInfo>

#include <iostream>
#include <optional>

namespace {

// The schema named on the command line; the default name falls back to the shipped schema when
// it is not found from the working directory.
std::string schema_path(const std::string& given)
{
    // Only this exact default path falls back to the shipped schema. Any other path that does not
    // exist is returned as given, so a mistyped name is not silently replaced when the schema is
    // opened.
    const std::string default_name = "doc/veze.schema.json";
    if (given.empty() || (given == default_name && !QFileInfo::exists(QString::fromStdString(given))))
        return tarnis::core::filemanager::path_to_veze_schema();
    return given;
}

}  // namespace

// Returns 0 once the output is written and any requested check has passed, and 1 after an
// exception, whose text goes to the error stream.
int main(int argc, char** argv)
{
    CLI::App app("Convert Korvel Zeph format to Tarnis format", "converter_zeph");
    std::string source = "elements.json";
    std::string destination = "converted.json";
    std::optional<std::string> validate;
    bool reference = false;
    app.add_option("--source", source, "Korvel Zeph elements.json file")->capture_default_str();
    app.add_option("--destination", destination, "Tarnis output json file")->capture_default_str();
    // The option takes zero or one value, so it can be given bare. Whether it was given at all is
    // read from its count further down, since the string alone cannot tell a bare option from an
    // absent one.
    auto* validate_option =
        app.add_option("--validate", validate, "Validate output file over this schema, optional parameter")
            ->expected(0, 1);
    app.add_flag("--reference", reference, "Set source file IVC curves as REFERENCE curves in output file");
    // The macro returns from main itself on bad arguments and on --help, with the exit code CLI11
    // picks.
    CLI11_PARSE(app, argc, argv);

    try {
        rapidjson::Document input = tarnis::json::parse_file(source, tarnis::files::kMaxDocumentBytes, "board file");
        rapidjson::Document converted = tarnis::core::utils::convert_zeph(input, "1.1.0", reference);
        tarnis::files::write_file_atomically(destination, tarnis::core::elements::document_text(converted, true));
        // The check follows the write, so the destination file is already on disk when the
        // document turns out not to fit the schema.
        if (validate_option->count() > 0) {
            rapidjson::Document schema = tarnis::json::parse_file(schema_path(validate.value_or(std::string())));
            auto [valid, error] = tarnis::core::filemanager::_validate_json_with_schema(converted, schema);
            if (!valid)
                throw *error;
        }
    } catch (const std::exception& e) {
        std::cerr << tarnis::format_exception(e) << std::endl;
        return 1;
    }
    return 0;
}
