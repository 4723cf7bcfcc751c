/*
 * Picks the path for the next numbered file in the default folder, or the path of the newest one
 * there. Both public lookups go through last_file(), which checks the root, creates the subfolder
 * when it is absent, and ranks the matching entries by number. Numbers stay decimal strings
 * throughout, so their length is not bound by an integer type. Nothing is reserved: a path handed
 * out stays the next one until a file with that name exists.
 */
#include "core/filemanager/defaultpath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tarnis::core::filemanager {

namespace {

// Reduces "007" to "7", and both "000" and an empty string to "0", so that length can stand for
// magnitude in number_less.
std::string strip_zeros(const std::string& digits)
{
    auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// Numeric order of decimal digit strings of any length.
bool number_less(const std::string& a, const std::string& b)
{
    // Without leading zeros the longer string is the larger number, so 9 sorts before 10; equal
    // lengths compare digit by digit as text.
    const std::string x = strip_zeros(a), y = strip_zeros(b);
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

std::string plus_one(const std::string& digits)
{
    std::string n = strip_zeros(digits);
    // Carries from the last digit: "129" becomes "130". If every digit is 9 the loop leaves only
    // zeros, and "99" ends as "1" + "00".
    for (auto it = n.rbegin(); it != n.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return n;
        }
        *it = '0';
    }
    return "1" + n;
}

}  // namespace

DefaultPathManager::DefaultPathManager(std::string device, std::string subdir, std::string prefix, std::string postfix)
    : _device(std::move(device)),
      _subdirs(std::move(subdir)),
      _directory(_subdirs.empty()
                     ? _device
                     : QDir(QString::fromStdString(_device)).filePath(QString::fromStdString(_subdirs)).toStdString()),
      _prefix(std::move(prefix)),
      _postfix(std::move(postfix))
{
}

bool DefaultPathManager::is_default_path_available() const
{
    return QFileInfo(QString::fromStdString(_device)).isDir();
}

std::optional<DefaultPathManager::Last> DefaultPathManager::last_file() const
{
    if (!is_default_path_available())
        throw DefaultPathError("Directory " + _device + " does not exists");
    // Only the subfolder is created here; a missing root has already thrown.
    QDir dir(QString::fromStdString(_directory));
    if (!dir.exists()) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::u8path(_directory), error);
        if (error)
            throw DefaultPathError("Cannot create directory " + _directory + ": " + error.message());
    }
    // Prefix and extension are taken literally.
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(QString::fromStdString(_prefix)) +
                                     QStringLiteral("_(?<number>[0-9]+)\\.") +
                                     QRegularExpression::escape(QString::fromStdString(_postfix)));
    std::vector<Last> found;
    // Folders and hidden entries count too, so their numbers are not handed out again.
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        auto match = pattern.match(entry);
        if (match.hasMatch())
            found.push_back({entry.toStdString(), match.captured(QStringLiteral("number")).toStdString()});
    }
    if (found.empty())
        return std::nullopt;
    // Equal numbers, such as 7 and 007, keep their name order, and the last of them is returned.
    std::stable_sort(found.begin(), found.end(),
                     [](const Last& a, const Last& b) { return number_less(a.number, b.number); });
    return found.back();
}

std::string DefaultPathManager::save_file_path() const
{
    auto last = last_file();
    const std::string number = last ? plus_one(last->number) : "0";
    return QDir(QString::fromStdString(_directory))
        .filePath(QString::fromStdString(_prefix + "_" + number + "." + _postfix))
        .toStdString();
}

std::optional<std::string> DefaultPathManager::open_file_path() const
{
    auto last = last_file();
    if (!last)
        return std::nullopt;
    return QDir(QString::fromStdString(_directory)).filePath(QString::fromStdString(last->name)).toStdString();
}

}  // namespace tarnis::core::filemanager
