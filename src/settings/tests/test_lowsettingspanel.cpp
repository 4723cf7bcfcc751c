#include "settings/lowsettingspanel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QToolBar>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

using tarnis::settings::LowSettingsPanel;
using tarnis::settings::PanelParameters;

namespace {

QString text(const LowSettingsPanel& panel, const char* key)
{
    return panel.label(QString::fromUtf8(key))->text();
}

TEST(LowSettingsPanel, StartsWithSixEmptyBlackBarsInTwoRows)
{
    QWidget window;
    LowSettingsPanel panel(&window);
    QGridLayout* grid = panel.grid_param();
    ASSERT_EQ(grid->count(), 6);
    const char* keys[] = {"Напряжение", "Ампл. проб. сигнала", "Частота", "Ток", "Чувствительность", "Различие"};
    for (int i = 0; i < 6; ++i) {
        auto bar = qobject_cast<QToolBar*>(grid->itemAtPosition(i / 3, i % 3)->widget());
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->height(), 30);
        EXPECT_EQ(bar->maximumHeight(), 30);
        EXPECT_EQ(bar->styleSheet(), "background:black; color:white;spacing:10;");
        QLabel* label = panel.label(QString::fromUtf8(keys[i]));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().isEmpty());
        EXPECT_TRUE(bar->isAncestorOf(label)) << keys[i];
        EXPECT_TRUE(window.isAncestorOf(bar));
    }
}

TEST(LowSettingsPanel, TextsJoinPrefixValueSuffix)
{
    QWidget window;
    LowSettingsPanel panel(&window);
    panel.set_all_parameters(PanelParameters{100, 5.0, 0.1, 0.2, "Средняя", "-"});
    EXPECT_EQ(text(panel, "Напряжение"), QString::fromUtf8("  Напряжение: 0.2 \u0412 / дел."));
    EXPECT_EQ(text(panel, "Ампл. проб. сигнала"), QString::fromUtf8("Ампл. проб. сигнала: 5.0 B"));
    EXPECT_EQ(text(panel, "Частота"), QString::fromUtf8("Частота: 100 Гц"));  // whole, as in the settings
    EXPECT_EQ(text(panel, "Ток"), QString::fromUtf8("  Ток: 0.1 мА / дел."));
    EXPECT_EQ(text(panel, "Чувствительность"), QString::fromUtf8("Чувствительность: Средняя"));
    EXPECT_EQ(text(panel, "Различие"), QString::fromUtf8("Различие: -"));
    // The amplitude's unit is Latin B, the division's unit Cyrillic В.
    EXPECT_EQ(text(panel, "Ампл. проб. сигнала").back(), QChar(0x42));
    EXPECT_TRUE(text(panel, "Напряжение").contains(QChar(0x412)));

    panel.set_probe_freq(100.0);
    EXPECT_EQ(text(panel, "Частота"), QString::fromUtf8("Частота: 100.0 Гц"));
    panel.set_probe_freq(100);
    EXPECT_EQ(text(panel, "Частота"), QString::fromUtf8("Частота: 100 Гц"));
    panel.set_score("45%");
    EXPECT_EQ(text(panel, "Различие"), QString::fromUtf8("Различие: 45%"));
}

// Every text fits its label in full, whether it is longer or shorter than the one before, also
// when the panel is on screen in a laid-out window.
TEST(LowSettingsPanel, LabelsAlwaysFitTheirText)
{
    QWidget window;
    LowSettingsPanel panel(&window);
    window.setLayout(panel.grid_param());
    window.resize(900, 80);
    window.show();
    QLabel* score = panel.label(QString::fromUtf8("Различие"));
    // Texts of one shape in turn (the digits of a font need not be equally wide), then a larger font.
    const char* texts[] = {
        "5%",          "100%",        "-",           "NaN",         "1234567%",        "7%",
        "1111111111%", "8888888888%", "4444444444%", "0000000000%", "big:1111111111%", "big:8888888888%"};
    for (const char* t : texts) {
        QString value = QString::fromUtf8(t);
        if (value.startsWith("big:")) {
            value.remove(0, 4);
            QFont font = score->font();
            font.setPointSize(font.pointSize() * 2);
            score->setFont(font);
        }
        panel.set_score(value);
        QCoreApplication::processEvents();
        EXPECT_GE(score->width(), score->sizeHint().width()) << t;
        EXPECT_GE(score->height(), score->sizeHint().height()) << t;
        EXPECT_GE(score->contentsRect().width(), score->fontMetrics().horizontalAdvance(score->text())) << t;
    }
    panel.set_sensity(QString::fromUtf8("Очень высокая чувствительность"));
    QLabel* sensity = panel.label(QString::fromUtf8("Чувствительность"));
    QCoreApplication::processEvents();
    EXPECT_GE(sensity->contentsRect().width(), sensity->fontMetrics().horizontalAdvance(sensity->text()));
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    void watch(QWidget* widget)
    {
        widget->installEventFilter(this);
        counts[widget] = 0;
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[watched];
        return false;
    }
    std::map<QObject*, int> counts;
};

