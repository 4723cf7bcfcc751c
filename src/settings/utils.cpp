/*
 * Reads and writes single QSettings keys and converts the loosely typed values they hold.
 * get_parameter looks a key up and hands a present value to the caller's converter, for which
 * to_bool, to_float and to_int have a fitting signature. The two numeric converters throw
 * ValueError with the offending text, which passes through get_parameter to its caller.
 */
#include "settings/utils.h"

#include "core/common/errors.h"

#include <cmath>

namespace tarnis::settings {

namespace {
// Joins lists for error messages: QSettings reads an unquoted 1,5 from an INI file as a list,
// which is shown here as "1, 5".
std::string text_of(const QVariant& value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", ")).toStdString();
    return value.toString().toStdString();
}
}  // namespace

QVariant get_parameter(QSettings& store, const QString& parameter, const Converter& convert, bool required,
                       const QVariant& default_value)
{
    const QVariant value = store.value(parameter);
    if (!value.isValid()) {
        if (required)
            throw RuntimeError("Parameter \"" + parameter.toStdString() + "\" missed in config file: '" +
                               store.fileName().toStdString() + "'");
        // The default skips the converter, so it must already have the wanted type.
        return default_value;
    }
    return convert ? convert(value) : value;
}

void set_parameter(QSettings& store, const QString& parameter, const QVariant& value)
{
    store.setValue(parameter, value);
}

void remove_parameter(QSettings& store, const QString& parameter)
{
    // QSettings also removes the keys nested below this name.
    store.remove(parameter);
}

bool to_bool(const QVariant& value)
{
    switch (static_cast<QMetaType::Type>(value.type())) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::QString:
            // The text is not trimmed, and "1" or "yes" gives false.
            return value.toString().toLower() == QLatin1String("true");
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return value.toDouble() != 0.0;
        case QMetaType::QStringList:
            return !value.toStringList().isEmpty();
        case QMetaType::QVariantList:
            return !value.toList().isEmpty();
        default:
            return value.isValid() && !value.isNull();
    }
}

QString float_to_str(double value)
{
    // Rounds to two places, so 1.239 becomes "1.24", with a point whatever the locale.
    return QString::number(value, 'f', 2);
}

double to_float(const QVariant& value)
{
    bool ok = false;
    // A list leaves ok false and so ends in the error below, as do empty text and "1,5".
    const double result = value.type() == QVariant::StringList ? 0.0 : value.toString().trimmed().toDouble(&ok);
    if (!ok)
        throw ValueError("could not convert to float: '" + text_of(value) + "'");
    return result;
}

int to_int(const QVariant& value)
{
    bool ok = false;
    // Base ten digits only: " 12 " gives 12, while "12.0" is refused.
    const int result = value.type() == QVariant::StringList ? 0 : value.toString().trimmed().toInt(&ok);
    if (!ok)
        throw ValueError("invalid literal for int: '" + text_of(value) + "'");
    return result;
}

}  // namespace tarnis::settings
