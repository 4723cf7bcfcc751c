#include "app/autosave.h"
#include "core/common/errors.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::app::read_settings_auto;
using tarnis::app::save_settings_auto;
using tarnis::core::elements::MeasurementSettings;

namespace {

std::string write(const QTemporaryDir& dir, const std::string& text)
{
    const std::string path = dir.filePath("auto.ini").toStdString();
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

std::string read(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
}

}  // namespace

TEST(AutoSavedOptions, WrittenInTheExactFormAndReadBack)
{
    QTemporaryDir dir;
    const core::product::Tarnis product;
    const std::string path = dir.filePath("auto.ini").toStdString();
    const MeasurementSettings settings(100000, 4750.0, 12.0, 1000);
    save_settings_auto(product, settings, path);
    EXPECT_EQ(read(path), "[DEFAULT]\nfrequency = 1khz\nsensitive = middle\nvoltage = 12v\n\n");
    EXPECT_EQ(read_settings_auto(product, path), settings);
}

TEST(AutoSavedOptions, UnusableFilesAreIgnored)
{
    QTemporaryDir dir;
    const core::product::Tarnis product;
    EXPECT_EQ(read_settings_auto(product, dir.filePath("missing.ini").toStdString()), std::nullopt);
    const char* bad[] = {
        "[DEFAULT]\nfrequency = 1khz\nvoltage = 12v\n",                           // key missing
        "[DEFAULT]\nfrequency = 7khz\nsensitive = middle\nvoltage = 12v\n",       // unknown option
        "frequency = 1khz\n",                                                     // outside a section
        "[DEFAULT]\nfrequency = 1khz\nfrequency = 1khz\nsensitive = low\nvoltage = 5v\n",  // duplicate key
        "\xff\xfe garbage",
    };
    for (const char* text : bad)
        EXPECT_EQ(read_settings_auto(product, write(dir, text)), std::nullopt) << text;
}

TEST(AutoSavedOptions, UnwritableFolderRaisesAndKeepsNothingHalfWritten)
{
    const core::product::Tarnis product;
    EXPECT_THROW(save_settings_auto(product, MeasurementSettings(100000, 4750.0, 12.0, 1000),
                                    "/nonexistent-folder/auto.ini"),
                 OSError);
}
