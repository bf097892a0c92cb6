// Audio intake: when blocks are handed over, how host rates are grouped, the
// window and the byte conversion, and bad input that must not crash, write
// outside the blocks or poison later blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/audio_intake.h"

namespace vortelle {
namespace {

std::int8_t sampleAt(const AudioBlock& block, int n) { return static_cast<std::int8_t>(block[n]); }

bool isSilent(const AudioBlock& block) {
    for (std::uint8_t b : block) {
        if (b != 0) return false;
    }
    return true;
}

// `frames` stereo frames with left = l, right = r.
std::vector<float> constantFrames(int frames, float l, float r) {
    std::vector<float> v(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        v[2 * i] = l;
        v[2 * i + 1] = r;
    }
    return v;
}

TEST(AudioIntake, WindowPeaksAtTheCentreAndVanishesAtTheEdges) {
    AudioIntake intake;
    const auto& w = intake.window();
    EXPECT_NEAR(w[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(w[288], 1.0f);
    for (int n = 1; n < 576; ++n) {
        ASSERT_NEAR(w[n], w[576 - n], 1e-6f) << n;
        ASSERT_LE(w[n], 1.0f);
    }
}

TEST(AudioIntake, FullBlockIsHandedOverWhenTheNextGroupArrives) {
    AudioIntake intake;
    const auto full = constantFrames(576, 0.8f, 0.8f);
    intake.submit(full.data(), 576, 44100);
    EXPECT_EQ(intake.collectCount(), 576);
    EXPECT_TRUE(isSilent(intake.engineWave())) << "a full block waits for the next group";

    const auto one = constantFrames(1, 0.1f, 0.1f);
    intake.submit(one.data(), 1, 44100);
    EXPECT_EQ(intake.collectCount(), 1);
    const AudioBlock& block = intake.engineWave();
    EXPECT_EQ(sampleAt(block, 288), 102);  // 0.8 * 127, rounded
    EXPECT_EQ(sampleAt(block, 0), 0);
    EXPECT_LE(std::abs(sampleAt(block, 575)), 1);
}

TEST(AudioIntake, ThousandFramesFillOneBlockAndStartTheNext) {
    AudioIntake intake;
    const auto frames = constantFrames(1000, 0.5f, 0.5f);
    intake.submit(frames.data(), 1000, 44100);
    EXPECT_EQ(intake.collectCount(), 424);
    EXPECT_EQ(sampleAt(intake.engineWave(), 288), 64);
    // Blocks straddle calls: the next 152 frames complete the second block.
    const auto rest = constantFrames(152, -0.5f, -0.5f);
    intake.submit(rest.data(), 152, 44100);
    EXPECT_EQ(intake.collectCount(), 576);
    EXPECT_EQ(sampleAt(intake.engineWave(), 288), 64) << "not handed over yet";
}

TEST(AudioIntake, GroupSizesFollowTheHostRate) {
    struct Case {
        std::int32_t rate;
        int group;
    };
    for (const Case& c :
         {Case{44100, 2}, Case{48000, 2}, Case{88200, 4}, Case{96000, 4}, Case{22050, 1},
          Case{22049, 1}, Case{8000, 1}, Case{0, 1}, Case{-44100, 1}, Case{10'000'000, 453}}) {
        EXPECT_EQ(AudioIntake::groupSize(c.rate), c.group) << c.rate;
    }
}

TEST(AudioIntake, NinetySixKilohertzAveragesTwoStereoFrames) {
    AudioIntake intake;
    // Frame pairs (0.5, 0.3), (0.1, -0.1) average to 0.2 for every sample.
    std::vector<float> v;
    for (int i = 0; i < 577; ++i) v.insert(v.end(), {0.5f, 0.3f, 0.1f, -0.1f});
    intake.submit(v.data(), static_cast<std::int32_t>(v.size() / 2), 96000);
    const AudioBlock& block = intake.engineWave();
    for (int n = 0; n < 576; ++n) {
        const float m = ((0.5f + 0.3f) + 0.1f + -0.1f) / 4.0f;
        ASSERT_EQ(block[n], AudioIntake::toSampleByte(m * intake.window()[n])) << n;
    }
    EXPECT_EQ(sampleAt(block, 288), 25);
}

TEST(AudioIntake, ConversionIsProportionalRoundedAndClamped) {
    struct Case {
        float y;
        int sample;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c :
         {Case{0.0f, 0}, Case{1.0f, 127}, Case{-1.0f, -127}, Case{0.5f, 64}, Case{-0.5f, -64},
          Case{2.0f, 127}, Case{-2.0f, -128}, Case{0.003f, 0}, Case{inf, 127}, Case{-inf, -128},
          Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        EXPECT_EQ(static_cast<std::int8_t>(AudioIntake::toSampleByte(c.y)), c.sample) << c.y;
    }
}

TEST(AudioIntake, ChunkingDoesNotChangeTheBlocks) {
    std::vector<float> audio(2 * 5000);
    for (size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<float>(std::sin(i * 0.013) * 0.9);
    }
    AudioIntake whole;
    whole.submit(audio.data(), 5000, 48000);
    AudioIntake pieces;
    for (int start = 0; start < 5000; start += 7) {
        pieces.submit(audio.data() + 2 * start, std::min(7, 5000 - start), 48000);
    }
    EXPECT_EQ(whole.engineWave(), pieces.engineWave());
    EXPECT_EQ(whole.collectCount(), pieces.collectCount());
}

TEST(AudioIntake, BadInputIsHarmless) {
    AudioIntake intake;
    const auto loud = constantFrames(600, 0.9f, 0.9f);
    // Counts of zero or less and a missing buffer change nothing.
    EXPECT_EQ(intake.submit(loud.data(), 0, 44100), 1);
    EXPECT_EQ(intake.submit(loud.data(), -5, 44100), 1);
    EXPECT_EQ(intake.submit(nullptr, 100, 44100), 1);
    EXPECT_EQ(intake.collectCount(), 0);

    // Non-finite samples are silence, and the blocks after them are clean.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> bad;
    for (int i = 0; i < 576; ++i) bad.insert(bad.end(), {nan, inf});
    bad.insert(bad.end(), {-inf, nan});
    intake.submit(bad.data(), 577, 44100);
    EXPECT_TRUE(isSilent(intake.engineWave()));
    intake.submit(loud.data(), 600, 44100);
    EXPECT_EQ(sampleAt(intake.engineWave(), 288), 114);

    // Huge finite values clamp instead of wrapping.
    const auto huge = constantFrames(577, 3e38f, 3e38f);
    AudioIntake clamped;
    clamped.submit(huge.data(), 577, 44100);
    EXPECT_EQ(sampleAt(clamped.engineWave(), 288), 127);
    EXPECT_EQ(sampleAt(clamped.engineWave(), 0), 0);

    // Absurd rates: a group larger than the call is averaged over the values
    // present; reading stops at the end of the buffer.
    AudioIntake odd;
    const auto few = constantFrames(100, 0.25f, 0.75f);
    odd.submit(few.data(), 100, 10'000'000);
    EXPECT_EQ(odd.collectCount(), 1);
    odd.submit(few.data(), 100, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(odd.collectCount(), 2);
    odd.submit(few.data(), 1, 66150);  // a group of 3 with only 2 values left
    EXPECT_EQ(odd.collectCount(), 3);
    odd.submit(few.data(), 100, 0);
    odd.submit(few.data(), 100, -48000);
    EXPECT_EQ(odd.collectCount(), 403);
}

}  // namespace
}  // namespace vortelle
