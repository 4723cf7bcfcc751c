#pragma once
// Sound feedback of the score: in comparison mode a tone graded by the score while the curves
// differ by more than the threshold; in the other modes one confirmation sound when the
// difference falls below it.

#include "core/elements/workmode.h"
#include "core/measurementmanager/verdict.h"
#include "sound/wavplayer.h"

#include <memory>
#include <optional>
#include <string>

namespace tarnis::app {

/// Sound number 1..10 of a score: min(trunc(score × 10) + 1, 10), at least 1; none for NaN.
std::optional<int> score_to_sound_number(double score);

/// The application's player. Never waits for a sound to end.
class SoundPlayer {
public:
    /// path: the play path, null for the system's. media_dir holds 1.wav … 10.wav, test.wav and
    /// record.wav.
    /// Loader errors of the sound files pass on. When the probe sound cannot be played, logs
    /// "Sound is not available on your system; mute" and stays muted for good.
    explicit SoundPlayer(std::unique_ptr<sound::PlayPath> path = nullptr, const std::string& media_dir = "media");

    /// Mutes or unmutes, but only while sound is available.
    void set_mute(bool mute = true);
    void set_work_mode(core::elements::WorkMode mode) { _work_mode = mode; }
    /// Plays what the new score calls for against the thresholds (the verdict's sound rules,
    /// see the class comment) and remembers it.
    void score_updated(double score, const core::measurementmanager::Thresholds& thresholds);

    /// The short sound of a point recorded by itself (automatic recording), in every mode.
    void play_recorded() { _play("record"); }

    bool sound_available() const { return _sound_available; }
    bool is_mute() const { return _player.is_mute(); }
    double previous_score() const { return _previous_score; }

private:
    void _play(const std::string& name);

    sound::WavPlayer _player;
    bool _sound_available = true;
    double _previous_score = 0.0;
    core::elements::WorkMode _work_mode = core::elements::WorkMode::compare;
};

}  // namespace tarnis::app
