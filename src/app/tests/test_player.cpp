/*
 * Feeds scores to SoundPlayer and checks which sound names come out. A fake play path takes the
 * place of the sound device and either logs each name or reports failure. The sound depends on the
 * work mode, the mute state and the scores that came before, so the order of score_updated() calls
 * matters. Compare mode plays numbered sounds; the other two modes play "test".
 */
#include "app/player.h"

#include "core/common/errors.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using tarnis::app::score_to_sound_number;
using tarnis::app::SoundPlayer;
using tarnis::core::elements::WorkMode;

namespace {

// The operator's threshold of 50 %.
const tarnis::core::measurementmanager::Thresholds kHalf = tarnis::core::measurementmanager::Thresholds::from_fail(0.5);

// Records what would be played; can fail like a busy device.
class FakePath : public tarnis::sound::PlayPath {
public:
    FakePath(std::vector<std::string>* log, bool works) : _log(log), _works(works) {}
    bool play(const std::string& name, const tarnis::sound::WavFile&, bool wait) override
    {
        EXPECT_FALSE(wait);
        if (!_works)
            return false;
        _log->push_back(name);
        return true;
    }

private:
    std::vector<std::string>* _log;
    bool _works;
};

struct Fixture {
    explicit Fixture(bool works = true)
        : player(std::make_unique<FakePath>(&played, works), tarnis::testing::dist_path("media"))
    {
        played.clear();  // the probe sound
    }
    // Must stay ahead of player: the player's constructor already writes the probe sound into this
    // vector, and members are built in declaration order.
    std::vector<std::string> played;
    SoundPlayer player;
};

TEST(SoundPlayer, ScoreToSoundNumber)
{
    struct Case {
        double score;
        int number;
    };
    // Each tenth has its own sound: 0.19 gives floor(1.9) + 1 = 2. Results stay within 1 to 10, so
    // -0.5 gives 1 and 7.5 gives 10.
    for (const Case c :
         {Case{0.0, 1}, Case{0.05, 1}, Case{0.1, 2}, Case{0.19, 2}, Case{0.3, 4}, Case{0.8, 9}, Case{0.9, 10},
          Case{0.95, 10}, Case{1.0, 10}, Case{7.5, 10}, Case{-0.5, 1}, Case{1e300, 10}, Case{-1e300, 1}})
        EXPECT_EQ(score_to_sound_number(c.score), c.number) << c.score;
    EXPECT_FALSE(score_to_sound_number(NAN).has_value());
}

TEST(SoundPlayer, ScoreSequencesPlayTheRightSounds)
{
    struct Case {
        WorkMode mode;
        std::vector<double> scores;
        std::vector<std::string> played;
    };
    // In testing and writing mode a drop straight from above 0.5 to below it plays "test". In 0.8,
    // 0.5, 0.3, 0.9, 0.1 the first fall stops at exactly 0.5 and stays silent; only 0.9 to 0.1
    // counts.
    const Case cases[] = {
        {WorkMode::compare, {0.8, 0.8, 0.5}, {"1", "9"}},
        {WorkMode::compare, {0.3, 0.95, 1.0}, {"4", "10"}},
        {WorkMode::compare, {NAN, 0.8, 0.9, 0.2, 0.7}, {"3"}},  // NaN blocks until a low score
        {WorkMode::test, {0.8, 0.3}, {"test"}},
        {WorkMode::test, {0.5, 0.3}, {}},
        {WorkMode::test, {0.8, 0.5, 0.3, 0.9, 0.1}, {"test"}},
        {WorkMode::test, {0.9, 0.1, 0.9, 0.1}, {"test", "test"}},
        {WorkMode::write, {0.8, 0.3}, {"test"}},
        {WorkMode::write, {0.2, 0.8}, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.player.set_work_mode(c.mode);
        for (double s : c.scores)
            f.player.score_updated(s, kHalf);
        EXPECT_EQ(f.played, c.played) << static_cast<int>(c.mode) << " " << c.scores.size();
    }
}

TEST(SoundPlayer, MutedPlaysNothingButRemembers)
{
    Fixture f;
    f.player.set_mute(true);
    f.player.score_updated(0.8, kHalf);
    f.player.score_updated(0.8, kHalf);
    EXPECT_TRUE(f.played.empty());
    EXPECT_EQ(f.player.previous_score(), 0.8);
    f.player.set_mute(false);
    // 0.6 itself would be number 7; "9" belongs to the remembered 0.8, so the sound played is that
    // of the score before the newest.
    f.player.score_updated(0.6, kHalf);
    EXPECT_EQ(f.played, std::vector<std::string>{"9"});
}

TEST(SoundPlayer, UnavailableSoundStaysMuted)
{
    Fixture f(false);
    EXPECT_FALSE(f.player.sound_available());
    EXPECT_TRUE(f.player.is_mute());
    f.player.set_mute(false);
    EXPECT_TRUE(f.player.is_mute());
    f.player.score_updated(0.8, kHalf);
    EXPECT_EQ(f.player.previous_score(), 0.8);
}

TEST(SoundPlayer, MissingSoundFileFailsConstruction)
{
    // A failing device alone does not throw, as the test above shows; the missing folder does. The
    // null log is not touched because play() returns false first.
    EXPECT_THROW(SoundPlayer(std::make_unique<FakePath>(nullptr, false), "/nonexistent-media"), tarnis::Error);
}

}  // namespace
