/*
 * Reads board files of several formats into a Board with its picture and writes a Board back as a
 * .uzf archive. A load first builds the board straight from the parser's events; where that gives
 * no board, the document is read again into a tree, which is converted, validated or refused with
 * an error that names the place. The source classes find the picture that belongs to a document
 * and convert Zeph documents. The path of the last picture is shared by the whole process: loading
 * a board or adding an image sets it, and a save copies the bytes of that file rather than
 * encoding the pixels. So a save belongs to the board that was loaded or given an image last,
 * unless the path is reset in between.
 */
#include "core/filemanager/boardfiles.h"

#include "core/common/files.h"
#include "core/common/json.h"
#include "core/common/logging.h"
#include "core/common/paths.h"
#include "core/elements/jsontext.h"
#include "core/filemanager/archive.h"
#include "core/filemanager/boardreader.h"
#include "core/utils/zeph.h"

#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <map>
#include <memory>

namespace tarnis::core::filemanager {

namespace {

// The file the current board's image was read from.
std::optional<std::string> g_image_path;

// Reads a board document as UTF-8 (a leading byte order mark is skipped), whatever the
// system's text encoding; only a regular file of at most a board document's size.
rapidjson::Document read_document(const std::string& path, std::uint64_t max_bytes = files::kMaxDocumentBytes,
                                  const char* what = "board file")
{
    // The text dies with this function while the returned tree lives on, so it is parsed from a
    // view and not in place, where the tree's strings would point into the text.
    const std::string text = files::read_regular_file(path, max_bytes, what);
    try {
        return json::parse(std::string_view(text));
    } catch (const ValueError& e) {
        throw ValueError(std::string(e.what()) + " in " + path);
    }
}

// A schema read once per process and kept with the document it points into.
struct Schema {
    // Also needed after compilation: the error texts look up the broken rule in this tree by the
    // validator's schema pointer.
    rapidjson::Document document;
    // Held on the heap, so its address stays the same when the entry is moved into the cache.
    std::unique_ptr<rapidjson::SchemaDocument> schema;
};

// The returned reference stays valid until the program ends, because a std::map does not move its
// entries when others are added. A schema changed on disk after its first use is not read again.
const Schema& schema(const std::string& path)
{
    static std::map<std::string, Schema> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        // Filled completely before it enters the cache: if reading or compiling throws, nothing is
        // stored and the next call tries again.
        Schema cached;
        cached.document = read_document(path, files::kMaxOptionsFileBytes, "schema");
        cached.schema = std::make_unique<rapidjson::SchemaDocument>(cached.document);
        it = cache.emplace(path, std::move(cached)).first;
    }
    return it->second;
}

const rapidjson::SchemaDocument& schema_document(const std::string& path)
{
    return *schema(path).schema;
}

ValidationError validation_error(const rapidjson::SchemaValidator& validator, const rapidjson::Value& document,
                                 const rapidjson::Value& schema_root);

void validate_or_throw(const rapidjson::Value& document, const std::string& schema_path)
{
    // Comes before Accept(), which descends into the document by recursion and would use up the
    // stack on very deep nesting.
    elements::ensure_json_depth(document);
    const Schema& s = schema(schema_path);
    // A validator carries the state and the error of one pass, so each validation gets a new one
    // while the compiled schema is shared.
    rapidjson::SchemaValidator validator(*s.schema);
    if (!document.Accept(validator))
        throw validation_error(validator, document, s.document);
}

// Gives the fragment form, for example "#/definitions/numbers" for the tokens definitions and
// numbers.
std::string pointer_text(const rapidjson::Pointer& pointer)
{
    rapidjson::StringBuffer sb;
    pointer.StringifyUriFragment(sb);
    return sb.GetString();
}

}  // namespace

std::string path_to_veze_schema()
{
    return dist_path("core/doc/veze.schema.json");
}

std::string path_to_zeph_elements_schema()
{
    return dist_path("core/doc/zeph_elements.schema.json");
}

std::string path_to_zeph_elements_2_schema()
{
    return dist_path("core/doc/zeph_elements_2.schema.json");
}

