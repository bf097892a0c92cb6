// Shell and engine stages of the sound analysis.
#include "engine/sound_analysis.h"

#include <algorithm>
#include <cmath>

namespace vortelle {

namespace {

// Divides out each band's typical level so that the three bands read alike.
constexpr float kShellBandCalibration[kBandCount] = {0.32678157f, 0.38087377f, 0.19988893f};

// Smoothing constants are stated per frame at a reference rate; raising them
// to 1/fps keeps the smoothing per second the same at any frame rate.
inline float perFrameFactor(float base, float exponent, float fps) {
    return std::pow(std::pow(base, exponent), 1.0f / fps);
}

inline float signedSample(std::uint8_t b) {
    return static_cast<float>(static_cast<int>(b ^ 128u) - 128);
}

}  // namespace

void SoundData::resetShellStage() {
    waveL.fill(0.0f);
    waveR.fill(0.0f);
    specL.fill(0.0f);
    specR.fill(0.0f);
    for (int c = 0; c < 2; ++c) {
        imm[c].fill(0.0f);
        avg[c].fill(1.0f);
        medAvg[c].fill(1.0f);
        longAvg[c].fill(1.0f);
    }
}

void SoundData::resetEngineStage() {
    drawWaveL.fill(0.0f);
    drawWaveR.fill(0.0f);
    engineSpec.fill(0.0f);
    bandImm.fill(0.0f);
    bandAvg.fill(0.0f);
    bandLong.fill(0.0f);
    bass = mid = treb = 1.0f;
    bass_att = mid_att = treb_att = 1.0f;
}

std::array<BinRange, kBandCount> shellBandRanges() {
    // Computed in single precision, as the levels' calibration assumes.
    const float base = std::pow(2.0f, std::log(55.125f) / std::log(2.0f) / 3.0f);
    const float binsPerUnit = 102400.0f / 11025.0f;
    std::array<BinRange, kBandCount> ranges{};
    for (int i = 0; i < kBandCount; ++i) {
        const int begin = static_cast<int>(std::pow(base, static_cast<float>(i)) * binsPerUnit);
        const int end = static_cast<int>(std::pow(base, static_cast<float>(i + 1)) * binsPerUnit);
        ranges[i].begin = std::max(begin, 0);
        ranges[i].end = std::min(end, static_cast<int>(kSpectrumBins));
    }
    return ranges;
}

std::array<BinRange, kBandCount> engineBandRanges() {
    std::array<BinRange, kBandCount> ranges{};
    for (int i = 0; i < kBandCount; ++i) {
        ranges[i].begin = static_cast<int>(kSpectrumBins) * i / 6;
        ranges[i].end = static_cast<int>(kSpectrumBins) * (i + 1) / 6;
    }
    return ranges;
}

void runShellStage(SoundData& sound, FrequencyTransform& transform, const std::uint8_t* block0,
                   const std::uint8_t* block1, float fps) {
    static const std::array<BinRange, kBandCount> bands = shellBandRanges();
    const std::uint8_t* blocks[2] = {block0, block1};
    WaveBlock* waves[2] = {&sound.waveL, &sound.waveR};
    Spectrum* spectra[2] = {&sound.specL, &sound.specR};

    for (int c = 0; c < 2; ++c) {
        WaveBlock& wave = *waves[c];
        if (c == 1 && block1 == block0) {
            // The engine feeds one mono block to both channels: the right
            // channel's results are the left's, without a second transform.
            sound.waveR = sound.waveL;
            sound.specR = sound.specL;
            sound.imm[1] = sound.imm[0];
            break;
        }
        for (std::size_t j = 0; j < kWaveSamples; ++j) wave[j] = signedSample(blocks[c][j]);

        // Averaging neighbours is a gentle low-pass before the transform.
        WaveBlock smoothed;
        smoothed[0] = wave[0];
        for (std::size_t j = 1; j < kWaveSamples; ++j) smoothed[j] = 0.5f * (wave[j] + wave[j - 1]);
        transform.transform(smoothed.data(), spectra[c]->data());

        for (int i = 0; i < kBandCount; ++i) {
            float sum = 0.0f;
            for (int k = bands[i].begin; k < bands[i].end; ++k) sum += (*spectra[c])[k];
            const int bins = bands[i].end - bands[i].begin;
            const float mean = bins > 0 ? sum / static_cast<float>(bins) : 0.0f;
            sound.imm[c][i] = mean / kShellBandCalibration[i];
        }
    }

    const float med = perFrameFactor(0.91f, 14.0f, fps);
    const float lng = perFrameFactor(0.96f, 14.0f, fps);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kBandCount; ++i) {
            const float imm = sound.imm[c][i];
            // Rising levels are followed faster than falling ones.
            const float rate = imm > sound.avg[c][i] ? 0.2f : 0.5f;
            const float h = perFrameFactor(rate, 14.0f, fps);
            sound.avg[c][i] = h * sound.avg[c][i] + (1.0f - h) * imm;
            sound.medAvg[c][i] = med * sound.medAvg[c][i] + (1.0f - med) * imm;
            sound.longAvg[c][i] = lng * sound.longAvg[c][i] + (1.0f - lng) * imm;
        }
    }
}

void runEngineStage(SoundData& sound, FrequencyTransform& transform, float fps,
                    std::int32_t frameCount) {
    static const std::array<BinRange, kBandCount> bands = engineBandRanges();
    sound.drawWaveL = sound.waveL;
    sound.drawWaveR = sound.waveR;
    transform.transform(sound.waveL.data(), sound.engineSpec.data());

    // The long average settles fast at first, then slowly, so that it is
    // sensible within a second of start-up and steady afterwards.
    const float longBase = frameCount >= 50 ? 0.992f : 0.9f;
    const float l = perFrameFactor(longBase, 30.0f, fps);
    float relImm[kBandCount];
    float relAvg[kBandCount];
    for (int i = 0; i < kBandCount; ++i) {
        float sum = 0.0f;
        for (int k = bands[i].begin; k < bands[i].end; ++k) sum += sound.engineSpec[k];
        sound.bandImm[i] = sum;

        const float rate = sum > sound.bandAvg[i] ? 0.2f : 0.5f;
        const float a = perFrameFactor(rate, 30.0f, fps);
        sound.bandAvg[i] = a * sound.bandAvg[i] + (1.0f - a) * sum;
        sound.bandLong[i] = l * sound.bandLong[i] + (1.0f - l) * sum;

        if (std::fabs(sound.bandLong[i]) < 0.001f) {
            relImm[i] = 1.0f;
            relAvg[i] = 1.0f;
        } else {
            relImm[i] = sum / sound.bandLong[i];
            relAvg[i] = sound.bandAvg[i] / sound.bandLong[i];
        }
    }
    sound.bass = relImm[0];
    sound.mid = relImm[1];
    sound.treb = relImm[2];
    sound.bass_att = relAvg[0];
    sound.mid_att = relAvg[1];
    sound.treb_att = relAvg[2];
}

}  // namespace vortelle
