/*
 * Exercises loading with small sound files written through libsndfile, and playback with a shell
 * script in place of the real player, so that the playback tests need no audio device. The script
 * logs its arguments and then sleeps, which lets the tests see both what was started and how long
 * it ran. Files and log live in a temporary directory that each test creates for itself.
 */
#include "sound/wavplayer.h"

#include "core/common/errors.h"
#include "support/testing.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <vector>

using tarnis::sound::AplayPath;
using tarnis::sound::WavFile;
using tarnis::sound::WavPlayer;

namespace {

// Writes a rising ramp in which sample i has the value 7 * i, so a test can predict single bytes.
// Returns the path in the form WavFile takes.
std::string write_sound(const QString& path, int format, int channels, int rate, int frames)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(i * 7);
    // The count is in samples over all channels, not in frames: 800 stereo frames are 1600 items.
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    return path.toStdString();
}

TEST(WavFile, ReadsHeaderAndAllFrames)
{
    QTemporaryDir dir;
    const auto file = write_sound(dir.filePath("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, 800);
    WavFile wav(file);
    EXPECT_EQ(wav.file_name, file);
    EXPECT_EQ(wav.width, 2);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 8000);
    EXPECT_EQ(wav.frames, 800);
    // 800 frames of 2 channels at 2 bytes each make 3200 bytes, and 800 frames at 8000 per second
    // last 0.1 s.
    EXPECT_EQ(wav.data.size(), 3200);
    EXPECT_DOUBLE_EQ(wav.duration, 0.1);
    EXPECT_EQ(static_cast<unsigned char>(wav.data[2]), 7u);  // second sample, little endian
}

// The absent file fails on opening. The text file has a WAV name but no sound header, and the test
// accepts any library error for it. The AIFF file is a sound libsndfile can open, so it gets as
// far as the container check and gives ValueError.
TEST(WavFile, MissingAndForeignFilesFail)
{
    QTemporaryDir dir;
    EXPECT_THROW(WavFile(dir.filePath("absent.wav").toStdString()), tarnis::OSError);
    QFile text(dir.filePath("text.wav"));
    ASSERT_TRUE(text.open(QFile::WriteOnly));
    text.write("not a sound at all, just some words\n");
    text.close();
    EXPECT_THROW(WavFile(text.fileName().toStdString()), tarnis::Error);
    const auto aiff = write_sound(dir.filePath("b.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000, 10);
    EXPECT_THROW(WavFile{aiff}, tarnis::ValueError);
}

TEST(WavFile, ShippedSoundsLoad)
{
    for (const char* name : {"media/1.wav", "media/10.wav", "media/test.wav", "sound/void.wav"}) {
        WavFile wav(tarnis::testing::dist_path(name));
        EXPECT_GT(wav.frames, 0) << name;
        EXPECT_LT(wav.duration, 0.5) << name;
    }
}

// A stand-in player program that logs its arguments and plays for `seconds`.
QString fake_player(const QTemporaryDir& dir, double seconds)
{
    const QString path = dir.filePath("fakeplay");
    QFile f(path);
    EXPECT_TRUE(f.open(QFile::WriteOnly));
    // The brackets mark where each argument begins and ends: a path split at its spaces would show
    // up as several lines.
    f.write(QString("#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> \"%1\"; done\nsleep %2\n")
                .arg(dir.filePath("log"))
                .arg(seconds)
                .toUtf8());
    f.close();
    // Without the execute permission QProcess could not start the script.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList log_lines(const QTemporaryDir& dir)
{
    QFile f(dir.filePath("log"));
    if (!f.open(QFile::ReadOnly))
        return {};
    // The last echo ends in a newline, so without SkipEmptyParts the list would have an empty
    // final entry.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

TEST(AplayPath, OneArgumentNoShellAndNoOverlap)
{
    QTemporaryDir dir;
    // The space and the semicolon would split the name or run a second command if a shell ever saw
    // it.
    const auto sound = write_sound(dir.filePath("a b;echo x.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 80);
    WavPlayer player(false, std::make_unique<AplayPath>(fake_player(dir, 0.5)));
    player.add_sound(sound, "s");
    EXPECT_TRUE(player.play("s"));
    EXPECT_FALSE(player.play("s"));  // the previous one still sounds: dropped
    player.stop();
    // The condition itself starts the sound, which accounts for the second log line. The dropped
    // call before it must leave none.
    ASSERT_TRUE(tarnis::testing::wait_until([&] { return player.play("s"); }, 5000));
    player.stop();
    EXPECT_EQ(log_lines(dir),
              QStringList({"[" + QString::fromStdString(sound) + "]", "[" + QString::fromStdString(sound) + "]"}));
    EXPECT_THROW(player.play("unknown"), tarnis::KeyError);
}

TEST(AplayPath, WaitFlagBlocksUntilTheEnd)
{
    QTemporaryDir dir;
    const auto sound = write_sound(dir.filePath("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 80);
    WavPlayer player(true, std::make_unique<AplayPath>(fake_player(dir, 0.3)));
    player.add_sound(sound, "s");
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(player.play("s"));
    // The script sleeps for 300 ms; the limit of 250 leaves some room for timer inaccuracy.
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_TRUE(player.play("s"));  // ended: a new one starts
}

TEST(AplayPath, MissingProgramMeansNoSound)
{
    QTemporaryDir dir;
    WavPlayer player(false, std::make_unique<AplayPath>(dir.filePath("no-such-player")));
    EXPECT_FALSE(player.check_sound_available());
    // The probe is loaded before it is played, so it stays registered although playing failed.
    EXPECT_EQ(player.sounds().count(WavPlayer::probe_name), 1u);
    player.set_mute(true);
    EXPECT_TRUE(player.is_mute());
    // The player program is still missing, so true shows that a muted play never reaches the path.
    EXPECT_TRUE(player.play(WavPlayer::probe_name));  // muted: nothing to fail
}

}  // namespace
