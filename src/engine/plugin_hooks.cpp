// The engine object's hooks into the preset, shader and device layers. Each
// is a named step of the bring-up, the frame or the shut-down; they do
// nothing yet and are filled in as those layers are wired in, without
// touching the rest of the engine.
#include "engine/plugin.h"

namespace vortelle {

// bringUp(): take the render thread's device and context and make the
// render context for the display record. False when that fails.
bool CPlugin::createRenderContext() { return true; }

// shutDown(), first step: unbind pixel-shader resource slots 0 to 15.
void CPlugin::unbindShaderResources() {}

// shutDown(): destroy the render context and drop the device references.
void CPlugin::destroyRenderContext() {}

// setDefaults() and loadShaderSources(): point currentState, previousState
// and scratchState at the three preset states and reset them to defaults.
void CPlugin::resetPresetStates() {}

// loadShaderSources(): read the engine shader files from engineDataFolder();
// false when the first one cannot be opened.
bool CPlugin::loadEngineShaderFiles() { return true; }

// releaseResources(): ask the preset-scan thread to stop and wait for it.
void CPlugin::stopPresetScan() {}

// allocateDeviceResources(): compile the engine shaders, make the frame and
// blur textures, meshes and noise textures, start the preset scan and choose
// the first preset under the engine lock.
bool CPlugin::createDeviceObjects() { return true; }

// releaseDeviceResources(): release every device object made above.
void CPlugin::releaseDeviceObjects(int) {}

// renderFrame(), first step: reset the render context's state. Does nothing
// when the display record has no render context (analysis-only runs).
void CPlugin::resetRenderState() {}

// renderFrame(): draw the frame sequence. Does nothing when the display
// record has no render context (analysis-only runs such as `vortelle
// analyze`), so the clock and the sound analysis still run there.
void CPlugin::drawFrame() {}

// renderFrame(), last step: move a pending blended preset load on by one stage.
void CPlugin::advancePendingLoad() {}

}  // namespace vortelle
