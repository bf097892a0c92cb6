// Generated warp and composite shader bodies. Lines are separated by 0x01 like
// every shader text of a preset; numbers print in the C locale.
#include "preset/default_shaders.h"

#include "preset/preset_state.h"
#include "support/format.h"

namespace vortelle {
namespace {

// Copies the template and keeps it up to its last '{'. Returns false when the
// template has no brace (the text then stays a plain copy).
bool startFromTemplate(std::string& text, std::string_view shaderTemplate) {
    // The template is cut before the brace is searched, so a brace beyond the length limit counts
    // as missing.
    text.assign(shaderTemplate.substr(0, kPresetTextMaxLength));
    const size_t brace = text.rfind('{');
    if (brace == std::string::npos) {
        return false;
    }
    // The brace itself stays and everything behind it goes, because the callers write the whole
    // body and its closing brace themselves.
    text.resize(brace + 1);
    return true;
}

// The template alone already fits the limit, but the appended body can exceed it again, so both
// makers call this last.
void keepWithinTextLimit(std::string& text) {
    if (text.size() > static_cast<size_t>(kPresetTextMaxLength)) {
        text.resize(kPresetTextMaxLength);
    }
}

}  // namespace

// The decay is printed with two decimals, so 0.987 becomes "ret *= 0.99".
void makeDefaultWarpShader(std::string& text, std::string_view warpTemplate, float decay,
                           bool texWrap) {
    if (!startFromTemplate(text, warpTemplate)) {
        return;
    }
    const char sep = kLineSeparator;
    appendFormat(text, "%c", sep);
    appendFormat(text, "    // sample previous frame%c", sep);
    appendFormat(text, "    ret = tex2D( sampler%s_main, uv ).xyz;%c", texWrap ? "" : "_fc", sep);
    appendFormat(text, "    %c", sep);
    appendFormat(text, "    // darken (decay) over time%c", sep);
    appendFormat(text, "    ret *= %.2f; //or try: ret -= 0.004;%c", decay, sep);
    appendFormat(text, "}%c", sep);
    keepWithinTextLimit(text);
}

void makeDefaultCompShader(std::string& text, std::string_view compTemplate, float gammaAdj,
                           float echoAlpha, float echoZoom, int echoOrientation, float hueShader,
                           bool brighten, bool darken, bool solarize, bool invert) {
    if (!startFromTemplate(text, compTemplate)) {
        return;
    }
    const char sep = kLineSeparator;
    appendFormat(text, "%c", sep);
    if (echoAlpha > 0.001f) {
        // Odd orientations flip x and those from 2 up flip y: 0 flips nothing, 1 x, 2 y and 3
        // both.
        const int flipX = (echoOrientation % 2 != 0) ? -1 : 1;
        const int flipY = (echoOrientation >= 2) ? -1 : 1;
        // Coordinates scale about the picture's centre. A zoom of 2 prints 0.500, which maps uv
        // 1.0 to 0.75, so the echo shows the middle half enlarged.
        appendFormat(text, "    float2 uv_echo = (uv - 0.5)*%.3f*float2(%d,%d) + 0.5;%c",
                     1.0f / echoZoom, flipX, flipY, sep);
        appendFormat(text, "    ret = lerp( tex2D(sampler_main, uv).xyz, %c", sep);
        appendFormat(text, "                tex2D(sampler_main, uv_echo).xyz, %c", sep);
        appendFormat(text, "                %.2f %c", echoAlpha, sep);
        appendFormat(text, "              ); //video echo%c", sep);
    } else {
        appendFormat(text, "    ret = tex2D(sampler_main, uv).xyz;%c", sep);
    }
    appendFormat(text, "    ret *= %.2f; //gamma%c", gammaAdj, sep);
    // The two printed weights add up to 1: 0.25 gives "0.75 + 0.25*hue_shader". From 1 up the
    // plain factor is enough, and at 0.001 or below no hue line is written.
    if (hueShader >= 1.0f) {
        appendFormat(text, "    ret *= hue_shader; //old hue shader effect%c", sep);
    } else if (hueShader > 0.001f) {
        appendFormat(text, "    ret *= %.2f + %.2f*hue_shader; //old hue shader effect%c",
                     1.0f - hueShader, hueShader, sep);
    }
    // The order of these four steps matters, since each works on the result of the one before.
    // Solarize, for example, turns 0.5 into 1 and both 0 and 1 into 0.
    if (brighten) {
        appendFormat(text, "    ret = sqrt(ret); //brighten%c", sep);
    }
    if (darken) {
        appendFormat(text, "    ret *= ret; //darken%c", sep);
    }
    if (solarize) {
        appendFormat(text, "    ret = ret*(1-ret)*4; //solarize%c", sep);
    }
    if (invert) {
        appendFormat(text, "    ret = 1 - ret; //invert%c", sep);
    }
    appendFormat(text, "}%c", sep);
    keepWithinTextLimit(text);
}

}  // namespace vortelle
