// Draws the program icon (ico.png) and the tool-bar icons of the main window into the folder
// given as the first argument (normally media/). Build and run by hand when an icon changes:
//   g++ -std=c++17 -fPIC make_icons.cpp $(pkg-config --cflags --libs Qt5Gui) -o make_icons
//   QT_QPA_PLATFORM=offscreen ./make_icons ..

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <functional>

namespace {

// Draws each icon on a transparent square and saves it as a PNG in the target folder. The main
// function hands save a name, a pixel size and a drawing function, and save calls that function
// with a painter scaled to a grid of 48 units, so the drawing code uses the same coordinates at
// any image size. The helpers draw a whole motif or a badge to lay over one. Later strokes cover
// earlier ones, so the order of the calls decides what stays visible. A failed save doesn't stop
// the run but turns the exit status to 1.
constexpr int kSize = 48;
// With an alpha below 255, what lies under a red or blue stroke still shows through where two
// loops cross.
const QColor kRed(255, 0, 0, 220);
const QColor kBlue(0, 128, 255, 230);
const QColor kInk(60, 60, 60);

using Drawer = std::function<void(QPainter&)>;

// Returns false when the file can't be written, for instance because the folder doesn't exist; it
// is not created here.
bool save(const QString& dir, const QString& name, int size, const Drawer& draw)
{
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared before anything is drawn on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 48 units onto the image: at size 256 the factor is about 5.33, so a pen 3 units
    // wide gives a line of 16 pixels. At kSize the factor is 1.
    p.scale(size / 48.0, size / 48.0);
    draw(p);
    // Finishes the painting before the image is read for saving.
    p.end();
    return image.save(dir + "/" + name + ".png");
}

// A closed IV-like loop: an ellipse turned by `angle` degrees.
QPainterPath loop(double cx, double cy, double rx, double ry, double angle)
{
    QPainterPath path;
    const double a = angle * M_PI / 180.0;
    // 65 points make 64 segments: i = 64 gives t = 2 pi, the starting point again, so the outline
    // closes without closeSubpath.
    for (int i = 0; i <= 64; ++i) {
        const double t = 2 * M_PI * i / 64;
        const double x = rx * std::cos(t), y = ry * std::sin(t);
        // Turns the point by a, then moves it to the centre. Since y grows downwards, a negative
        // angle such as -35 lifts the right end of the ellipse.
        const QPointF pt(cx + x * std::cos(a) - y * std::sin(a), cy + x * std::sin(a) + y * std::cos(a));
        // The first point has to be a moveTo, as a lineTo on the empty path would add a line from
        // (0, 0).
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    return path;
}

// Leaves its light grey pen set, so a caller has to choose its own pen before it draws on.
void axes(QPainter& p)
{
    p.setPen(QPen(QColor(200, 200, 200), 2));
    p.drawLine(6, 24, 42, 24);
    p.drawLine(24, 6, 24, 42);
}

void document(QPainter& p)
{
    p.setPen(QPen(kInk, 2));
    p.setBrush(Qt::white);
    QPainterPath page;
    page.moveTo(10, 4);
    page.lineTo(30, 4);
    // Cuts the corner from (30, 4) to (38, 12); the two lines drawn after the page meet at (30,
    // 12) and make the cut look like a fold.
    page.lineTo(38, 12);
    page.lineTo(38, 44);
    page.lineTo(10, 44);
    page.closeSubpath();
    p.drawPath(page);
    p.drawLine(30, 4, 30, 12);
    p.drawLine(30, 12, 38, 12);
}

// Covers whatever is under it, so it has to be called after the motif.
void badge(QPainter& p, const QColor& color, const QString& text)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Radius 12 around (35, 35) spans 23 to 47, which stays inside the 48 units. The text
    // rectangle below is the same square, so the sign sits in the middle of the circle.
    p.drawEllipse(QPointF(35, 35), 12, 12);
    p.setPen(Qt::white);
    // The size is in points, so the height in pixels also depends on the resolution of the image.
    // Qt takes another font when this one isn't installed, and the signs then look different.
    QFont f("DejaVu Sans", 15, QFont::Bold);
    p.setFont(f);
    p.drawText(QRectF(23, 23, 24, 24), Qt::AlignCenter, text);
}

void letter(QPainter& p, const QColor& color, const QString& text)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(3, 3, 42, 42), 8, 8);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 22, QFont::Bold));
    // Uses the rectangle of the square again, which centres the text on it.
    p.drawText(QRectF(3, 3, 42, 42), Qt::AlignCenter, text);
}

