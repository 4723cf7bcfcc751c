/*
 * Text helpers and the modal warning box that uses them: show_exception passes the error detail
 * through last_chars before showing it.
 */
#include "app/common.h"

#include "core/common/errors.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace tarnis::app {

QString tr_t(const char* text)
{
    return QCoreApplication::translate("t", text);
}

QString error_detail(const std::exception& e)
{
    return QString::fromStdString(format_exception(e));
}

QString last_chars(const QString& text, int count)
{
    // With count 3, "abcdef" gives "def", while "ab" comes back whole.
    return text.size() > count ? text.right(count) : text;
}

void show_exception(const QString& msg_title, const QString& msg_text, const QString& exc, QWidget* parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(msg_title);
    box.setText(msg_text);
    if (!exc.isEmpty())
        box.setInformativeText(last_chars(exc));
    box.exec();
}

}  // namespace tarnis::app