// A new readout text repaints its label alone: the label is opaque, so neither its black bar nor
// the window under it are painted again (the score readout changes with every curve pair).
TEST(LowSettingsPanel, NewTextRepaintsTheLabelAlone)
{
    QWidget window;
    LowSettingsPanel panel(&window);
    window.setLayout(panel.grid_param());
    window.resize(900, 80);
    window.show();
    panel.set_score("5%");
    QCoreApplication::processEvents();
    QLabel* score = panel.label(QString::fromUtf8("Различие"));
    PaintCounter paints;
    paints.watch(score);
    paints.watch(score->parentWidget());
    paints.watch(&window);
    panel.set_score("7%");
    QCoreApplication::processEvents();
    // (Its picture of the new look is painted too.)
    EXPECT_GE(paints.counts[score], 1);
    EXPECT_EQ(paints.counts[score->parentWidget()], 0);
    EXPECT_EQ(paints.counts[&window], 0);
    // It looks as a plain label of the same text and size on a bar of the same style.
    QWidget plain_window;
    auto* plain_bar = new QToolBar(&plain_window);
    plain_bar->setStyleSheet(static_cast<QWidget*>(score->parentWidget())->styleSheet());
    plain_bar->setFixedHeight(30);
    auto* plain = new QLabel(score->text());
    plain->setFixedSize(score->size());
    plain_bar->addWidget(plain);
    plain_bar->resize(score->parentWidget()->size());
    plain_window.resize(score->parentWidget()->size());
    plain_window.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(plain->geometry(), score->geometry());
    const QImage ours = score->parentWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage theirs = plain_bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(ours, theirs);
    // Really drawn: white text on black. Where the text ends depends on the platform's fonts (on
    // X the last glyph's edge reaches the label's last columns), so the row through the label is
    // only asked to hold both.
    bool white = false;
    bool black = false;
    for (int x = score->geometry().left(); x <= score->geometry().right(); ++x) {
        const QColor pixel = ours.pixelColor(x, score->geometry().center().y());
        white = white || pixel.lightness() > 200;
        black = black || pixel == QColor(Qt::black);
    }
    EXPECT_TRUE(black);
    EXPECT_TRUE(white);
}

// Stands in for the English catalogue.
class English : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QString(context) != "t")
            return {};
        const QString s = QString::fromUtf8(source);
        if (s == QString::fromUtf8("  Напряжение: "))
            return "  Voltage: ";
        if (s == QString::fromUtf8(" В / дел."))
            return " V / div.";
        if (s == QString::fromUtf8("Частота: "))
            return "Frequency: ";
        if (s == QString::fromUtf8(" Гц"))
            return " Hz";
        return {};
    }
    bool isEmpty() const override { return false; }
};

TEST(LowSettingsPanel, CatalogueReplacesPrefixAndSuffixOnly)
{
    English english;
    QCoreApplication::installTranslator(&english);
    QWidget window;
    LowSettingsPanel panel(&window);
    panel.set_volt(0.05);
    panel.set_probe_freq(1000);
    QCoreApplication::removeTranslator(&english);
    EXPECT_EQ(text(panel, "Напряжение"), "  Voltage: 0.05 V / div.");
    EXPECT_EQ(text(panel, "Частота"), "Frequency: 1000 Hz");
}

// The panel is written with every curve pair, mostly with the same parameters: a change of
// the language still reaches every label at once, and so does a label set alone in between.
TEST(LowSettingsPanel, LanguageChangeWritesTheTextsAnew)
{
    QWidget window;
    LowSettingsPanel panel(&window);
    const PanelParameters p{1000, 5.0, 0.1, 0.05, "-", "-"};
    panel.set_all_parameters(p);
    English english;
    QCoreApplication::installTranslator(&english);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(panel, "Напряжение"), "  Voltage: 0.05 V / div.");
    EXPECT_EQ(text(panel, "Частота"), "Frequency: 1000 Hz");
    panel.set_all_parameters(p);
    EXPECT_EQ(text(panel, "Частота"), "Frequency: 1000 Hz");
    QCoreApplication::removeTranslator(&english);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(panel, "Частота"), QString::fromUtf8("Частота: 1000 Гц"));
    EXPECT_EQ(text(panel, "Напряжение"), QString::fromUtf8("  Напряжение: 0.05 В / дел."));

    // The same parameters after one label was set alone are written again.
    panel.set_score("45%");
    panel.set_all_parameters(p);
    EXPECT_EQ(text(panel, "Различие"), QString::fromUtf8("Различие: -"));
}

}  // namespace