void board(QPainter& p)
{
    p.setPen(QPen(QColor(20, 90, 40), 2));
    p.setBrush(QColor(40, 150, 70));
    p.drawRoundedRect(QRectF(4, 8, 40, 32), 3, 3);
    p.setPen(QPen(QColor(230, 200, 90), 2));
    p.drawLine(10, 16, 24, 16);
    p.drawLine(24, 16, 24, 32);
    p.drawLine(30, 14, 30, 34);
    p.setBrush(QColor(230, 200, 90));
    // The pads sit on the two ends of the bent track, (10, 16) and (24, 32), and are drawn after
    // it to cover the line ends.
    p.drawEllipse(QPointF(10, 16), 3, 3);
    p.drawEllipse(QPointF(24, 32), 3, 3);
}

void cross(QPainter& p, const QColor& color)
{
    axes(p);
    p.setPen(QPen(color, 3));
    // The strokes cross at (20, 20), up and left of the axes' crossing at (24, 24). The end at
    // (26, 26) is about 12.7 units from a badge's centre at (35, 35), just beyond its radius of
    // 12.
    p.drawLine(14, 14, 26, 26);
    p.drawLine(26, 14, 14, 26);
}

void snowflake(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    // Three lines through the centre give six arms, 60 degrees apart. For i = 1 the line runs from
    // about (16, 10.1) to (32, 37.9).
    for (int i = 0; i < 3; ++i) {
        const double a = i * M_PI / 3;
        p.drawLine(QPointF(24 - 16 * std::cos(a), 24 - 16 * std::sin(a)),
                   QPointF(24 + 16 * std::cos(a), 24 + 16 * std::sin(a)));
    }
}

void eye_struck(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color, 3));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    eye.moveTo(4, 24);
    // A quadratic curve goes only halfway to its control point: with y = 4 here and 44 below, the
    // lids reach y = 14 and y = 34.
    eye.quadTo(24, 4, 44, 24);
    eye.quadTo(24, 44, 4, 24);
    p.drawPath(eye);
    p.setBrush(color);
    p.drawEllipse(QPointF(24, 24), 5, 5);
    p.setPen(QPen(kInk, 3));
    // Comes last so that the stroke runs over the lids and the pupil.
    p.drawLine(8, 40, 40, 8);
}

void arrow(QPainter& p, bool right)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    QPainterPath path;
    // Mirrors the shape about x = 24: the tip at 24 + s * 18 lies at 42 for right and at 6 for
    // left. The y values serve both directions because the arrow is symmetric about y = 24.
    const double s = right ? 1 : -1;
    path.moveTo(24 - s * 16, 18);
    path.lineTo(24 + s * 2, 18);
    path.lineTo(24 + s * 2, 8);
    path.lineTo(24 + s * 18, 24);
    path.lineTo(24 + s * 2, 40);
    path.lineTo(24 + s * 2, 30);
    path.lineTo(24 - s * 16, 30);
    path.closeSubpath();
    p.drawPath(path);
}

}  // namespace

