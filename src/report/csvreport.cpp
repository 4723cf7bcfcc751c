/*
 * Turns a loaded report into spreadsheet text and writes it to disk. Text and numbers pass through
 * csv_field, csv_bytes joins them into lines and encodes the whole, and write_csv hands the bytes
 * to the atomic file writer. Headings are translated on each call, so they follow the translators
 * installed at that moment.
 */
#include "report/csvreport.h"

#include "core/common/errors.h"
#include "core/common/files.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace tarnis::report {

QString csv_field(const QString& text, bool is_number)
{
    QString field = text;
    // Text "-5" becomes '-5, while a number keeps its minus sign. The apostrophe goes in before
    // the quoting below, so it ends up inside the quotes.
    if (!is_number && !field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field[0]))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\n')) ||
        field.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added, or that pair would be doubled
        // too: a"b becomes "a""b".
        field.replace(QLatin1String("\""), QLatin1String("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

QByteArray csv_bytes(const Report& report)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("t", text); };
    QStringList lines;
    lines << QStringList{csv_field(tr("Точка")),       csv_field(tr("Элемент")),     csv_field(tr("Вывод")),
                         csv_field(tr("Комментарий")), csv_field(tr("Различие, %")), csv_field(tr("Вердикт")),
                         csv_field(tr("Подсказка")),   csv_field(tr("Пороги"))}
                 .join(QLatin1Char(','));
    for (const ReportRow& row : report.rows) {
        // A point without a result still gets all eight columns, with score and hint empty. A
        // score of 0.456 is written as 46.
        const std::optional<Verdict> verdict = row.result ? std::optional<Verdict>(row.result->verdict) : std::nullopt;
        lines << QStringList{
            csv_field(QString::number(row.point_index), true),
            csv_field(QString::fromStdString(row.label.element)),
            csv_field(QString::number(row.label.pin), true),
            csv_field(QString::fromStdString(row.label.comment)),
            row.result ? csv_field(QString::number(std::llround(row.result->score * 100.0)), true) : QString(),
            csv_field(verdict_text(verdict)),
            csv_field(row.result ? QString::fromStdString(row.result->hint) : QString()),
            csv_field(thresholds_text(row.result)),
        }.join(QLatin1Char(','));
    }
    return QByteArray("\xEF\xBB\xBF") + (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
}

void write_csv(const std::string& path, const Report& report)
{
    const QByteArray bytes = csv_bytes(report);
    // The view only points into bytes, which must live until the call returns.
    files::write_file_atomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace tarnis::report
