#pragma once
// Form loaders that make Qt's own widgets only, without loading Designer plugins.

#include <QCoreApplication>
#include <QStringList>
#include <QUiLoader>

#include <memory>
#include <utility>

namespace tarnis::settings {

/// Builds a QUiLoader (or a class derived from it) that loads no Designer plugin. A loader loads
/// every plugin of the library paths when it is built (WebKit, Quick, ...: memory and start time
/// for nothing), so it is built while the library paths are empty.
template <typename Loader = QUiLoader, typename... Args>
std::unique_ptr<Loader> make_form_loader(Args&&... args)
{
    const QStringList paths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    auto loader = std::make_unique<Loader>(std::forward<Args>(args)...);
    QCoreApplication::setLibraryPaths(paths);
    loader->clearPluginPaths();
    return loader;
}

}  // namespace tarnis::settings
