/*
 * Turns an exception that escapes an event handler into a readable report and ends the process.
 * The notify override wraps each delivery in a try and passes the error on with the receiver's
 * class and name. The hook builds a trace from it, prints it, shows a box if an application object
 * exists, and exits. The text functions rethrow the exception_ptr to learn its type, so it must
 * not be null.
 */
#include "app/application.h"

#include "app/common.h"
#include "core/common/errors.h"

#include <cstdio>
#include <cstdlib>

namespace tarnis::app {

TarnisApplication::TarnisApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TarnisApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        std::string where = "event handler of ";
        where += receiver ? receiver->metaObject()->className() : "unknown object";
        if (receiver && !receiver->objectName().isEmpty())
            where += " '" + receiver->objectName().toStdString() + "'";
        // Doesn't come back, which is why no value is returned after it.
        exception_hook(std::current_exception(), where);
    }
}

std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return format_exception(e);
    } catch (...) {
        return "unknown error";
    }
}

std::string error_text(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::string text = e.what();
        // An empty message would leave the box without text, so the kind stands in.
        return text.empty() ? exception_kind(e) : text;
    } catch (...) {
        return "unknown error";
    }
}

std::string format_trace(const std::exception_ptr& error, const std::string& where)
{
    std::string trace = "Traceback:\n";
    if (!where.empty())
        trace += "  in " + where + "\n";
    trace += describe(error);
    return trace;
}

void exception_hook(const std::exception_ptr& error, const std::string& where)
{
    const std::string trace = format_trace(error, where);
    // Printed and flushed before the box opens, so the trace is out even if showing the box fails.
    std::fprintf(stderr, "%s\n", trace.c_str());
    std::fflush(stderr);
    if (QCoreApplication::instance())
        show_exception(QStringLiteral("Error"), QString::fromStdString(error_text(error)),
                       QString::fromStdString(trace));
    std::exit(1);
}

}  // namespace tarnis::app
