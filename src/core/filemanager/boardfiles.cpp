#include "core/filemanager/boardfiles.h"

#include "core/common/files.h"
#include "core/common/json.h"
#include "core/common/logging.h"
#include "core/common/paths.h"
#include "core/elements/jsontext.h"
#include "core/filemanager/archive.h"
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
    const std::string text = files::read_regular_file(path, max_bytes, what);
    try {
        return json::parse(std::string_view(text));
    } catch (const ValueError& e) {
        throw ValueError(std::string(e.what()) + " in " + path);
    }
}

// A schema read once per process and kept with the document it points into.
const rapidjson::SchemaDocument& schema_document(const std::string& path)
{
    struct Cached {
        rapidjson::Document document;
        std::unique_ptr<rapidjson::SchemaDocument> schema;
    };
    static std::map<std::string, Cached> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        Cached cached;
        cached.document = read_document(path, files::kMaxOptionsFileBytes, "schema");
        cached.schema = std::make_unique<rapidjson::SchemaDocument>(cached.document);
        it = cache.emplace(path, std::move(cached)).first;
    }
    return *it->second.schema;
}

ValidationError validation_error(const rapidjson::SchemaValidator& validator);

void validate_or_throw(const rapidjson::Value& document, const std::string& schema_path)
{
    elements::ensure_json_depth(document);
    rapidjson::SchemaValidator validator(schema_document(schema_path));
    if (!document.Accept(validator))
        throw validation_error(validator);
}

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

ValidationError validation_error(const rapidjson::SchemaValidator& validator)
{
    const char* keyword = validator.GetInvalidSchemaKeyword();
    std::string message = std::string("'") + (keyword ? keyword : "?") + "' failed at " +
                          pointer_text(validator.GetInvalidDocumentPointer()) + " (schema " +
                          pointer_text(validator.GetInvalidSchemaPointer()) + ")";
    return ValidationError("The input file has invalid format: " + message.substr(0, MAX_ERR_MSG_LEN));
}

}  // namespace

std::pair<bool, std::optional<ValidationError>> _validate_json_with_schema(const rapidjson::Value& document,
                                                                           const rapidjson::Value& schema)
{
    elements::ensure_json_depth(document);
    rapidjson::SchemaDocument schema_document(schema);
    rapidjson::SchemaValidator validator(schema_document);
    if (document.Accept(validator))
        return {true, std::nullopt};
    return {false, validation_error(validator)};
}

QImage read_image(const std::string& path)
{
    try {
        files::check_regular_file(path, files::kMaxImageFileBytes, "image");
    } catch (const OSError& e) {
        throw ImageError(e.what());
    }
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    // The size first: a small file can hold a picture that decodes to gigabytes.
    const QSize size = reader.size();
    if (size.isValid() && static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) >
                              kMaxImagePixels)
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
    if (!json_pth.empty())
        FileVEZEFormat::find_img();
}

void FileVEZEFormat::find_img()
{
    const QFileInfo doc(QString::fromStdString(json_pth));
    const QString stem = doc.fileName().chopped(qMin(5, doc.fileName().size()));
    const QDir dir = doc.absoluteDir();
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.size() < 4)
            continue;
        const QString ext = entry.right(4);
        if (ext != ".png" && ext != ".jpg" && ext != ".bmp")
            continue;
        if (entry.chopped(4) == stem)
            img_pth = dir.filePath(entry).toStdString();
    }
}

std::pair<rapidjson::Document, QImage> FileVEZEFormat::get_json_and_image() const
{
    rapidjson::Document doc = read_document(json_pth);
    QImage image;
    if (!img_pth.empty() && QFileInfo(QString::fromStdString(img_pth)).isFile())
        image = read_image(img_pth);
    return {std::move(doc), std::move(image)};
}

FileZephNormalFormat::FileZephNormalFormat(std::string path)
{
    json_pth = std::move(path);
    FileZephNormalFormat::find_img();
}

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
    FileVEZEFormat::find_img();
}

std::optional<std::string> FileArchivedVEZEFormat::convert_to_veze(const std::string& path)
{
    auto [folder, members] = unpack_archive(path);
    for (const std::string& member : members)
        if (QFileInfo(QString::fromStdString(member)).suffix() == "json" && member.size() > 5 &&
            member.compare(member.size() - 5, 5, ".json") == 0)
            return member;
    release_extraction_folder(folder);
    return std::nullopt;
}

// --- Detecting, loading, saving ------------------------------------------------------------

