#pragma once
// The one message box for user-facing errors.

#include <QString>

#include <exception>

class QWidget;

namespace tarnis::app {

/// Maximum number of characters of an error's own text shown in message boxes.
constexpr int kMaxErrorTail = 500;

/// A user-visible text through the catalogue, context "t".
QString tr_t(const char* text);

/// "Kind: message" of an error, as the detail of a message box.
QString error_detail(const std::exception& e);

/// Last `count` characters of `text`.
QString last_chars(const QString& text, int count = kMaxErrorTail);

/// Modal warning box titled `msg_title` with `msg_text`; when `exc` is not empty its last 500
/// characters are the informative text. Returns when the user closes it.
void show_exception(const QString& msg_title, const QString& msg_text, const QString& exc = {},
                    QWidget* parent = nullptr);

}  // namespace tarnis::app
