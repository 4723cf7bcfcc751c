/*
 * Assembles two text labels above an OK button, then sizes the window to its contents and centres
 * it on the primary screen. The constructor does not show the window; that is left to its creator.
 */
#include "app/errorwindow.h"

#include "app/common.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnis::app {

ErrorWindow::ErrorWindow(const QString& error, const QString& trace_back, QWidget* parent) : QMainWindow(parent)
{
    auto central = new QWidget(this);
    auto layout = new QVBoxLayout(central);
    auto error_label = new QLabel(last_chars(error, MAX_MESSAGE_LENGTH), central);
    error_label->setObjectName(QStringLiteral("error_label"));
    error_label->setWordWrap(true);
    error_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto trace_label = new QLabel(last_chars(trace_back, MAX_MESSAGE_LENGTH), central);
    trace_label->setObjectName(QStringLiteral("trace_label"));
    trace_label->setWordWrap(true);
    trace_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto button = new QPushButton(QStringLiteral("OK"), central);
    button->setObjectName(QStringLiteral("ok_button"));
    layout->addWidget(error_label);
    layout->addWidget(trace_label);
    layout->addWidget(button);
    setCentralWidget(central);
    setWindowTitle(QStringLiteral("Error"));
    // Needs an existing application object, and quit() acts only on a running event loop, so the
    // loop has to be started after this window is created.
    connect(button, &QPushButton::clicked, qApp, &QCoreApplication::quit);

    // Must come before size() is read below, or the window would be centred by its old size.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

}  // namespace tarnis::app
