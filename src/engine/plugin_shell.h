// The abstract base of the engine object. The shell holds what every frame
// needs whatever the preset: the clock, the shell stage of the sound analysis
// and waveform alignment, the display record and the data folder. It runs the
// frame step (clock, sound, the derived class's frame, pacing); the nine
// slots are the derived class's to fill.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/clock_source.h"
#include "engine/display_record.h"
#include "engine/frame_clock.h"
#include "engine/frequency_transform.h"
#include "engine/sound_data.h"
#include "engine/wave_alignment.h"

namespace vortelle {

// One audio block as the intake hands it over: kWaveSamples signed 8-bit samples.
using AudioBlock = std::array<std::uint8_t, kWaveSamples>;

class CPluginShell {
  public:
    CPluginShell() = default;
    CPluginShell(const CPluginShell&) = delete;
    CPluginShell& operator=(const CPluginShell&) = delete;
    virtual ~CPluginShell() = default;

    // The nine slots, in slot order.
    virtual void resetDisplayOption() = 0;               // 0
    virtual void setDefaults() = 0;                      // 1
    virtual void validateSettings() = 0;                 // 2
    virtual void reservedSlot() = 0;                     // 3
    virtual bool loadShaderSources() = 0;                // 4
    virtual void releaseResources() = 0;                 // 5
    virtual bool allocateDeviceResources() = 0;          // 6
    virtual void releaseDeviceResources(int flags) = 0;  // 7
    virtual void renderFrame(int flags) = 0;             // 8

    // Shell initialisation: everything per-frame starts afresh, then slots
    // 0, 1 and 2 run. `presetName` is the host-visible 256-byte buffer the
    // preset loader writes into (may be null). Always true.
    bool initShell(const std::string& dataFolder, char* presetName);

    // The time source of the clock; the real monotonic clock unless changed.
    // Takes effect at the next initShell().
    void setClockSource(ClockSource& source) { clockSource_ = &source; }
    ClockSource& clockSource() { return *clockSource_; }

    // The render thread makes the display record after shell initialisation.
    void createDisplayRecord(std::int32_t renderWidth, std::int32_t renderHeight);
    void destroyDisplayRecord() { display_.reset(); }
    DisplayRecord* displayRecord() { return display_.get(); }

    // The shell stage's transform: set up by the render thread at bring-up,
    // freed at shut-down.
    void setupShellTransform(float envelopePower) { shellTransform_.setup(envelopePower); }
    void releaseShellTransform() { shellTransform_.release(); }

    // One engine frame with `block` as both channels' audio: clock, sound
    // analysis, alignment, slot 8, limiter. 0 without a display record.
    // `drawn`, when given, runs between the frame's drawing and the limiter's
    // wait: a caller that shows the picture does it there, so the wait for the
    // next frame's turn does not hold back this frame's picture.
    int frameStep(const AudioBlock& block, const std::function<void()>& drawn = {});

    // The parts of one frame step before slot 8, for tools and benchmarks.
    void runShellSound(const AudioBlock& block);

    const std::string& dataFolder() const { return dataFolder_; }
    char* presetNameBuffer() const { return presetName_; }

    // Clock and counters: `clock.time`, `clock.fps`, `clock.frameCount`.
    FrameClock clock;
    SoundData sound;
    WaveAligner aligner;

  protected:
    FrequencyTransform shellTransform_;

  private:
    ClockSource* clockSource_ = &monotonicClock();
    std::unique_ptr<DisplayRecord> display_;
    std::string dataFolder_;
    char* presetName_ = nullptr;
};

}  // namespace vortelle
