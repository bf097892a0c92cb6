// Shaders generated for presets that bring none: the warp shader decays the
// previous frame, the composite shader applies the old fixed-function options
// (video echo, gamma, hue, brighten, darken, solarize, invert). Both are built
// on a template whose text ends with the opening brace of the shader body.
#pragma once

#include <string>
#include <string_view>

namespace vortelle {

void makeDefaultWarpShader(std::string& text, std::string_view warpTemplate, float decay,
                           bool texWrap);

void makeDefaultCompShader(std::string& text, std::string_view compTemplate, float gammaAdj,
                           float echoAlpha, float echoZoom, int echoOrientation, float hueShader,
                           bool brighten, bool darken, bool solarize, bool invert);

}  // namespace vortelle