int main(int argc, char** argv)
{
    // Fonts need the application object, so it must exist before the first icon with text is
    // drawn.
    QGuiApplication app(argc, argv);
    // Read after the application object is built, because that takes Qt's own options out of argc
    // and argv.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // The &= on this flag doesn't short-circuit, so the remaining icons are still drawn and saved
    // after one has failed.
    bool ok = true;

    // The program icon: a dark screen with a reference loop (blue) and a test loop (red).
    ok &= save(dir, "ico", 256, [](QPainter& p) {
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.setBrush(QColor(10, 10, 10));
        p.drawRoundedRect(QRectF(1.5, 1.5, 45, 45), 9, 9);
        p.setPen(QPen(QColor(110, 110, 110), 0.8, Qt::DotLine));
        // Gives grid lines at 12, 24 and 36; the white axes drawn next cover the pair at 24.
        for (int i = 12; i < 48; i += 12) {
            p.drawLine(QPointF(4, i), QPointF(44, i));
            p.drawLine(QPointF(i, 4), QPointF(i, 44));
        }
        p.setPen(QPen(Qt::white, 1.2));
        p.drawLine(QPointF(5, 24), QPointF(43, 24));
        p.drawLine(QPointF(24, 5), QPointF(24, 43));
        // Without this the loops would be filled with the dark brush of the screen.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kBlue, 3.2));
        p.drawPath(loop(24, 24, 17, 6, -35));
        p.setPen(QPen(kRed, 3.2));
        p.drawPath(loop(24, 24, 16, 9, -50));
    });

    ok &= save(dir, "mode_compare", kSize, [](QPainter& p) {
        axes(p);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kBlue, 3));
        p.drawPath(loop(24, 24, 17, 6, -35));
        p.setPen(QPen(kRed, 3));
        p.drawPath(loop(24, 24, 15, 9, -50));
    });
    ok &= save(dir, "mode_write", kSize, [](QPainter& p) {
        board(p);
        badge(p, kRed, "+");
    });
    ok &= save(dir, "mode_test", kSize, [](QPainter& p) {
        board(p);
        badge(p, QColor(115, 210, 22), "✓");
    });
    ok &= save(dir, "settings", kSize, [](QPainter& p) {
        p.setPen(QPen(kInk, 3));
        for (int i = 0; i < 3; ++i) {
            // The rows lie at y = 10, 24 and 38 with knobs at x = 12, 23 and 34; the middle knob
            // is the red one.
            const int y = 10 + i * 14;
            p.drawLine(6, y, 42, y);
            p.setBrush(i == 1 ? kRed : kBlue);
            p.drawEllipse(QPointF(12 + i * 11, y), 5, 5);
        }
    });
    ok &= save(dir, "search", kSize, [](QPainter& p) {
        p.setPen(QPen(kInk, 4));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(QPointF(20, 20), 12, 12);
        p.setPen(QPen(kInk, 6, Qt::SolidLine, Qt::RoundCap));
        // On the diagonal the lens ends at 20 + 12 * 0.707, about 28.5, so a handle starting at 29
        // touches its rim.
        p.drawLine(29, 29, 42, 42);
    });
    ok &= save(dir, "cursor_add", kSize, [](QPainter& p) {
        cross(p, QColor(255, 200, 0));
        badge(p, QColor(115, 170, 22), "+");
    });
    ok &= save(dir, "cursor_remove", kSize, [](QPainter& p) {
        cross(p, QColor(255, 200, 0));
        badge(p, QColor(204, 0, 0), "−");
    });
    ok &= save(dir, "freeze_a", kSize, [](QPainter& p) { snowflake(p, kRed); });
    ok &= save(dir, "freeze_b", kSize, [](QPainter& p) { snowflake(p, kBlue); });
    ok &= save(dir, "hide_a", kSize, [](QPainter& p) { eye_struck(p, kRed); });
    ok &= save(dir, "hide_b", kSize, [](QPainter& p) { eye_struck(p, kBlue); });
    ok &= save(dir, "sound", kSize, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        QPainterPath speaker;
        speaker.moveTo(6, 18);
        speaker.lineTo(14, 18);
        speaker.lineTo(24, 8);
        speaker.lineTo(24, 40);
        speaker.lineTo(14, 30);
        speaker.lineTo(6, 30);
        speaker.closeSubpath();
        p.drawPath(speaker);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree from three o'clock, anticlockwise when
        // positive: from -60 over 120 degrees the arc bulges to the right, away from the speaker.
        p.drawArc(QRectF(20, 14, 12, 20), -60 * 16, 120 * 16);
        p.drawArc(QRectF(18, 7, 22, 34), -60 * 16, 120 * 16);
    });
    ok &= save(dir, "screenshot", kSize, [](QPainter& p) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(90, 90, 90));
        p.drawRoundedRect(QRectF(4, 12, 40, 28), 4, 4);
        // Reaches from y = 7 to 13 while the body starts at 12, so the hump joins it without a
        // gap.
        p.drawRect(QRectF(16, 7, 14, 6));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(QPointF(24, 26), 9, 9);
    });
    ok &= save(dir, "about", kSize, [](QPainter& p) { letter(p, kBlue, "i"); });
    ok &= save(dir, "open", kSize, [](QPainter& p) {
        p.setPen(QPen(QColor(150, 110, 20), 2));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(4, 12, 40, 28));
        p.drawRect(QRectF(4, 8, 16, 6));
    });
    ok &= save(dir, "new", kSize, [](QPainter& p) {
        document(p);
        badge(p, QColor(115, 170, 22), "+");
    });
    ok &= save(dir, "save", kSize, [](QPainter& p) {
        p.setPen(QPen(QColor(20, 50, 110), 2));
        p.setBrush(QColor(50, 100, 190));
        p.drawRoundedRect(QRectF(5, 5, 38, 38), 3, 3);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(12, 5, 24, 13));
        p.drawRect(QRectF(11, 26, 26, 17));
    });
    ok &= save(dir, "save_as", kSize, [](QPainter& p) {
        p.setPen(QPen(QColor(20, 50, 110), 2));
        p.setBrush(QColor(50, 100, 190));
        // Ends at 37 where the disk of the save icon ends at 43, so the badge stands out further
        // beyond its corner.
        p.drawRoundedRect(QRectF(3, 3, 34, 34), 3, 3);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 3, 22, 11));
        badge(p, QColor(240, 160, 0), "…");
    });
    ok &= save(dir, "image", kSize, [](QPainter& p) {
        p.setPen(QPen(kInk, 2));
        p.setBrush(QColor(200, 230, 255));
        p.drawRect(QRectF(4, 8, 40, 32));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 150, 70));
        QPainterPath hill;
        // The base stays one unit inside the picture's rectangle, at x from 5 to 43 and y = 39,
        // which keeps the green off the middle of the frame line.
        hill.moveTo(5, 39);
        hill.lineTo(18, 22);
        hill.lineTo(28, 32);
        hill.lineTo(34, 26);
        hill.lineTo(43, 39);
        hill.closeSubpath();
        p.drawPath(hill);
        p.setBrush(QColor(255, 200, 0));
        p.drawEllipse(QPointF(34, 16), 4, 4);
    });
    // Passed without a lambda, since its signature already fits Drawer.
    ok &= save(dir, "board", kSize, board);
    ok &= save(dir, "prev", kSize, [](QPainter& p) { arrow(p, false); });
    ok &= save(dir, "next", kSize, [](QPainter& p) { arrow(p, true); });
    ok &= save(dir, "point_new", kSize, [](QPainter& p) {
        board(p);
        badge(p, QColor(255, 140, 0), "+");
    });
    ok &= save(dir, "point_save", kSize, [](QPainter& p) {
        axes(p);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kBlue, 3));
        // Centred on (20, 20) instead of the axes' crossing, so less of the loop disappears under
        // the badge.
        p.drawPath(loop(20, 20, 14, 6, -35));
        badge(p, QColor(50, 100, 190), "↓");
    });
    return ok ? 0 : 1;
}
