// The render thread's watch over frames that take too long in real time. A
// preset can make every frame slow in ways no static limit catches (a shader
// the driver runs slowly, programs whose loop bodies are costly), and a frame
// of the plug-in that takes a second stalls the DJ host's picture. After
// kSlowFramesInARow frames over kSlowFrameSeconds the preset is first drawn
// with the engine's fallback shaders; if its frames stay slow, the engine
// moves to the next preset and the automatic choice skips the slow one for
// the rest of the run.
//
// Only where time is real: the plug-in, and the player through it. Offline
// renders make no decision on wall time, so that the same command gives the
// same frames; their work is bounded by the program budget and the shader
// limits instead. `vortelle thumbs` uses the same watch to give a slow
// preset a placeholder tile instead of waiting for it.
#pragma once

namespace vortelle {

// 250 ms is four times the slowest frame a live show tolerates (15 fps) and
// well above a frame that compiles shaders; three in a row leave out the one
// slow frame a load or a blend start may make.
inline constexpr double kSlowFrameSeconds = 0.25;
inline constexpr int kSlowFramesInARow = 3;
// When the presets it moves to are slow too, with no frame under the bound in
// between, the machine is slow (a software rasteriser at a large size), not
// the presets: after this many it leaves no more until a frame is quick, so
// that a slow machine does not skip through the whole list.
inline constexpr int kMaxPresetsLeftInARow = 2;

class FrameWatchdog {
  public:
    enum class Step { none, fallbackShaders, nextPreset };

    // After each frame: how long it took and the engine's count of preset
    // changes (a new preset starts with a clean record). The step to take.
    Step frameDone(double seconds, int presetSwitchCount);

  private:
    int presetSwitchCount_ = -1;
    int slowInARow_ = 0;
    bool fallbackTaken_ = false;
    int leftInARow_ = 0;  // presets left since the last quick frame
};

}  // namespace vortelle
