// Checking presets as the engine loads them.
#include "preset_checker.h"

#include "support/data_folder.h"
#include "support/regular_file.h"

namespace vortelle::app {

namespace {

// Why a path cannot be checked, or an empty text when it can be read. Only
// regular files are presets: a FIFO or a device would block the read.
std::string unreadableReason(const std::string& path) {
    std::string why;
    openRegularFile(path, why);
    return why;
}

}  // namespace

PresetFrameInputs presetCheckInputs(int width, int height, double fps) {
    PresetFrameInputs inputs;
    inputs.fps = fps;
    inputs.meshX = 48.0;
    inputs.meshY = 36.0;
    inputs.pixelsX = width;
    inputs.pixelsY = height;
    inputs.aspectX = width > height ? static_cast<double>(height) / width : 1.0;
    inputs.aspectY = height > width ? static_cast<double>(width) / height : 1.0;
    return inputs;
}

bool PresetChecker::readEngineTexts(const std::string& dataFolder, std::string& reason) {
    const std::string folder = dataFolderPath(dataFolder, DataFolderPart::engineFiles);
    if (!readEngineShaderTexts(dataFolder, texts_)) {
        reason = "cannot read '" + folder + "include.fx'";
        return false;
    }
    // A missing template file only leaves its text empty, and a preset that
    // brings no shaders would then get a generated shader the engine never makes.
    if (texts_.warpPs.empty() || texts_.compPs.empty()) {
        reason = "cannot read '" + folder + (texts_.warpPs.empty() ? "warp_ps.fx'" : "comp_ps.fx'");
        return false;
    }
    return true;
}

bool PresetChecker::makeDevice(std::string& reason) {
    device_ = nullptr;
    ownDevice_ = std::make_unique<gfx::Device>();
    if (ownDevice_->valid()) {
        device_ = ownDevice_.get();
        return true;
    }
    reason = "no GL device: " + ownDevice_->error();
    ownDevice_.reset();
    return false;
}

void PresetChecker::useDevice(gfx::Device& device) {
    ownDevice_.reset();
    device_ = &device;
}

PresetFaults PresetChecker::check(const std::string& path, const PresetFrameInputs& inputs,
                                  PresetSourceMap* sources) {
    PresetFaults faults;
    faults.unreadable = unreadableReason(path);
    if (!faults.unreadable.empty()) return faults;
    if (!state_->load(path, inputs, {texts_.warpPs, texts_.compPs}, sources)) return faults;
    faults.read = true;
    faults.programs = findProgramFaults(*state_);
    if (device_) {
        // Only the shaders its versions give it are compiled, as in the engine.
        const PresetShaderSource source{.warpText = state_->warpShaderText,
                                        .compText = state_->compShaderText,
                                        .warpVersion = state_->warpShaderVersion,
                                        .compVersion = state_->compShaderVersion};
        faults.shaders = checkPresetShaders(*device_, texts_.include, source);
    }
    return faults;
}

}  // namespace vortelle::app
