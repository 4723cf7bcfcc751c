// The sound of a point recorded by itself: shipped with the other sounds, played in testing mode
// whatever the last score was, and silent while the sound is off.

#include "app/player.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class LogPath : public tarnis::sound::PlayPath {
public:
    explicit LogPath(std::vector<std::string>* log) : _log(log) {}
    bool play(const std::string& name, const tarnis::sound::WavFile&, bool) override
    {
        _log->push_back(name);
        return true;
    }

private:
    std::vector<std::string>* _log;
};

TEST(SoundPlayerRecorded, EachAutomaticRecordingSoundsOnceUnlessMuted)
{
    std::vector<std::string> played;
    tarnis::app::SoundPlayer player(std::make_unique<LogPath>(&played), tarnis::testing::dist_path("media"));
    player.set_work_mode(tarnis::core::elements::WorkMode::test);
    played.clear();  // the probe sound
    const auto half = tarnis::core::measurementmanager::Thresholds::from_fail(0.5);
    player.score_updated(0.9, half);
    player.play_recorded();
    player.score_updated(0.1, half);  // the score's own sound still follows its rule
    player.play_recorded();
    EXPECT_EQ(played, (std::vector<std::string>{"record", "test", "record"}));

    player.set_mute(true);
    player.play_recorded();
    EXPECT_EQ(played.size(), 3u);
}

}  // namespace