namespace {

// What a member or item holds, in operator words.
const char* kind_of(const rapidjson::Value& v)
{
    switch (v.GetType()) {
        case rapidjson::kNullType:
            return "null";
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return "true or false";
        case rapidjson::kObjectType:
            return "an object";
        case rapidjson::kArrayType:
            return "a list";
        case rapidjson::kStringType:
            return "a text";
        case rapidjson::kNumberType:
            // The spelling in the document decides: 3 is held as an integer and called a whole
            // number, while 3.0 is held as a double and called a number.
            return v.IsInt64() || v.IsUint64() ? "a whole number" : "a number";
    }
    return "a value";
}

// A type name missing from the table is passed through unchanged, so the message still says
// something.
std::string kind_named(const std::string& type)
{
    static const std::map<std::string, std::string> names{
        {"object", "an object"},       {"array", "a list"},          {"string", "a text"}, {"number", "a number"},
        {"integer", "a whole number"}, {"boolean", "true or false"}, {"null", "null"}};
    auto it = names.find(type);
    return it == names.end() ? type : it->second;
}

// The place of a value in operator words: "measurement 2 of pin 1 of element 3", "the
// document", and for a member the member's name ("member \"x\" of pin 1 of element 1").
std::string place(const rapidjson::Pointer& pointer)
{
    // List members with a word for a single item. Other lists are named by their member, as in:
    // item 2 of member "x".
    static const std::map<std::string, std::string> items{
        {"elements", "element"}, {"pins", "pin"},         {"iv_curves", "measurement"}, {"bounding_zone", "point"},
        {"voltages", "voltage"}, {"currents", "current"}, {"center", "coordinate"}};
    std::vector<std::string> parts;  // outermost first
    const rapidjson::SizeType n = pointer.GetTokenCount();
    const auto* tokens = pointer.GetTokens();
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        const std::string name(tokens[i].name, tokens[i].length);
        // A name and the index behind it form one part. The tokens elements, 2, pins, 0 give
        // "element 3" and "pin 1", counted from one, and are joined from the back to "pin 1 of
        // element 3".
        const bool next_is_index = i + 1 < n && tokens[i + 1].index != rapidjson::kPointerInvalidIndex;
        if (next_is_index) {
            auto it = items.find(name);
            parts.push_back((it != items.end() ? it->second : "item") + std::string(" ") +
                            std::to_string(tokens[i + 1].index + 1) +
                            (it != items.end() ? std::string() : " of member \"" + name + "\""));
            // The index token is used up by this part and must not be named again.
            ++i;
        } else if (tokens[i].index != rapidjson::kPointerInvalidIndex) {
            // An index with no list name directly before it, as in a list within a list: the
            // tokens a, 1, 2 end in "item 3 of item 2 of member "a"".
            parts.push_back("item " + std::to_string(tokens[i].index + 1));
        } else if (name == "measurement_settings") {
            parts.push_back("the measurement settings");
        } else {
            parts.push_back("member \"" + name + "\"");
        }
    }
    // A pointer without tokens means the root itself.
    if (parts.empty())
        return "the document";
    std::string text;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        text += (text.empty() ? "" : " of ") + *it;
    return text;
}

