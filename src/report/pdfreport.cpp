#include "report/pdfreport.h"

#include "core/common/errors.h"
#include "core/common/files.h"
#include "core/measurementmanager/hint.h"
#include "report/drawing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <vector>

namespace tarnis::report {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("t", text);
}

constexpr int kDpi = 300;
constexpr double kDotsPerMm = kDpi / 25.4;

double mm(double millimetres)
{
    return millimetres * kDotsPerMm;
}

QFont font_of(double points, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

std::optional<Verdict> verdict_of(const ReportRow& row)
{
    return row.result ? std::optional<Verdict>(row.result->verdict) : std::nullopt;
}

// The operator's text of a recorded fault hint; empty for none (or a key this program does not know).
QString hint_text_of(const ReportRow& row)
{
    if (!row.result || row.result->hint.empty())
        return {};
    const auto kind = core::measurementmanager::hint_from_key(row.result->hint);
    if (!kind)
        return {};
    core::measurementmanager::Hint hint;
    hint.kind = *kind;
    return core::measurementmanager::hint_text(hint);
}

class PdfPages {
public:
    PdfPages(QPdfWriter& writer, const Report& report) : _writer(writer), _report(report), _painter(&writer)
    {
        _page = QRectF(0, 0, writer.width(), writer.height());
    }
    bool active() const { return _painter.isActive(); }
    int pages() const { return _pages; }

    void write()
    {
        header_page();
        table();
        plots();
        footer();
        _painter.end();
    }

private:
    void new_page()
    {
        footer();
        _writer.newPage();
        ++_pages;
        _y = _page.top();
    }

    void footer()
    {
        _painter.setFont(font_of(7));
        _painter.setPen(Qt::darkGray);
        const QString text = QString::fromStdString(_report.run.board.file_name) + QStringLiteral(" · ") +
                             tr("Серийный номер") + QStringLiteral(": ") + serial() + QStringLiteral(" · ") +
                             tr("Стр.") + QStringLiteral(" ") + QString::number(_pages);
        _painter.drawText(QRectF(_page.left(), _page.bottom() - mm(4), _page.width(), mm(4)),
                          Qt::AlignRight | Qt::AlignVCenter, text);
    }

    QString serial() const
    {
        return _report.run.serial_number.empty() ? QStringLiteral("—")
                                                 : QString::fromStdString(_report.run.serial_number);
    }

    void line(const QString& label, const QString& value)
    {
        _painter.setFont(font_of(10, true));
        _painter.setPen(Qt::black);
        const QRectF label_rect(_page.left(), _y, mm(42), mm(5.5));
        _painter.drawText(label_rect, Qt::AlignLeft | Qt::AlignVCenter, label);
        _painter.setFont(font_of(10));
        const QRectF value_rect(_page.left() + mm(42), _y, _page.width() - mm(42), mm(5.5));
        _painter.drawText(value_rect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(font_of(10), &_writer).elidedText(value, Qt::ElideRight, value_rect.width()));
        _y += mm(5.5);
    }

    void header_page()
    {
        const RunInfo& run = _report.run;
        _painter.setFont(font_of(16, true));
        _painter.setPen(Qt::black);
        _painter.drawText(QRectF(_page.left(), _y, _page.width(), mm(10)), Qt::AlignLeft | Qt::AlignVCenter,
                          tr("Отчёт о проверке платы"));
        _y += mm(12);
        line(tr("Плата"), QString::fromStdString(run.board.file_name));
        line(tr("Серийный номер"), serial());
        line(tr("Оператор"),
             run.operator_name.empty() ? QStringLiteral("—") : QString::fromStdString(run.operator_name));
        line(tr("Дата"),
             time_text(run.started_at) + (run.ended_at ? QStringLiteral(" — ") + time_text(*run.ended_at) : QString()));
        line(tr("Пороги"), tr("подозрение от %1, отказ от %2")
                               .arg(percent_text(run.thresholds.suspect), percent_text(run.thresholds.fail)));
        for (const core::runs::RunSetting& s : run.settings)
            line(QString::fromStdString(s.first), QString::fromStdString(s.second));
        line(tr("Проверка"), QString::fromStdString(run.id));
        _y += mm(2);
        summary();
        _y += mm(3);
        const QRectF area(_page.left(), _y, _page.width(), _page.bottom() - mm(8) - _y);
        draw_board_picture(_painter, _report, area, kDotsPerMm);
    }

    void summary()
    {
        const core::runs::VerdictCounts& c = _report.counts;
        const std::pair<std::optional<Verdict>, int> items[] = {{Verdict::pass, c.pass},
                                                                {Verdict::suspect, c.suspect},
                                                                {Verdict::fail, c.fail},
                                                                {std::nullopt, c.not_recorded}};
        _painter.setFont(font_of(11, true));
        _painter.setPen(Qt::black);
        _painter.drawText(QRectF(_page.left(), _y, _page.width(), mm(7)), Qt::AlignLeft | Qt::AlignVCenter,
                          tr("Итог") + QStringLiteral(":"));
        double x = _page.left() + mm(20);
        _painter.setFont(font_of(11));
        for (const auto& [verdict, count] : items) {
            draw_verdict_mark(_painter, QPointF(x + mm(2), _y + mm(3.5)), mm(1.8), verdict);
            const QString text = verdict_text(verdict) + QStringLiteral(": ") + QString::number(count);
            _painter.setPen(Qt::black);
            _painter.drawText(QRectF(x + mm(5.5), _y, mm(40), mm(7)), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += mm(6) + QFontMetricsF(font_of(11), &_writer).horizontalAdvance(text) + mm(6);
        }
        _y += mm(7);
    }

    void table()
    {
        new_page();
        _painter.setFont(font_of(13, true));
        _painter.setPen(Qt::black);
        _painter.drawText(QRectF(_page.left(), _y, _page.width(), mm(8)), Qt::AlignLeft | Qt::AlignVCenter,
                          tr("Точки"));
        _y += mm(9);
        const double widths[] = {15, 22, 14, 20, 18, 30, 26, 35};  // mm; the comment takes what is left
        const double row_h = mm(5.2);
        const auto cells = [&](const QStringList& texts, bool bold, const std::optional<Verdict>* verdict) {
            const QFont font = font_of(8.5, bold);
            const QFontMetricsF metrics(font, &_writer);
            _painter.setFont(font);
            double x = _page.left();
            for (int k = 0; k < texts.size(); ++k) {
                const double w = mm(widths[k]);
                double text_x = x + mm(1);
                if (verdict && k == 5) {
                    draw_verdict_mark(_painter, QPointF(x + mm(2.5), _y + row_h / 2), mm(1.3), *verdict);
                    text_x += mm(4);
                }
                _painter.setPen(Qt::black);
                const QRectF r(text_x, _y, x + w - text_x - mm(1), row_h);
                _painter.drawText(r, (k == 0 || k == 2 || k == 4 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                                  metrics.elidedText(texts[k], Qt::ElideRight, r.width()));
                x += w;
            }
            _y += row_h;
        };
        const QStringList head{tr("Точка"),    tr("Элемент"), tr("Вывод"),  tr("Комментарий"),
                               tr("Различие"), tr("Вердикт"), tr("Пороги"), tr("Подсказка")};
        const auto header_row = [&] {
            _painter.fillRect(QRectF(_page.left(), _y, _page.width(), row_h), QColor(225, 225, 225));
            cells(head, true, nullptr);
        };
        header_row();
        int n = 0;
        for (const ReportRow& row : _report.rows) {
            if (_y + row_h > _page.bottom() - mm(8)) {
                new_page();
                header_row();
            }
            if (n++ % 2 == 1)
                _painter.fillRect(QRectF(_page.left(), _y, _page.width(), row_h), QColor(245, 245, 245));
            const std::optional<Verdict> verdict = verdict_of(row);
            cells({QString::number(row.point_index), element_text(row.label), QString::number(row.label.pin),
                   QString::fromStdString(row.label.comment).simplified(),
                   row.result ? percent_text(row.result->score) : QStringLiteral("—"), verdict_text(verdict),
                   thresholds_text(row.result), hint_text_of(row)},
                  false, &verdict);
        }
    }

    void plots()
    {
        std::vector<const ReportRow*> flagged;
        for (const ReportRow& row : _report.rows)
            if (row.result && row.result->verdict != Verdict::pass)
                flagged.push_back(&row);
        if (flagged.empty())
            return;
        const int columns = 2, rows_per_page = 3;
        const double title_h = mm(9);
        const double cell_w = _page.width() / columns;
        for (std::size_t k = 0; k < flagged.size(); ++k) {
            const int slot = static_cast<int>(k % (columns * rows_per_page));
            if (slot == 0) {
                new_page();
                _painter.setFont(font_of(13, true));
                _painter.setPen(Qt::black);
                _painter.drawText(QRectF(_page.left(), _y, _page.width(), mm(8)), Qt::AlignLeft | Qt::AlignVCenter,
                                  tr("Кривые точек с отказом и подозрением"));
                _y += title_h;
            }
            const double cell_h = (_page.bottom() - mm(8) - (_page.top() + title_h)) / rows_per_page;
            const QRectF cell(_page.left() + (slot % columns) * cell_w, _y + (slot / columns) * cell_h, cell_w, cell_h);
            const ReportRow& row = *flagged[k];
            draw_verdict_mark(_painter, QPointF(cell.x() + mm(2.5), cell.y() + mm(3)), mm(1.5), verdict_of(row));
            _painter.setFont(font_of(8, true));
            _painter.setPen(Qt::black);
            const QString title = tr("Точка %1").arg(row.point_index) + QStringLiteral(" · ") +
                                  element_text(row.label) + QStringLiteral(", ") + tr("вывод %1").arg(row.label.pin) +
                                  QStringLiteral(" · ") + percent_text(row.result->score) + QStringLiteral(" · ") +
                                  verdict_text(verdict_of(row));
            const QString hint = hint_text_of(row);
            _painter.drawText(
                QRectF(cell.x() + mm(5.5), cell.y(), cell.width() - mm(7), mm(6)), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(font_of(8, true), &_writer).elidedText(title, Qt::ElideRight, cell.width() - mm(7)));
            if (!hint.isEmpty()) {
                _painter.setFont(font_of(8, false));
                _painter.drawText(QRectF(cell.x() + mm(5.5), cell.y() + mm(5), cell.width() - mm(7), mm(5)),
                                  Qt::AlignLeft | Qt::AlignVCenter, hint);
            }
            const QRectF plot(cell.x(), cell.y() + mm(hint.isEmpty() ? 7 : 10.5), cell.width() - mm(5),
                              cell.height() - mm(hint.isEmpty() ? 10 : 13.5));
            const double side = std::min(plot.width(), plot.height() * 1.25);
            draw_curve_plot(_painter, row, *_report.product, QRectF(plot.x(), plot.y(), side, plot.height()),
                            kDotsPerMm);
        }
    }

    QPdfWriter& _writer;
    const Report& _report;
    QPainter _painter;
    QRectF _page;
    double _y = 0;
    int _pages = 1;
};

}  // namespace

int write_pdf(const std::string& path, const Report& report)
{
    // Drawn into memory and written with every write checked: a full disk keeps the old report.
    files::check_replaceable(path);
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    int pages = 0;
    {
        QPdfWriter writer(&file);
        writer.setResolution(kDpi);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 15, 12),
                                         QPageLayout::Millimeter));
        writer.setTitle(QCoreApplication::translate("t", "Отчёт о проверке платы") + QStringLiteral(" ") +
                        QString::fromStdString(report.run.board.file_name));
        writer.setCreator(QStringLiteral("Tarnis"));
        PdfPages pages_writer(writer, report);
        if (!pages_writer.active())
            throw OSError("Can't write the PDF report \"" + path + "\"");
        pages_writer.write();
        pages = pages_writer.pages();
    }
    files::write_file_atomically(path,
                                 std::string_view(file.data().constData(), static_cast<std::size_t>(file.size())));
    return pages;
}

}  // namespace tarnis::report
