/*
 * Each drawing call returns at once, leaving the image and render state untouched.
 */
#include "render/drawables.h"

namespace vortelle {

void drawCustomShapes(const DrawableInputs&) {}
void drawCustomWaves(const DrawableInputs&) {}
void drawWaveform(const DrawableInputs&) {}

}  // namespace vortelle