namespace {

// The kind of a parsed document that is not an archive.
Formats detect_document(const rapidjson::Document& doc)
{
    if (doc.IsObject() && doc.HasMember("version"))
        return Formats::VEZE;
    qCInfo(lcBoard) << "Key 'version' not found, try to convert board from Zeph format...";
    qCInfo(lcBoard) << "Check normal Zeph format.";
    elements::ensure_json_depth(doc);
    rapidjson::SchemaValidator normal(schema_document(path_to_zeph_elements_schema()));
    if (doc.Accept(normal))
        return Formats::NORMAL_ZEPH;
    qCInfo(lcBoard) << "Check alternative Zeph format.";
    rapidjson::SchemaValidator alternative(schema_document(path_to_zeph_elements_2_schema()));
    if (doc.Accept(alternative))
        return Formats::NEW_ZEPH;
    throw validation_error(alternative);
}

// The board's picture; one too large to be read is left out with a warning.
QImage board_image(const std::string& path, std::vector<std::string>& warnings, std::string& remembered)
{
    if (path.empty() || !QFileInfo::exists(QString::fromStdString(path)))
        return {};
    try {
        return read_image(path);
    } catch (const ImageTooLargeError& e) {
        qCWarning(lcBoard, "%s; the board is loaded without it", e.what());
        warnings.push_back(std::string(e.what()) + "; the board is loaded without it");
        remembered.clear();
        return {};
    }
}

}  // namespace

Formats detect_format(const std::string& path)
{
    if (path.find(".uzf") != std::string::npos)
        return Formats::VEZE_ARCHIVED;
    return detect_document(read_document(path));
}

elements::Board load_board_from_veze(const std::string& path, bool validate_input, bool auto_convert_zeph)
{
    return read_board_file(path, validate_input, auto_convert_zeph).board;
}

BoardFile read_board_file(const std::string& path, bool validate_input, bool auto_convert_zeph)
{
    // One parse: a board document is checked against the schema while it is read; only Zeph
    // documents, known as such after the parse, are validated after their conversion.
    std::optional<rapidjson::SchemaValidator> validator;
    if (validate_input)
        validator.emplace(schema_document(path_to_veze_schema()));
    rapidjson::SchemaValidator* during_parse = validator ? &*validator : nullptr;

    std::unique_ptr<BoardArchive> archive;
    rapidjson::Document doc;
    BoardFile file;
    std::unique_ptr<FileVEZEFormat> source;
    if (path.find(".uzf") != std::string::npos) {
        archive = std::make_unique<BoardArchive>(path);
        try {
            doc = json::parse(archive->read_document(), during_parse);
        } catch (const ValueError& e) {
            throw ValueError(std::string(e.what()) + " in " + path + " (" +
                             QFileInfo(QString::fromStdString(archive->document_path())).fileName().toStdString() +
                             ")");
        }
        file.format = Formats::VEZE_ARCHIVED;
        source = std::make_unique<FileVEZEFormat>(archive->document_path());
    } else {
        {
            const std::string text = files::read_regular_file(path, files::kMaxDocumentBytes, "board file");
            try {
                doc = json::parse(std::string_view(text), during_parse);
            } catch (const ValueError& e) {
                throw ValueError(std::string(e.what()) + " in " + path);
            }
        }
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

    if (auto* zeph = dynamic_cast<FileZephNormalFormat*>(source.get())) {
        if (auto_convert_zeph)
            doc = zeph->convert(doc);
        if (validate_input)
            validate_or_throw(doc, path_to_veze_schema());
    } else if (validator && !validator->IsValid()) {
        throw validation_error(*validator);
    }
    file.board = elements::Board::create_from_json(doc);
    file.version = doc["version"].GetString();  // checked by create_from_json
    std::string remembered = source->img_pth;
    file.board.image = board_image(source->img_pth, file.warnings, remembered);
    if (archive)
        archive->keep();  // the picture is read from the folder at the next save
    // Remembered only now: a failed load must not make a later save of the current board
    // store another board's picture.
    g_image_path = remembered;
    return file;
}

elements::Board& add_image_to_veze(const std::string& path, elements::Board& board)
{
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
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".uzf") != 0)
        path += ".uzf";
    QString stem = QFileInfo(QString::fromStdString(path)).fileName();
    stem.replace(QStringLiteral(".uzf"), QString());
    const std::string json_name = (stem + ".json").toStdString();
    const std::string image_name = (stem + ".png").toStdString();

    std::vector<std::pair<std::string, std::string_view>> members;
    const std::string document = board_document_text(board);
    members.emplace_back(json_name, document);

    QByteArray image;
    if (board.has_image()) {
        if (g_image_path && !g_image_path->empty()) {
            QFile source(QString::fromStdString(*g_image_path));
            if (!source.open(QIODevice::ReadOnly))
                throw OSError("Cannot read image " + *g_image_path + ": " + source.errorString().toStdString());
            image = source.readAll();
            if (source.error() != QFileDevice::NoError)
                throw OSError("Cannot read image " + *g_image_path + ": " + source.errorString().toStdString());
        } else {
            QBuffer buffer(&image);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            if (!writer.write(board.image))
                throw OSError("Cannot encode the board image: " + writer.errorString().toStdString());
        }
        members.emplace_back(image_name, std::string_view(image.constData(), static_cast<size_t>(image.size())));
    }
    const QByteArray archive = build_archive(members);
    write_file_atomically(path, std::string_view(archive.constData(), static_cast<size_t>(archive.size())));
    return path;
}

std::optional<std::string> image_source_path()
{
    return g_image_path;
}

void reset_image_source_path()
{
    g_image_path.reset();
}

}  // namespace tarnis::core::filemanager