// Each specific text below needs the value and the rule to be found and to have the expected form.
// Where one is missing, control falls through to the general sentence at the end, so a fault
// always gets a message.
std::string problem(const rapidjson::SchemaValidator& validator, const rapidjson::Value& document,
                    const rapidjson::Value& schema_root)
{
    // The keyword can be null, from which a std::string must not be built.
    const std::string keyword = validator.GetInvalidSchemaKeyword() ? validator.GetInvalidSchemaKeyword() : "";
    const rapidjson::Pointer& at = validator.GetInvalidDocumentPointer();
    const rapidjson::Value* value = at.Get(document);
    const rapidjson::Value* rule = validator.GetInvalidSchemaPointer().Get(schema_root);
    const std::string where = place(at);
    // Names the first missing member in the order of the schema's list: with "x" and "y" required
    // and just "x" present, the text ends in: member "y" is missing.
    if (keyword == "required" && value && value->IsObject() && rule && rule->IsObject()) {
        auto required = rule->FindMember("required");
        if (required != rule->MemberEnd() && required->value.IsArray())
            for (const auto& name : required->value.GetArray())
                if (name.IsString() && !value->HasMember(name))
                    return where + ": member \"" + name.GetString() + "\" is missing";
    }
    // A rule may allow one type or a list of them: ["number", "null"] is worded as "a number or
    // null".
    if (keyword == "type" && value && rule && rule->IsObject()) {
        auto type = rule->FindMember("type");
        std::string wanted;
        if (type != rule->MemberEnd() && type->value.IsString())
            wanted = kind_named(type->value.GetString());
        else if (type != rule->MemberEnd() && type->value.IsArray())
            for (const auto& t : type->value.GetArray())
                if (t.IsString())
                    wanted += (wanted.empty() ? "" : " or ") + kind_named(t.GetString());
        if (!wanted.empty())
            return where + " must be " + wanted + ", not " + kind_of(*value);
    }
    // The keyword is also the name of the rule's member, so one lookup serves both bounds. A list
    // of one item under a minItems of 2 gives "must hold at least 2 items, not 1".
    if ((keyword == "minItems" || keyword == "maxItems") && value && value->IsArray() && rule && rule->IsObject()) {
        auto bound = rule->FindMember(keyword.c_str());
        if (bound != rule->MemberEnd() && bound->value.IsUint())
            return where + " must hold " + (keyword == "minItems" ? "at least " : "at most ") +
                   std::to_string(bound->value.GetUint()) + " items, not " + std::to_string(value->Size());
    }
    if (keyword == "enum")
        return where + " has a value that is not allowed";
    return where + " does not fit the rule \"" + keyword + "\" (" + pointer_text(validator.GetInvalidSchemaPointer()) +
           ")";
}

ValidationError validation_error(const rapidjson::SchemaValidator& validator, const rapidjson::Value& document,
                                 const rapidjson::Value& schema_root)
{
    // The limit cuts the description alone; the fixed words before it are not counted.
    return ValidationError("The input file has invalid format: " +
                           problem(validator, document, schema_root).substr(0, MAX_ERR_MSG_LEN));
}

}  // namespace

// A mismatch is returned as the second value, not thrown. The given schema is compiled on each
// call and does not go through the cache of schema().
std::pair<bool, std::optional<ValidationError>> _validate_json_with_schema(const rapidjson::Value& document,
                                                                           const rapidjson::Value& schema)
{
    elements::ensure_json_depth(document);
    rapidjson::SchemaDocument schema_document(schema);
    rapidjson::SchemaValidator validator(schema_document);
    if (document.Accept(validator))
        return {true, std::nullopt};
    return {false, validation_error(validator, document, schema)};
}

QImage read_image(const std::string& path)
{
    // A file that is not regular or is too big becomes an ImageError, so it does not pass for an
    // oversized picture, which a load tolerates.
    try {
        files::check_regular_file(path, files::kMaxImageFileBytes, "image");
    } catch (const OSError& e) {
        throw ImageError(e.what());
    }
    QImageReader reader(QString::fromStdString(path));
    // The content counts, not the suffix. Saving relies on this, since it stores the picture's
    // bytes under a .png name even when they are a JPEG.
    reader.setDecideFormatFromContent(true);
    // The size first: a small file can hold a picture that decodes to gigabytes.
    const QSize size = reader.size();
    // The product is formed in 64 bits, as 100000 x 100000 pixels would overflow an int. A picture
    // of exactly the limit is read. A format that tells no size before decoding gives an invalid
    // one and skips this test.
    if (size.isValid() &&
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) > kMaxImagePixels)
        throw ImageTooLargeError("The image " + path + " is too large: " + std::to_string(size.width()) + " x " +
                                 std::to_string(size.height()) + " pixels (at most " +
                                 std::to_string(kMaxImagePixels / 1000000) + " megapixels are read)");
    QImage image = reader.read();
    if (image.isNull())
        throw ImageError("Cannot read image " + path + ": " + reader.errorString().toStdString());
    return image;
}

// --- Sources -----------------------------------------------------------------------------

FileVEZEFormat::FileVEZEFormat(std::string json_path) : json_pth(std::move(json_path))
{
    // Without a path there is no folder to search. The call is qualified because a constructor
    // does not reach an override in a derived class.
    if (!json_pth.empty())
        FileVEZEFormat::find_img();
}

