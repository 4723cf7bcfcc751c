#pragma once
// The report as PDF (QPdfWriter, A4): header, board picture with numbered verdict marks,
// summary, the table of every point, and a small plot for each failed and suspect point.

#include "report/report.h"

#include <string>

namespace tarnis::report {

/// Writes the PDF to `path` through a temporary file, so an existing file is replaced only by a
/// complete one. Returns the number of pages. OSError naming the path when it cannot be written.
int write_pdf(const std::string& path, const Report& report);

}  // namespace tarnis::report
