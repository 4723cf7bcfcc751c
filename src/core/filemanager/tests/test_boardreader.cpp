#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/elements/jsontext.h"
#include "core/filemanager/archive.h"
#include "core/filemanager/boardfiles.h"
#include "core/filemanager/boardreader.h"

#include "boardfixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace tarnis;
using namespace tarnis::core::filemanager;
using namespace boardfixtures;

namespace {

const std::string kSettings =
    R"({"sampling_rate":10000,"internal_resistance":475,"max_voltage":5,"probe_signal_frequency":100})";
const std::string kMeasurement = R"({"measurement_settings":)" + kSettings + R"(,"voltages":[1,2],"currents":[3,4]})";

std::string board_with_pin(const std::string& pin)
{
    return R"({"version":"1.1.1","elements":[{"pins":[)" + pin + "]}]}";
}

// The text handed out `size` bytes at a time.
DocumentPieces pieces_of(const std::string& text, std::size_t size)
{
    auto at = std::make_shared<std::size_t>(0);
    return [text, size, at](char* buffer, std::size_t room) {
        const std::size_t n = std::min({size, room, text.size() - *at});
        std::memcpy(buffer, text.data() + *at, n);
        *at += n;
        return n;
    };
}

// What the one-pass reader makes of `text`, read whole and in pieces of several sizes (which
// are cut at line ends again): all readings must agree.
std::optional<BuiltBoard> built(const std::string& text, rapidjson::SchemaValidator* validator = nullptr)
{
    std::string whole = text;
    std::optional<BuiltBoard> result = build_board(whole, validator);
    for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(size);
        if (validator)
            validator->Reset();
        const std::optional<BuiltBoard> in_pieces = build_board(pieces_of(text, size), validator);
        EXPECT_EQ(in_pieces.has_value(), result.has_value());
        if (in_pieces && result) {
            EXPECT_EQ(in_pieces->board, result->board);
            EXPECT_EQ(in_pieces->version, result->version);
        }
    }
    return result;
}

std::string error_of(const std::function<void()>& reading)
{
    try {
        reading();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "no error";
}

class BoardReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        schema_text = json::parse_file(path_to_veze_schema());
        schema.emplace(schema_text);
    }
    rapidjson::Document schema_text;
    std::optional<rapidjson::SchemaDocument> schema;
};

}  // namespace

// Every member read as the document reader reads it, whatever the layout of the text.
TEST_F(BoardReader, BuildsTheBoardTheDocumentReaderBuilds)
{
    std::vector<std::string> documents;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const Board board = random_board(seed);
        documents.push_back(board_document_text(board));              // one value a line
        documents.push_back(json::to_compact_text(board.to_json()));  // no line end at all
    }
    const std::string unknown = R"("extra":{"a":[1,{"b":null}],"c":"d"},"more":[[],{}],"flag":true,"none":null)";
    documents.insert(
        documents.end(),
        {
            // Members of every kind, null for absent ones, members the board does not know.
            R"({"elements":[{"name":null,"package":"0805","center":[1,-2.5],"bounding_zone":[[0,0],[1e3,2]],)"
            R"("rotation":90,"width":null,"height":3,)" +
                unknown + R"(,"pins":[{"comment":"a \"b\"\n\u0416","x":-3,"y":4.25,)" + unknown +
                R"(,"iv_curves":[{"is_reference":true,"is_dynamic":null,"is_sample":false,"comment":null,)" + unknown +
                R"(,"measurement_settings":{"precharge_delay":0.5,"sampling_rate":20000.9,"internal_resistance":0,)" +
                unknown +
                R"(,"max_voltage":12,"probe_signal_frequency":100},"voltages":[1.7e308,-Infinity,1e-320,18446744073709551616],)"
                R"("currents":[0,-0.0,123456789012345678,-1.5e10]}]}]},{"pins":[]}],)" +
                unknown + R"(,"version":"1.1.0"})",
            "\xEF\xBB\xBF" + board_with_pin(R"({"x":1,"y":2,"iv_curves":[)" + kMeasurement + "," + kMeasurement + "]}"),
            R"({"elements":[],"version":"1.1.1"})",
            // Curves of several lengths in one board.
            board_with_pin(R"({"x":1,"y":2,"iv_curves":[{"measurement_settings":)" + kSettings +
                           R"(,"voltages":[1,2,3,4,5],"currents":[5,4,3,2,1]},)" + kMeasurement + "]}"),
        });
    for (const std::string& document : documents) {
        SCOPED_TRACE(document.substr(0, 200));
        const rapidjson::Document tree = json::parse(document);
        const Board expected = Board::create_from_json(tree);
        // Null members (absent for the reader) are not allowed by the schema.
        const bool schema_valid = document.find("null") == std::string::npos;
        rapidjson::SchemaValidator validator(*schema);
        const std::optional<BuiltBoard> result = built(document, schema_valid ? &validator : nullptr);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->board, expected);
        EXPECT_EQ(result->version, tree["version"].GetString());
    }
}

