#pragma once
// The report's table as CSV: RFC 4180 (comma separated, CRLF line ends, quoted where needed),
// a header row, UTF-8 with a byte-order mark so that spreadsheet programs show Cyrillic right.

#include "report/report.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace tarnis::report {

/// One field as RFC 4180 writes it: quoted (quotes doubled) when it holds a comma, a quote or a
/// line break. A text a spreadsheet would take for a formula (=, +, -, @, tab or CR first) gets
/// a leading apostrophe.
QString csv_field(const QString& text, bool is_number = false);

/// The whole file: BOM, header row, one row per point (point, element, pin, comment, score in
/// whole percent, verdict, the fault hint's key of a suspect or failed point), every line ended
/// with CRLF.
QByteArray csv_bytes(const Report& report);

/// Writes csv_bytes to `path` through a temporary file, so an existing file is replaced only
/// by a complete one. OSError naming the path when it cannot be written.
void write_csv(const std::string& path, const Report& report);

}  // namespace tarnis::report
