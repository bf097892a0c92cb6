#include "render/overlays.h"

namespace vortelle {

void drawMotionVectors(PassFrame&) {}
void drawDarkenedCenterAndBorders(PassFrame&) {}

}  // namespace vortelle
