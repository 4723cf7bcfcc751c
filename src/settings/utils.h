#pragma once
// Typed access to keys of a settings store positioned at the right group.

#include <QSettings>
#include <QString>
#include <QVariant>

#include <functional>

namespace tarnis::settings {

/// Turns a stored value into the wanted type; throws ValueError when it does not convert.
using Converter = std::function<QVariant(const QVariant&)>;

/// The value of `parameter`, passed through `convert` when given. An absent key fails with
/// RuntimeError "Parameter "<key>" missed in config file: '<file>'" when `required`, and gives
/// `default_value` otherwise.
QVariant get_parameter(QSettings& store, const QString& parameter, const Converter& convert = {}, bool required = true,
                       const QVariant& default_value = QVariant());

/// Writes the key.
void set_parameter(QSettings& store, const QString& parameter, const QVariant& value);

/// Deletes the key.
void remove_parameter(QSettings& store, const QString& parameter);

/// A flag unchanged; a text is true exactly when its lower-case form is "true"; any other
/// value is true when non-zero or non-empty.
bool to_bool(const QVariant& value);

/// Fixed-point text with two decimals ("5.00").
QString float_to_str(double value);

/// The value as a real number; ValueError "could not convert to float: '<text>'".
double to_float(const QVariant& value);

/// The value as a whole number; ValueError "invalid literal for int: '<text>'".
int to_int(const QVariant& value);

}  // namespace tarnis::settings
