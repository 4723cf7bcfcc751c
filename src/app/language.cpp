/*
 * Keeps the choice in a dynamic property of the application object; while no such object exists,
 * storing does nothing and reading gives ru.
 */
#include "app/language.h"

#include <QCoreApplication>
#include <QVariant>

namespace tarnis::app {

void set_language(Language language)
{
    if (auto app = QCoreApplication::instance())
        app->setProperty("language", static_cast<int>(language));
}

Language current_language()
{
    auto app = QCoreApplication::instance();
    if (!app)
        return Language::ru;
    QVariant v = app->property("language");
    // Any stored number other than 1 reads as ru.
    return v.isValid() && v.toInt() == static_cast<int>(Language::en) ? Language::en : Language::ru;
}

}  // namespace tarnis::app