void FileVEZEFormat::find_img()
{
    const QFileInfo doc(QString::fromStdString(json_pth));
    // Takes off the five characters of ".json": "board.json" becomes "board". qMin keeps the cut
    // within names shorter than that, which chopped() requires.
    const QString stem = doc.fileName().chopped(qMin(5, doc.fileName().size()));
    const QDir dir = doc.absoluteDir();
    // Hidden entries are included because a document may have a name that starts with a dot, and
    // its picture then has one too.
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // The suffix takes four characters, and chopped(4) below must not be asked to cut more
        // than there are.
        if (entry.size() < 4)
            continue;
        const QString ext = entry.right(4);
        if (ext != ".png" && ext != ".jpg" && ext != ".bmp")
            continue;
        // The loop goes on after a match, so the last one in name order wins: with board.bmp and
        // board.png beside board.json, the .png is taken.
        if (entry.chopped(4) == stem)
            img_pth = dir.filePath(entry).toStdString();
    }
}

std::pair<rapidjson::Document, QImage> FileVEZEFormat::get_json_and_image() const
{
    rapidjson::Document doc = read_document(json_pth);
    QImage image;
    // A picture that is absent leaves the image null without an error, whereas one that is present
    // but unreadable throws.
    if (!img_pth.empty() && QFileInfo(QString::fromStdString(img_pth)).isFile())
        image = read_image(img_pth);
    return {std::move(doc), std::move(image)};
}

FileZephNormalFormat::FileZephNormalFormat(std::string path)
{
    json_pth = std::move(path);
    FileZephNormalFormat::find_img();
}

// The picture has a fixed name here, so it is found whatever the document is called.
void FileZephNormalFormat::find_img()
{
    const QDir dir = QFileInfo(QString::fromStdString(json_pth)).absoluteDir();
    const QString image = dir.filePath(QStringLiteral("image.png"));
    if (QFileInfo(image).isFile())
        img_pth = image.toStdString();
}

std::pair<rapidjson::Document, QImage> FileZephNormalFormat::get_json_and_image(bool zeph_convert_flag) const
{
    auto [doc, image] = get_json_and_image();
    if (zeph_convert_flag)
        doc = convert(doc);
    return {std::move(doc), std::move(image)};
}

// Takes a changeable tree; the callers put the result in its place and do not use the old content
// again.
rapidjson::Document FileZephNormalFormat::convert(rapidjson::Document& source) const
{
    return utils::convert_zeph(source, elements::version, true);
}

FileZephNewFormat::FileZephNewFormat(std::string path) : FileZephNormalFormat(std::move(path)) {}

rapidjson::Document FileZephNewFormat::convert(rapidjson::Document& source) const
{
    return utils::convert_zeph_2(source, elements::version, true);
}

FileArchivedVEZEFormat::FileArchivedVEZEFormat(const std::string& path)
{
    json_pth = convert_to_veze(path).value_or(std::string());
    if (json_pth.empty())
        throw OSError("The archive " + path + " holds no .json document");
    // Searches the unpack folder, where a picture from the archive lies beside the document under
    // its base name.
    FileVEZEFormat::find_img();
}

std::optional<std::string> FileArchivedVEZEFormat::convert_to_veze(const std::string& path)
{
    auto [folder, members] = unpack_archive(path);
    // The first match in archive order wins and the comparison is case-sensitive. Its folder is
    // left in place because the returned path points into it.
    for (const std::string& member : members)
        if (QFileInfo(QString::fromStdString(member)).suffix() == "json" && member.size() > 5 &&
            member.compare(member.size() - 5, 5, ".json") == 0)
            return member;
    // With no document found, nobody receives a path into the folder, so it is removed at once.
    release_extraction_folder(folder);
    return std::nullopt;
}

// --- Detecting, loading, saving ------------------------------------------------------------

