#include "app/common.h"

#include <QMessageBox>

namespace tarnis::app {

QString last_chars(const QString& text, int count)
{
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
