#pragma once
// A line edit that takes one key: click it, press a key (or the foot switch), and it shows the key.

#include <QKeySequence>
#include <QObject>

class QLineEdit;

namespace tarnis::settings {

/// Turns a line edit into a key field. Clicked, it shows "нажмите клавишу"; while it has the focus
/// the next key pressed, with its modifiers, becomes its key (leaving it unchanged shows the key again); the key does
/// not reach the window's shortcuts or the dialog. Tab and Shift+Tab still move the focus and Escape still closes the
/// dialog, so they cannot be chosen; a lone modifier is waited past. The edit is made read-only (typing does not change
/// it) and stays owned by its parent; the capture is its child.
class KeyCapture : public QObject {
    Q_OBJECT
public:
    explicit KeyCapture(QLineEdit* edit);

    QKeySequence key() const { return _key; }
    /// Shows `key` (the platform's key names).
    void set_key(const QKeySequence& key);

Q_SIGNALS:
    /// A key was pressed in the field.
    void key_captured(const QKeySequence& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* _edit;
    QKeySequence _key;
};

/// The key of a key event with its modifiers; empty for a lone modifier, Tab, Shift+Tab and Escape.
QKeySequence captured_key(int key, Qt::KeyboardModifiers modifiers);

}  // namespace tarnis::settings