namespace {

// The kind of a parsed document that is not an archive.
Formats detect_document(const rapidjson::Document& doc)
{
    // A version member alone decides this; whether the document fits the board schema is left to
    // the caller.
    if (doc.IsObject() && doc.HasMember("version"))
        return Formats::VEZE;
    qCInfo(lcBoard) << "Key 'version' not found, try to convert board from Zeph format...";
    qCInfo(lcBoard) << "Check normal Zeph format.";
    elements::ensure_json_depth(doc);
    // Tried first, so a document that fits both Zeph schemas counts as the normal one.
    rapidjson::SchemaValidator normal(schema_document(path_to_zeph_elements_schema()));
    if (doc.Accept(normal))
        return Formats::NORMAL_ZEPH;
    qCInfo(lcBoard) << "Check alternative Zeph format.";
    const Schema& alternative_schema = schema(path_to_zeph_elements_2_schema());
    rapidjson::SchemaValidator alternative(*alternative_schema.schema);
    if (doc.Accept(alternative))
        return Formats::NEW_ZEPH;
    // The message describes the mismatch with the alternative schema, which was tried last; that
    // of the normal schema is dropped.
    throw validation_error(alternative, doc, alternative_schema.document);
}

// The board's picture; one too large to be read is left out with a warning.
QImage board_image(const std::string& path, std::vector<std::string>& warnings, std::string& remembered)
{
    // No path or no file is not worth a warning: the board simply has no picture. Errors other
    // than an oversized picture are not caught below and make the load fail.
    if (path.empty() || !QFileInfo::exists(QString::fromStdString(path)))
        return {};
    try {
        return read_image(path);
    } catch (const ImageTooLargeError& e) {
        qCWarning(lcBoard, "%s; the board is loaded without it", e.what());
        warnings.push_back(std::string(e.what()) + "; the board is loaded without it");
        // Emptied so that the path of a picture the board does not hold is not remembered for the
        // next save.
        remembered.clear();
        return {};
    }
}

}  // namespace

Formats detect_format(const std::string& path)
{
    // Decided by the path without opening the file. read_board_file() makes the same test, and the
    // two must stay alike for the reported format to match the loaded one.
    if (path.find(".uzf") != std::string::npos)
        return Formats::VEZE_ARCHIVED;
    return detect_document(read_document(path));
}

elements::Board load_board_from_veze(const std::string& path, bool validate_input, bool auto_convert_zeph)
{
    // The warnings and the version are dropped here; a caller that wants to show them uses
    // read_board_file().
    return read_board_file(path, validate_input, auto_convert_zeph).board;
}

namespace {

// The curve samples: the schema gives no rule for their items (which the reader checks one by
// one), so the validator is spared them; checked against the schema in use.
const std::vector<std::string>& unvalidated_samples(const Schema& veze)
{
    // Static, because callers keep a pointer to the returned list.
    static const std::vector<std::string> samples{"voltages", "currents"}, none;
    const rapidjson::Value* numbers = rapidjson::Pointer("/definitions/numbers").Get(veze.document);
    const rapidjson::Value* measurement = rapidjson::Pointer("/definitions/measurement/properties").Get(veze.document);
    // As soon as the definition gets a rule for its items or more than three members, the list
    // returned is empty and the validator sees every sample again.
    if (!numbers || !numbers->IsObject() || numbers->MemberCount() > 3 || numbers->HasMember("items") || !measurement ||
        !measurement->IsObject())
        return none;
    // Both members must refer to the definition checked above; a single one with a rule of its own
    // ends the exemption for both.
    for (const std::string& name : samples) {
        const rapidjson::Value* ref = rapidjson::Pointer(("/" + name + "/$ref").c_str()).Get(*measurement);
        if (!ref || !ref->IsString() || std::string(ref->GetString()) != "#/definitions/numbers")
            return none;
    }
    return samples;
}

}  // namespace

