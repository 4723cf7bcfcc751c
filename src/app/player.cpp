/*
 * Turns scores into sounds: numbered tones in comparison mode, a single confirmation sound in the
 * other modes. The last score is remembered between calls, because the choice of sound depends on
 * it as well as on the new one.
 */
#include "app/player.h"

#include "core/common/logging.h"

#include <algorithm>
#include <cmath>

namespace tarnis::app {

using core::elements::WorkMode;

// A score of 0.37 gives 3 tenths and sound 4; 1.0 gives 11, capped to 10; -0.5 is clamped to -1
// and ends as 1. NaN is sorted out first, since it has no valid conversion to int.
std::optional<int> score_to_sound_number(double score)
{
    if (std::isnan(score))
        return std::nullopt;
    // Clamp before the cut so that huge scores do not overflow.
    const double tenths = std::clamp(std::trunc(score * 10.0), -1.0, 100.0);
    const int number = std::min(static_cast<int>(tenths) + 1, 10);
    return std::max(1, number);
}

SoundPlayer::SoundPlayer(std::unique_ptr<sound::PlayPath> path, const std::string& media_dir)
    : _player(false, std::move(path))
{
    if (!_player.check_sound_available()) {
        qCCritical(lcSound) << "Sound is not available on your system; mute";
        _player.set_mute(true);
        // From here on set_mute() has no effect, so a later unmute cannot undo the mute above.
        _sound_available = false;
    }
    for (int i = 1; i <= 10; ++i)
        _player.add_sound(media_dir + "/" + std::to_string(i) + ".wav", std::to_string(i));
    _player.add_sound(media_dir + "/test.wav", "test");
    _player.add_sound(media_dir + "/record.wav", "record");
}

void SoundPlayer::set_mute(bool mute)
{
    if (_sound_available)
        _player.set_mute(mute);
}

void SoundPlayer::_play(const std::string& name)
{
    // A playback failure (busy or missing device) only drops this sound.
    _player.play(name);
}

void SoundPlayer::score_updated(double score, const core::measurementmanager::Thresholds& thresholds)
{
    using core::measurementmanager::sounds_as_different;
    using core::measurementmanager::sounds_as_recovered;
    if (_work_mode == WorkMode::compare) {
        if (sounds_as_different(score, thresholds)) {
            const auto number = score_to_sound_number(_previous_score);
            if (!number)
                return;
            _play(std::to_string(*number));
        }
    } else if (sounds_as_recovered(_previous_score, score, thresholds)) {
        _play("test");
    }
    // Stored after the choice of sound: the recovery rule compares the old score with the new one.
    _previous_score = score;
}

}  // namespace tarnis::app
