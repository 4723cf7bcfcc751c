/*
 * Filters the events of a line edit so that a key press becomes a stored key instead of text. The
 * filter passes each key through captured_key, which gives an empty sequence for keys that cannot
 * be chosen; those go on to the edit untouched. The stored key and the shown text may differ
 * between a click and the next key or loss of focus.
 */
#include "settings/keycapture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace tarnis::settings {

QKeySequence captured_key(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
        case Qt::Key_unknown:
        case 0:
            return {};
        default:
            break;
    }
    // The keypad flag tells apart keys a foot switch rarely sends; the shortcut map ignores it too.
    const auto kept = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Qt packs modifiers and key into one int: Ctrl+A is 0x04000000 | 0x41 = 0x04000041.
    return QKeySequence(static_cast<int>(kept) | key);
}

KeyCapture::KeyCapture(QLineEdit* edit) : QObject(edit), _edit(edit)
{
    _edit->setReadOnly(true);
    _edit->setPlaceholderText(QCoreApplication::translate("t", "нажмите клавишу"));
    _edit->installEventFilter(this);
}

void KeyCapture::set_key(const QKeySequence& key)
{
    // Emits nothing: key_captured comes only from a key press in the filter.
    _key = key;
    _edit->setText(key.toString(QKeySequence::NativeText));
}

bool KeyCapture::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _edit)
        return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Clicked: empty, the placeholder asks for the key.
            _edit->clear();
            // Only the text was cleared; `_key` stays, so FocusOut can show it again.
            break;
        case QEvent::FocusOut:
            set_key(_key);
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto key_event = static_cast<QKeyEvent*>(event);
            const QKeySequence key = captured_key(key_event->key(), key_event->modifiers());
            if (key.isEmpty())
                return false;
            // The override keeps the key from the shortcuts; the press takes it.
            event->accept();
            // Qt sends ShortcutOverride ahead of KeyPress for the same key, so acting on both
            // would emit key_captured twice.
            if (event->type() == QEvent::KeyPress) {
                set_key(key);
                Q_EMIT key_captured(key);
            }
            return true;
        }
        default:
            break;
    }
    return false;
}

}  // namespace tarnis::settings
