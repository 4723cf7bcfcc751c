#pragma once
// Loading WAV files and playing them by name through the audio path of the system: the aplay
// program on Linux, PlaySound on Windows, Qt's sound class elsewhere.

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <string>

class QProcess;
class QSound;

namespace tarnis::sound {

/// One loaded sound.
struct WavFile {
    /// Reads the whole file with libsndfile. Throws OSError when it cannot be opened and
    /// ValueError when it is not a WAV file.
    explicit WavFile(const std::string& file_name);
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    std::string file_name;
    std::unique_ptr<QSound> wave_object;  ///< loaded for the library path only, else null
    int width = 0;                        ///< bytes per sample
    int channels = 0;
    int rate = 0;  ///< frames per second
    long long frames = 0;
    QByteArray data;        ///< all frames as stored in the file
    double duration = 0.0;  ///< seconds
};

/// How a sound reaches the speaker. play() returns false on a playback failure (device busy or
/// missing, player program missing): the sound was not played.
class PlayPath {
public:
    virtual ~PlayPath() = default;
    virtual bool play(const std::string& name, const WavFile& sound, bool wait) = 0;
    /// Whether WavFile::wave_object is needed.
    virtual bool needs_wave_object() const { return false; }
    /// Returns when every sound this path started has ended.
    virtual void stop() {}
};

/// Runs "aplay <file>" with output to the null device. While this path's previous aplay still
/// runs, a new sound is dropped (reported as a playback failure), so sounds never pile up.
class AplayPath : public PlayPath {
public:
    /// program: the player to run, "aplay" by default (tests name others).
    explicit AplayPath(QString program = "aplay");
    ~AplayPath() override;
    bool play(const std::string& name, const WavFile& sound, bool wait) override;
    void stop() override;

private:
    QString _program;
    std::unique_ptr<QProcess> _process;
};

/// The path of this system (aplay on Linux, PlaySound on Windows, Qt's sound class elsewhere).
std::unique_ptr<PlayPath> make_system_play_path();

/// Plays loaded sounds by name.
class WavPlayer {
public:
    /// wait: each play waits until the sound has ended. path: null for the system's path.
    explicit WavPlayer(bool wait = true, std::unique_ptr<PlayPath> path = nullptr);
    ~WavPlayer();

    /// Loads the file under the name, replacing an earlier sound of that name; loader errors
    /// pass on.
    void add_sound(const std::string& file, const std::string& name);
    /// Plays the named sound unless muted; false on a playback failure. KeyError for an
    /// unknown name.
    bool play(const std::string& name);
    void set_mute(bool state = true) { _mute = state; }
    bool is_mute() const { return _mute; }
    /// Loads the silent probe sound from the component's folder and plays it; false when the
    /// play path reports a failure.
    bool check_sound_available();
    /// Returns when every sound started by this player has ended.
    void stop();

    const std::map<std::string, std::unique_ptr<WavFile>>& sounds() const { return _sounds; }

    /// Name of the probe sound.
    static inline const char* const probe_name = "korvsound_test_sound_for_driver_checking";
    /// The probe sound: sound/void.wav in the runtime tree.
    static std::string probe_file();

private:
    std::map<std::string, std::unique_ptr<WavFile>> _sounds;
    std::unique_ptr<PlayPath> _path;
    bool _wait;
    bool _mute = false;
};

}  // namespace tarnis::sound