BoardFile read_board_file(const std::string& path, bool validate_input, bool auto_convert_zeph)
{
    // One parse: a board document is checked against the schema while it is read and the board
    // built from the parser's events. Anything else (a Zeph document, any fault) is read again
    // into a document tree, which Zeph documents are converted from and which names the fault.
    std::optional<rapidjson::SchemaValidator> validator;
    const std::vector<std::string>* samples = nullptr;
    const auto fresh_validator = [&]() -> rapidjson::SchemaValidator* {
        if (!validate_input)
            return nullptr;
        const Schema& veze = schema(path_to_veze_schema());
        // Replaces the validator of an earlier reading, whose state and verdict must not carry
        // over into the second one.
        validator.emplace(*veze.schema);
        samples = &unvalidated_samples(veze);
        return &*validator;
    };
    static const std::vector<std::string> no_samples;

    // Owns the unpack folder: an exception thrown before keep() removes the folder together with
    // this object.
    std::unique_ptr<BoardArchive> archive;
    std::string text;  // a .json document; the document tree's texts point into it
    BoardFile file;
    std::unique_ptr<FileVEZEFormat> source;
    std::optional<BuiltBoard> built;
    // Adds where the fault is: the path, and for an archive also the document's name, as in "...
    // in /boards/a.uzf (a.json)".
    const auto in_file = [&](const ValueError& e) {
        return ValueError(
            std::string(e.what()) + " in " + path +
            (archive ? " (" + QFileInfo(QString::fromStdString(archive->document_path())).fileName().toStdString() + ")"
                     : std::string()));
    };
    if (path.find(".uzf") != std::string::npos) {
        archive = std::make_unique<BoardArchive>(path);
        file.format = Formats::VEZE_ARCHIVED;
        // No document is written at this path, but its folder and name are enough to find the
        // picture among the unpacked members.
        source = std::make_unique<FileVEZEFormat>(archive->document_path());
        try {
            // Called in a statement of its own because it sets `samples`, which the arguments of
            // the next call read; C++ does not fix the order in which arguments are evaluated.
            rapidjson::SchemaValidator* during_parse = fresh_validator();
            BoardArchive& a = *archive;
            built = build_board([&a](char* buffer, std::size_t size) { return a.read_document_piece(buffer, size); },
                                during_parse, samples ? *samples : no_samples);
            // A failed read ends the pieces with 0 just like the end of the member, so this check
            // is what tells a complete document from a cut one. It must come before the board is
            // used.
            archive->check_document_pieces();
        } catch (const ValueError& e) {
            archive->check_document_pieces();  // a damaged member, not a damaged document
            throw in_file(e);
        }
    } else {
        text = files::read_regular_file(path, files::kMaxDocumentBytes, "board file");
        try {
            rapidjson::SchemaValidator* during_parse = fresh_validator();
            built = build_board(text, during_parse, samples ? *samples : no_samples);
        } catch (const ValueError& e) {
            throw in_file(e);
        }
        // Without a board the format is still unknown, and the source is chosen below once the
        // document tree shows it.
        if (built)
            source = std::make_unique<FileVEZEFormat>(path);
    }

    if (built) {
        // A different version is logged and the load goes on.
        if (built->version != elements::version)
            qCWarning(lcBoard, "Module version %s does not match version of file %s", elements::version,
                      built->version.c_str());
        file.board = std::move(built->board);
        file.version = std::move(built->version);
    } else {
        // Confined to this block, as its strings point into `text`, whose memory is given up right
        // after it.
        rapidjson::Document doc;
        try {
            // The first reading changed the text in place.
            text = archive ? archive->read_document()
                           : files::read_regular_file(path, files::kMaxDocumentBytes, "board file");
            doc = json::parse_in_place(text, fresh_validator(), json::kMaxDocumentMemory,
                                       samples ? *samples : no_samples);
        } catch (const ValueError& e) {
            throw in_file(e);
        }
        // For an archive the format and the source are already set, so its document is not
        // examined for a Zeph format.
        if (!archive) {
            file.format = detect_document(doc);
            switch (file.format) {
                case Formats::NORMAL_ZEPH:
                    source = std::make_unique<FileZephNormalFormat>(path);
                    break;
                case Formats::NEW_ZEPH:
                    source = std::make_unique<FileZephNewFormat>(path);
                    break;
                default:
                    source = std::make_unique<FileVEZEFormat>(path);
                    break;
            }
        }
        // The source of an archive is a plain FileVEZEFormat, so the cast gives null there and no
        // conversion takes place.
        if (auto* zeph = dynamic_cast<FileZephNormalFormat*>(source.get())) {
            if (auto_convert_zeph)
                doc = zeph->convert(doc);
            // The validator of the parse saw the document before conversion, so its verdict does
            // not apply and the present tree is checked anew.
            if (validate_input)
                validate_or_throw(doc, path_to_veze_schema());
        } else if (validator && !validator->IsValid()) {
            throw validation_error(*validator, doc, schema(path_to_veze_schema()).document);
        }
        file.board = elements::Board::create_from_json(doc);
        file.version = doc["version"].GetString();  // checked by create_from_json
    }
    // Swapping with an empty string gives the memory back at once, which clear() need not do, and
    // before the picture is decoded.
    std::string().swap(text);  // the document is not needed any longer
    std::string remembered = source->img_pth;
    file.board.image = board_image(source->img_pth, file.warnings, remembered);
    if (archive && source->img_pth.empty()) {
        // A member that is no picture of this document (a damaged name, say) is not dropped
        // without a word.
        const QDir folder(QString::fromStdString(archive->folder()));
        // The document was read straight from the archive and is not in the folder, so each file
        // listed here is a member that found no use.
        const QStringList others = folder.entryList(QDir::Files | QDir::Hidden);
        for (const QString& other : others) {
            const std::string warning =
                "The archive member " + other.toStdString() +
                " is not a picture of the board document; the board is loaded without a picture";
            qCWarning(lcBoard, "%s", warning.c_str());
            file.warnings.push_back(warning);
        }
    }
    // Comes after the steps that can refuse the board, so a failed load leaves no folder behind.
    if (archive)
        archive->keep();  // the picture is read from the folder at the next save
    // Remembered only now: a failed load must not make a later save of the current board
    // store another board's picture.
    g_image_path = remembered;
    return file;
}

