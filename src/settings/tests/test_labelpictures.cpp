/*
 * Checks that a QLabel painted by LabelPictures looks like a plain QLabel while its palette, font,
 * style sheet, enabled state, alignment, margin or size changes and changes back. Each case gives
 * the same change to a fresh pair of labels and compares grabbed images, once with and once
 * without a filled background. prepare is called only after a new text, so the checks right after
 * a change or its undoing show that the label follows without it.
 */
#include "settings/labelpictures.h"
#include "settings/tests/image_difference.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using tarnis::settings::LabelPictures;

namespace {

using tarnis::settings::testing::max_channel_difference;

// A label painted from its pictures follows every change of what it looks like, made without a
// new text, and shows its old picture again when the change is undone: each time it looks as a
// plain label with the same text and properties.
TEST(LabelPictures, EveryChangeOfLookIsShown)
{
    // undo has to bring back exactly the look the label started with, here the defaults and the
    // size of 160 by 50, or the last check would not cover the return to an earlier picture.
    struct Case {
        const char* what;
        std::function<void(QLabel&)> change, undo;
    };
    const Case cases[] = {
        {"palette",
         [](QLabel& l) {
             QPalette p = l.palette();
             p.setColor(QPalette::WindowText, QColor(200, 0, 0));
             p.setColor(QPalette::Window, QColor(0, 40, 0));
             l.setPalette(p);
         },
         [](QLabel& l) { l.setPalette(QPalette()); }},
        {"font",
         [](QLabel& l) {
             QFont f = l.font();
             f.setPointSize(f.pointSize() + 6);
             l.setFont(f);
         },
         [](QLabel& l) { l.setFont(QFont()); }},
        {"style sheet", [](QLabel& l) { l.setStyleSheet("color: rgb(0, 0, 220); background: rgb(250, 250, 0);"); },
         [](QLabel& l) { l.setStyleSheet(QString()); }},
        {"disabled", [](QLabel& l) { l.setEnabled(false); }, [](QLabel& l) { l.setEnabled(true); }},
        {"alignment", [](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignBottom); },
         [](QLabel& l) { l.setAlignment(Qt::AlignLeft | Qt::AlignVCenter); }},
        {"margin", [](QLabel& l) { l.setMargin(9); }, [](QLabel& l) { l.setMargin(0); }},
        {"size", [](QLabel& l) { l.resize(90, 30); }, [](QLabel& l) { l.resize(160, 50); }},
    };
    // Without the automatic fill the label does not paint its own background from the palette, so
    // the two settings exercise different painting.
    for (bool opaque : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(opaque ? "opaque" : "transparent");
            QLabel label;
            label.setAutoFillBackground(opaque);
            label.resize(160, 50);
            auto* pictures = new LabelPictures(&label);
            QLabel plain;
            plain.setAutoFillBackground(opaque);
            plain.resize(label.size());
            // Gives the plain label the current text, then allows a difference of up to 2 per
            // colour channel. Images of unequal size count as 256 and therefore fail. The grab is
            // returned so that two moments can be compared with each other.
            const auto check = [&](const char* when) {
                plain.setText(label.text());
                const QImage shown = label.grab().toImage();
                EXPECT_LE(max_channel_difference(shown, plain.grab().toImage()), 2) << when;
                return shown;
            };
            label.setText("37%");
            pictures->prepare();
            const QImage before = check("before");
            // Both labels get the change and prepare is not called, so a picture made for the old
            // look must not be shown here.
            c.change(label);
            c.change(plain);
            const QImage changed = check("changed");
            // Guards the test itself: a change without visible effect would let the other
            // comparisons pass without proving anything. For the size case the images differ in
            // size, which counts as 256.
            EXPECT_GT(max_channel_difference(before, changed), 50) << "the change shows";
            // A new picture after a new text, as owners make it.
            label.setText("38%");
            pictures->prepare();
            check("new text after the change");
            // This text was already drawn in the old look; a picture looked up by its text alone
            // would bring that look back.
            label.setText("37%");
            pictures->prepare();
            check("first text after the change");
            // The undo again comes without prepare, and the label must return to its first look.
            c.undo(label);
            c.undo(plain);
            check("undone");
        }
    }
}

}  // namespace
