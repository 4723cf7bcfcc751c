/*
 * Loads WAV files into memory and plays them by name through a PlayPath chosen at compile time or
 * passed in by the caller. WavPlayer owns the sounds and the path: play finds the sound, applies
 * the mute state and hands the loaded WavFile to the path together with the wait flag. The Windows
 * and external program paths play from the file name, so the file must still exist when it is
 * played, while the Qt path uses the QSound object that add_sound attaches.
 */
#include "sound/wavplayer.h"

#include "core/common/errors.h"
#include "core/common/logging.h"
#include "core/common/paths.h"

#include <QProcess>
#include <QSound>

#include <sndfile.h>

#ifdef _WIN32
#include <mmsystem.h>
#include <windows.h>
#endif

namespace tarnis::sound {

namespace {

// Bytes per sample for encodings of fixed size. Zero marks the others, such as compressed ones,
// and makes the WavFile constructor refuse the file.
int sample_width(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// Lets a unique_ptr close the handle, also when the WavFile constructor throws halfway.
struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

#ifdef _WIN32
class WindowsPath : public PlayPath {
public:
    bool play(const std::string&, const WavFile& sound, bool wait) override
    {
        const std::wstring file = QString::fromStdString(sound.file_name).toStdWString();
        // SND_NOSTOP makes the call fail while another sound is playing; without it the new sound
        // would cut off the old one.
        DWORD flags = SND_FILENAME | SND_NOSTOP;
        if (!wait)
            flags |= SND_ASYNC;
        return PlaySoundW(file.c_str(), nullptr, flags) != FALSE;
    }
};
#endif

// Qt's sound class plays asynchronously on its own; the wait flag has no effect.
class LibraryPath : public PlayPath {
public:
    bool play(const std::string&, const WavFile& sound, bool) override
    {
        if (sound.wave_object)
            sound.wave_object->play();
        // QSound reports no result, so true says nothing about whether the sound was heard.
        return true;
    }
    bool needs_wave_object() const override { return true; }
};

}  // namespace

WavFile::WavFile(const std::string& file_name_) : file_name(file_name_)
{
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(file_name.c_str(), SFM_READ, &info));
    if (!file)
        throw OSError("Cannot open sound file " + file_name + ": " + sf_strerror(nullptr));
    const int major = info.format & SF_FORMAT_TYPEMASK;
    // WAVEX is the extensible WAV header, which libsndfile reports as a type of its own.
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX)
        throw ValueError("Not a WAV file: " + file_name);
    width = sample_width(info.format);
    channels = info.channels;
    rate = info.samplerate;
    frames = static_cast<long long>(info.frames);
    const long long bytes = frames * channels * width;
    // The limit of 1 GiB keeps the size within the int that resize takes. The test has to come
    // before the buffer is allocated.
    if (width == 0 || bytes < 0 || bytes > (1LL << 30))
        throw ValueError("Unsupported WAV file: " + file_name);
    data.resize(static_cast<int>(bytes));
    // Reads the stored bytes without converting samples, so the count is in bytes and data keeps
    // the file's own encoding.
    const sf_count_t read = sf_read_raw(file.get(), data.data(), bytes);
    if (read != bytes)
        throw ValueError("Truncated WAV file: " + file_name);
    duration = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
}

// Defined here because the header only forward-declares QSound, and destroying the unique_ptr
// needs the full type.
WavFile::~WavFile() = default;

AplayPath::AplayPath(QString program) : _program(std::move(program)) {}

// Destroying a QProcess kills a program that is still running, so call stop() first to let the
// sound finish.
AplayPath::~AplayPath() = default;

bool AplayPath::play(const std::string&, const WavFile& sound, bool wait)
{
    // Must come before the process object is replaced, since replacing it would kill the sound
    // still playing.
    if (_process && _process->state() != QProcess::NotRunning)
        return false;
    _process = std::make_unique<QProcess>();
    _process->setProgram(_program);
    // The path is passed as one argument without a shell, so spaces and special characters need no
    // quoting.
    _process->setArguments({QString::fromStdString(sound.file_name)});
    _process->setStandardOutputFile(QProcess::nullDevice());
    _process->setStandardErrorFile(QProcess::nullDevice());
    _process->start(QIODevice::ReadOnly);
    if (!_process->waitForStarted()) {
        qCWarning(lcSound) << "Cannot start" << _program << ":" << _process->errorString();
        return false;
    }
    // A timeout of -1 waits without limit, so a player that hangs blocks the caller.
    if (wait)
        _process->waitForFinished(-1);
    return true;
}

void AplayPath::stop()
{
    // Waits for the sound to end by itself and does not cut it short.
    if (_process)
        _process->waitForFinished(-1);
}

std::unique_ptr<PlayPath> make_system_play_path()
{
#if defined(_WIN32)
    return std::make_unique<WindowsPath>();
#elif defined(__linux__)
    return std::make_unique<AplayPath>();
#else
    return std::make_unique<LibraryPath>();
#endif
}

WavPlayer::WavPlayer(bool wait, std::unique_ptr<PlayPath> path)
    : _path(path ? std::move(path) : make_system_play_path()), _wait(wait)
{
}

WavPlayer::~WavPlayer() = default;

std::string WavPlayer::probe_file()
{
    return dist_path("sound/void.wav");
}

void WavPlayer::add_sound(const std::string& file, const std::string& name)
{
    // Loading comes before the map is touched, so a file that fails to load leaves an earlier
    // sound of that name in place.
    auto sound = std::make_unique<WavFile>(file);
    if (_path->needs_wave_object())
        sound->wave_object = std::make_unique<QSound>(QString::fromStdString(file));
    _sounds[name] = std::move(sound);
}

bool WavPlayer::play(const std::string& name)
{
    auto it = _sounds.find(name);
    // Looked up before the mute test, so an unknown name throws even when muted.
    if (it == _sounds.end())
        throw KeyError(name);
    if (_mute)
        return true;
    return _path->play(name, *it->second, _wait);
}

bool WavPlayer::check_sound_available()
{
    add_sound(probe_file(), probe_name);
    // When muted this gives true without trying the path.
    return play(probe_name);
}

void WavPlayer::stop()
{
    _path->stop();
}

}  // namespace tarnis::sound
