// Pieces the waveform, the custom waves and the custom shapes share: the 8-bit colour
// quantisation of the fixed pipeline, the defined conversion of program numbers to
// counts, the midpoint smoothing of lines, the offsets of thick copies and the
// colour-only drawing state.
#pragma once

#include <span>

#include "render/render_context.h"

namespace vortelle::drawable {

// What the fixed pipeline keeps of a colour component: c * 255 truncated toward zero,
// its low 8 bits, over 255. Values whose product is NaN, infinite or beyond the int
// range give 0, so every input has a defined result.
float colorByte(float c);

// A program's number as a count or switch: truncated toward zero, NaN as 0, values
// beyond the int range as the nearest int.
int truncateToInt(double value);

// A run of n points becomes 2n - 1: each point followed by a midpoint pulled outward
// along the curve, 0.5 * (1.15 * (Pi + Pi+1) - 0.15 * (Pi-1 + Pi+2)), reading past the
// ends as the end points. Midpoints take the colour of the point before them. out must
// hold 2 * in.size() - 1 vertices; returns how many were written (0 for no points).
int smoothLine(std::span<const ColorVertex> in, ColorVertex* out);

// Thick figures are drawn four times, one pixel apart on the corners of a square:
// before copy 1 every x moves right one pixel, before copy 2 every y moves one pixel,
// before copy 3 every x moves back. Copy 0 is the figure as it is.
void shiftForThickCopy(std::span<ColorVertex> vertices, int copy, int width, int height);

// No texture in slot 0, the fixed vertex shader and the colour-only pixel shader.
void useColourShaders(RenderContext& rc);

// Alpha blending over the image, or adding onto it.
void setAlphaBlend(RenderContext& rc, bool additive);

}  // namespace vortelle::drawable