// Where the document reader takes the first of repeated members, raises, or the schema refuses,
// the one-pass reader gives nothing, so that the general reader decides and names the fault.
TEST_F(BoardReader, LeavesEverythingElseToTheDocumentReader)
{
    struct Case {
        std::string document;
        bool schema_only;  // valid for the board reader, not for the schema
    };
    const std::string curve = R"(,"iv_curves":[)" + kMeasurement + "]";
    const Case cases[] = {
        {board_with_pin(R"({"x":1,"x":2,"y":2)" + curve + "}"), false},
        {board_with_pin(R"({"x":1,"y":2,"iv_curves":[],"iv_curves":[)" + kMeasurement + "]}"), false},
        {board_with_pin(R"({"x":1,"y":2})"), false},
        {board_with_pin(R"({"x":null,"y":2)" + curve + "}"), false},
        {board_with_pin(R"({"x":"1","y":2)" + curve + "}"), false},
        {board_with_pin(R"({"x":1,"y":2,"comment":5)" + curve + "}"), false},
        {board_with_pin(R"({"x":1,"y":2,"iv_curves":[{"measurement_settings":)" + kSettings +
                        R"(,"voltages":[1,"2"],"currents":[3,4]}]})"),
         false},
        {board_with_pin(R"({"x":1,"y":2,"iv_curves":[{"measurement_settings":)" + kSettings +
                        R"(,"voltages":[1,2,3],"currents":[3,4]}]})"),
         false},
        {board_with_pin(R"({"x":1,"y":2,"iv_curves":[{"measurement_settings":)" + kSettings +
                        R"(,"voltages":[1],"currents":[3]}]})"),
         false},
        {board_with_pin(R"({"x":1,"y":2,"iv_curves":[{"measurement_settings":{"sampling_rate":0,)"
                        R"("internal_resistance":475,"max_voltage":5,"probe_signal_frequency":100},)"
                        R"("voltages":[1,2],"currents":[3,4]}]})"),
         false},
        {board_with_pin(R"({"x":1,"y":2,"iv_curves":[{"measurement_settings":{"sampling_rate":1e300,)"
                        R"("internal_resistance":475,"max_voltage":5,"probe_signal_frequency":100},)"
                        R"("voltages":[1,2],"currents":[3,4]}]})"),
         false},
        {board_with_pin(R"({"x":1,"y":2,"iv_curves":[{"measurement_settings":)" + kSettings +
                        R"(,"voltages":[1,2],"currents":[3,4],"is_reference":"yes"}]})"),
         false},
        {R"({"version":"1.1.1","elements":[{"pins":[],"center":[1,2,3]}]})", false},
        {R"({"version":"1.1.1","elements":[{"pins":[],"bounding_zone":[[1,2],[3]]}]})", false},
        {R"({"version":"1.1.1","elements":[{"name":"U1"}]})", false},
        {R"({"version":"1.1.1","elements":{}})", false},
        {R"({"version":1,"elements":[]})", false},
        {R"({"elements":[]})", false},  // a Zeph document
        {R"([{"version":"1.1.1","elements":[]}])", false},
        {R"({"version":"1.1.1","elements":[{"pins":[],"name":null}]})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        rapidjson::SchemaValidator validator(*schema);
        EXPECT_FALSE(built(c.document, &validator));
        EXPECT_EQ(built(c.document).has_value(), c.schema_only);
    }
}

// Syntax errors and bounds say what the document reader says, at the same offset, also when
// the document arrives in pieces and behind a byte order mark.
TEST_F(BoardReader, SyntaxErrorsAndBoundsSayWhatTheDocumentReaderSays)
{
    const std::string pretty = board_document_text(random_board(3));
    std::string deep(json::kMaxDepth + 1, '[');
    const std::string documents[] = {
        pretty.substr(0, pretty.size() / 2),
        pretty.substr(0, pretty.size() - 3) + "x" + pretty.substr(pretty.size() - 2),
        "\xEF\xBB\xBF" + pretty + " 1",
        R"({"version":"1.1.1","elements":[],"extra":)" + deep + "}",
        R"({"version":"1.1.1","elements":[],"extra":1e999})",
        R"({"version":"1.1.1","elements":[],"extra":"\ud800"})",
        "",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document.substr(0, 100));
        std::string copy = document;  // the reader of the general way reads in place too
        const std::string expected = error_of([&] { json::parse_in_place(copy); });
        ASSERT_NE(expected, "no error");
        std::string whole = document;
        EXPECT_EQ(error_of([&] { build_board(whole, nullptr); }), expected);
        for (std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20})
            EXPECT_EQ(error_of([&] { build_board(pieces_of(document, size), nullptr); }), expected) << size;
    }
}

// A document member whose bytes no longer match the archive's checksum (one digit changed,
// still a valid document) is refused, not loaded with a wrong value.
TEST(BoardReaderArchive, DamagedDocumentMemberIsRefused)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    Measurement m(MeasurementSettings(10000, 475.0, 5.0, 100), IVCurve({0.125, -0.125}, {1.0, -1.0}));
    const Board board({Element({std::make_shared<Pin>(3, 4, std::vector<Measurement>{m})})});
    const std::string path = save_board_to_veze(QDir(tmp.path()).filePath("b").toStdString(), board);
    ASSERT_EQ(load_board_from_veze(path), board);
    QByteArray bytes = read_bytes(path);
    const int digit = bytes.indexOf("0.125");
    ASSERT_GT(digit, 0);
    bytes[digit + 2] = '3';
    write_file(QDir(tmp.path()), "b.uzf", bytes);
    try {
        load_board_from_veze(path);
        ADD_FAILURE() << "loaded";
    } catch (const ArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find("b.json"), std::string::npos) << e.what();
    }
}
