#pragma once
// Board files: VEZE documents (.json with the image beside it), VEZE archives (.uzf) and the
// two Zeph layouts, recognised by content; archives written with stored members.

#include "core/common/errors.h"
#include "core/elements/board.h"

#include <rapidjson/document.h>

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnis::core::filemanager {

/// Kinds of board file.
enum class Formats { NORMAL_ZEPH = 0, NEW_ZEPH = 1, VEZE = 2, VEZE_ARCHIVED = 3 };

/// Longest part of a validator's message kept in a ValidationError.
constexpr std::size_t MAX_ERR_MSG_LEN = 256;

/// A document that does not fit its schema: "The input file has invalid format: ...".
class ValidationError : public ValueError {
public:
    using ValueError::ValueError;
    const char* kind() const noexcept override { return "ValidationError"; }
};

/// An image file the decoder does not recognise.
class ImageError : public OSError {
public:
    using OSError::OSError;
    const char* kind() const noexcept override { return "ImageError"; }
};

/// A picture larger than a board photograph ever is (its size is read before it is decoded).
class ImageTooLargeError : public ImageError {
public:
    using ImageError::ImageError;
    const char* kind() const noexcept override { return "ImageTooLargeError"; }
};

/// Most pixels of a board picture that are read.
constexpr std::uint64_t kMaxImagePixels = 100'000'000;

/// Paths of the shipped schema files (core/doc/ of the runtime tree).
std::string path_to_veze_schema();
std::string path_to_zeph_elements_schema();
std::string path_to_zeph_elements_2_schema();

/// Validates `document` against `schema`: (true, none) or (false, the error to raise).
std::pair<bool, std::optional<ValidationError>> _validate_json_with_schema(const rapidjson::Value& document,
                                                                           const rapidjson::Value& schema);

/// Reads an image by its content (PNG, JPEG, BMP, ...) from a regular file of at most
/// files::kMaxImageFileBytes; ImageError when it cannot be decoded, ImageTooLargeError when it
/// has more than kMaxImagePixels.
QImage read_image(const std::string& path);

/// A VEZE document file with its image beside it (same base name, .png/.jpg/.bmp).
class FileVEZEFormat {
public:
    /// An empty path leaves the source empty; otherwise the image is looked up at once.
    explicit FileVEZEFormat(std::string json_path = {});
    virtual ~FileVEZEFormat() = default;

    void add_img_pth(std::string img_path) { img_pth = std::move(img_path); }
    /// Sets img_pth to the last entry (in name order) of the document's folder whose name is
    /// the document's name with ".json" replaced by ".png", ".jpg" or ".bmp".
    virtual void find_img();
    /// The parsed document (UTF-8) and the image (null when img_pth names no file).
    std::pair<rapidjson::Document, QImage> get_json_and_image() const;

    std::string json_pth;
    std::string img_pth;
};

/// A Zeph document of the normal layout; its image is "image.png" beside it.
class FileZephNormalFormat : public FileVEZEFormat {
public:
    explicit FileZephNormalFormat(std::string path);
    void find_img() override;
    using FileVEZEFormat::get_json_and_image;
    /// With `zeph_convert_flag` the document is converted (version "1.1.1", references forced).
    std::pair<rapidjson::Document, QImage> get_json_and_image(bool zeph_convert_flag) const;
    /// The layout's conversion (version "1.1.1", references forced).
    virtual rapidjson::Document convert(rapidjson::Document& source) const;
};

/// A Zeph document of the new layout.
class FileZephNewFormat : public FileZephNormalFormat {
public:
    explicit FileZephNewFormat(std::string path);

    rapidjson::Document convert(rapidjson::Document& source) const override;
};

/// A VEZE archive, unpacked on construction into a folder kept until the program ends.
class FileArchivedVEZEFormat : public FileVEZEFormat {
public:
    explicit FileArchivedVEZEFormat(const std::string& path);
    /// Unpacks the archive (see unpack_archive) and returns the path of its first ".json"
    /// member, or none (the folder is then removed).
    static std::optional<std::string> convert_to_veze(const std::string& path);
};

/// The kind of the file at `path`: any path containing ".uzf" is an archive; otherwise the
/// JSON document is examined. Raises the file, parse or ValidationError of the document.
Formats detect_format(const std::string& path);

/// A loaded board file: its kind, the version of its (converted) document, the board and the
/// warnings of the load (a picture too large to be read, left out).
struct BoardFile {
    Formats format = Formats::VEZE;
    std::string version;
    elements::Board board;
    std::vector<std::string> warnings;
};

/// load_board_from_veze with the kind, the document version and the warnings. The document
/// is parsed once, a board document validated while it is parsed; an archive's document member
/// is read straight from the archive, its other members unpacked into a folder that stays.
BoardFile read_board_file(const std::string& path, bool validate_input = true, bool auto_convert_zeph = true);

/// Loads a board file of any kind with its image. `validate_input` checks the resulting
/// document against the VEZE schema; `auto_convert_zeph` converts Zeph documents. On success the
/// image's file becomes the remembered image source; a failed load changes nothing.
elements::Board load_board_from_veze(const std::string& path, bool validate_input = true,
                                     bool auto_convert_zeph = true);

/// Reads the image at `path` into `board` and remembers `path` as the image source; on failure
/// (ImageError) the board and the remembered source are unchanged.
elements::Board& add_image_to_veze(const std::string& path, elements::Board& board);

/// Saves `board` as a VEZE archive at `path` (".uzf" appended when missing) and returns the
/// path written. The image member is the remembered image source file unchanged, else the image
/// as PNG. The archive replaces an existing file only when complete: on failure (OSError) an
/// existing file is untouched and no partial file stays.
std::string save_board_to_veze(const std::string& path, const elements::Board& board);

/// The remembered image source ("" when the last load found no image; none before any load).
std::optional<std::string> image_source_path();
/// Forgets the remembered image source (a new board without a picture).
void reset_image_source_path();

/// The document text of a board as written into archives.
std::string board_document_text(const elements::Board& board);

}  // namespace tarnis::core::filemanager
