// Shell initialisation and the frame step.
#include "engine/plugin_shell.h"

#include "engine/sound_analysis.h"

namespace vortelle {

// Puts the shell back to its starting state and then drives each frame through timing, sound,
// drawing and pacing. Initialisation drops the display record, so frames return 0 until
// createDisplayRecord() runs again. setDefaults() comes before validateSettings() because
// validation has to see the values just written.
bool CPluginShell::initShell(const std::string& dataFolder, char* presetName) {
    presetName_ = presetName;
    sound.resetShellStage();
    display_.reset();
    dataFolder_ = dataFolder;
    clock.reset(*clockSource_);
    aligner.reset();
    resetDisplayOption();
    setDefaults();
    validateSettings();
    return true;
}

void CPluginShell::createDisplayRecord(std::int32_t renderWidth, std::int32_t renderHeight) {
    display_ = std::make_unique<DisplayRecord>();
    display_->renderWidth = renderWidth;
    display_->renderHeight = renderHeight;
}

void CPluginShell::runShellSound(const AudioBlock& block) {
    // Passing the same pointer twice makes runShellStage() copy the left channel's results to the
    // right instead of transforming again.
    runShellStage(sound, shellTransform_, block.data(), block.data(), clock.fps);
    aligner.align(sound.waveL, sound.waveR);
}

// Clock, shell sound, the engine's frame, `drawn`, limiter (render/frame.h has
// the whole order).
int CPluginShell::frameStep(const AudioBlock& block, const std::function<void()>& drawn) {
    if (!display_) return 0;
    clockSource_->frameStarted();
    clock.beginFrame(*clockSource_);
    runShellSound(block);
    renderFrame(0);
    if (drawn) drawn();
    clock.limit(*clockSource_);
    clock.endFrame();
    return 1;
}

}  // namespace vortelle