elements::Board& add_image_to_veze(const std::string& path, elements::Board& board)
{
    // Read first: if it throws, the board keeps its picture and the remembered path stays as it
    // was.
    board.image = read_image(path);
    g_image_path = path;
    return board;
}

std::string board_document_text(const elements::Board& board)
{
    rapidjson::Document doc = board.to_json();
    return elements::document_text(doc);
}

std::string save_board_to_veze(const std::string& path_, const elements::Board& board)
{
    std::string path = path_;
    // "board" becomes "board.uzf", and the completed path is returned to the caller. The length is
    // tested first because size() - 4 would wrap around on a shorter text.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".uzf") != 0)
        path += ".uzf";
    QString stem = QFileInfo(QString::fromStdString(path)).fileName();
    // Both members get the same stem, by which find_img() pairs the picture with the document at
    // the next load.
    stem.replace(QStringLiteral(".uzf"), QString());
    const std::string json_name = (stem + ".json").toStdString();
    const std::string image_name = (stem + ".png").toStdString();

    // The document text goes into the archive piece by piece, never held whole.
    const rapidjson::Document document = board.to_json();
    // Holds a reader over `document`, which must stay alive and unchanged until write_archive()
    // has returned.
    struct Text : MemberWriter {
        explicit Text(const rapidjson::Value& v) : text(v) {}
        std::size_t read(char* buffer, std::size_t size) override { return text.read(buffer, size); }
        elements::DocumentText text;
    } text(document);
    std::vector<std::pair<std::string, std::string_view>> members;

    // The member list holds a view of these bytes, so they must not change or go away before the
    // archive is written.
    QByteArray image;
    if (board.has_image()) {
        // The bytes of the remembered file are stored as they are, which spares a new encoding and
        // any loss from it. If that file can no longer be read, the save fails.
        if (g_image_path && !g_image_path->empty()) {
            image =
                QByteArray::fromStdString(files::read_regular_file(*g_image_path, files::kMaxImageFileBytes, "image"));
        } else {
            // A picture with no remembered file exists as pixels alone and is encoded as PNG.
            QBuffer buffer(&image);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            if (!writer.write(board.image))
                throw OSError("Cannot encode the board image: " + writer.errorString().toStdString());
        }
        members.emplace_back(image_name, std::string_view(image.constData(), static_cast<size_t>(image.size())));
    }
    // The first step that touches the target: a picture that could not be read or encoded has
    // thrown before, and an existing archive is still whole.
    write_archive(path, json_name, text, members);
    return path;
}

// Has no value before the first load and after a reset; the text is empty when the board loaded
// last came without a usable picture.
std::optional<std::string> image_source_path()
{
    return g_image_path;
}

// After this a save encodes the board's own pixels instead of copying a file.
void reset_image_source_path()
{
    g_image_path.reset();
}

}  // namespace tarnis::core::filemanager
