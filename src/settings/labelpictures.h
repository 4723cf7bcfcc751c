#pragma once
// Pictures of a label's looks: a label whose texts repeat (scores, readouts) is painted from a
// picture of each look instead of laying out and filling its text on every paint.

#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <QString>

class QEvent;
class QLabel;

namespace tarnis::settings {

/// Paints a label from pictures of its earlier looks. Pictures are made by prepare(), called
/// after a new text was set, never inside a paint; a look without a picture is painted by the
/// label itself. Owned by the label.
class LabelPictures : public QObject {
public:
    explicit LabelPictures(QLabel* label);
    ~LabelPictures() override;

    /// Makes sure the label's present look has a picture.
    void prepare();

    bool eventFilter(QObject* watched, QEvent* event) override;

    /// Everything the label's painting depends on.
    struct Look {
        QString text;
        QSize size;
        qreal ratio = 1.0;
        // By value: a palette set anew with the same colours (a score's colour coming back)
        // finds the pictures made with the earlier one.
        QPalette palette;
        QFont font;
        bool enabled = true;
        QString style_sheet;
        int alignment = 0;
        int margin = 0;
        int indent = 0;
        bool word_wrap = false;
        int frame_style = 0;
        bool operator==(const Look& other) const;
    };

private:
    Look look() const;
    /// The present look: what only changes with an event (font, palette, style, screen) is
    /// read again after such an event, the rest every time.
    const Look& _present_look();
    void _make_opaque();
    struct Store;

    QLabel* _label;
    Store* _store;
    bool _rendering = false;
    bool _opaque = false;  // WA_OpaquePaintEvent set here
    Look _look;
    bool _look_stale = true;
    // The picture last painted and its look (painted again with every new text of another
    // label, or when the window asks).
    Look _shown_look;
    QPixmap _shown;
    bool _has_shown = false;
};

uint qHash(const LabelPictures::Look& look, uint seed = 0);

}  // namespace tarnis::settings
